#include "app/autocopy/PhoneListing.h"

#include "app/platform/Convert.h"

namespace corvane {

PhoneListing::PhoneListing(std::vector<mtpkit::MTPObject> listed) : objects(std::move(listed)) {
    byName.reserve(static_cast<qsizetype>(objects.size()));
    for (const mtpkit::MTPObject &object : objects) {
        const QString key = Convert::toQString(object.name).toCaseFolded();
        if (!byName.contains(key))
            byName.insert(key, &object);
    }
}

const mtpkit::MTPObject *PhoneListing::counterpart(const QString &name) const {
    // Folding whole strings may join names (ß and ss) that a letter by letter comparison
    // keeps apart.
    const mtpkit::MTPObject *found = byName.value(name.toCaseFolded(), nullptr);
    return found && QString::compare(Convert::toQString(found->name), name, Qt::CaseInsensitive) == 0
               ? found
               : nullptr;
}

} // namespace corvane
