#include "app/autocopy/PhoneListing.h"

#include "app/platform/Convert.h"

namespace corvane {

PhoneListing::PhoneListing(std::vector<mtpkit::MTPObject> listed) {
    byName.reserve(static_cast<qsizetype>(listed.size()));
    for (mtpkit::MTPObject &object : listed)
        add(std::move(object));
}

const mtpkit::MTPObject &PhoneListing::add(mtpkit::MTPObject object) {
    const mtpkit::MTPObject &kept = objects.emplace_back(std::move(object));
    const QString key = Convert::toQString(kept.name).toCaseFolded();
    if (!byName.contains(key))
        byName.insert(key, &kept);
    return kept;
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
