#pragma once

#include <QHash>
#include <QString>

#include "MTPKit/codec/MTPObject.h"

#include <deque>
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
    // An object made in the folder since it was listed: the listing holds it as a new
    // listing would, without asking the phone again. The object as held.
    const mtpkit::MTPObject &add(mtpkit::MTPObject object);
    // Every object, in listing order.
    const std::deque<mtpkit::MTPObject> &listed() const { return objects; }

private:
    // Objects found stay where they are while others join.
    std::deque<mtpkit::MTPObject> objects;
    QHash<QString, const mtpkit::MTPObject *> byName;
};

} // namespace corvane
