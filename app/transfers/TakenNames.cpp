/*
 * Keeps only folded forms: the set never holds a name as given, so each lookup must fold its
 * argument too. Names differing only in what the fold drops therefore share one entry.
 */
#include "app/transfers/TakenNames.h"

#include "app/transfers/LocalName.h"

namespace corvane {

TakenNames::Fold TakenNames::defaultFold() { return &LocalName::caseless; }

TakenNames::TakenNames(Fold fold) : fold(fold) {}

TakenNames::TakenNames(const std::set<QString> &names, Fold fold) : fold(fold) {
    folded.reserve(static_cast<qsizetype>(names.size()));
    for (const QString &name : names)
        add(name);
}

QString TakenNames::add(const QString &name) {
    QString key = fold(name);
    folded.insert(key);
    return key;
}

bool TakenNames::contains(const QString &name) const { return folded.contains(fold(name)); }

} // namespace corvane
