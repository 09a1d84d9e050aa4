#pragma once

#include <QHash>
#include <QString>

#include "MTPKit/codec/MTPObject.h"

#include <vector>

namespace corvane {

// A phone folder's listing, looked up by name without regard to case, as the phone
// compares names: the first object listed under a name stands for it. The index is built
// once, so a folder of thousands of names costs no scan per look-up.
class PhoneListing {
public:
    explicit PhoneListing(std::vector<mtpkit::MTPObject> objects);
    PhoneListing(const PhoneListing &) = delete;
    PhoneListing &operator=(const PhoneListing &) = delete;

    // The object listed under `name` ignoring case; null when there is none.
    const mtpkit::MTPObject *counterpart(const QString &name) const;

private:
    const std::vector<mtpkit::MTPObject> objects;
    QHash<QString, const mtpkit::MTPObject *> byName;
};

} // namespace corvane
