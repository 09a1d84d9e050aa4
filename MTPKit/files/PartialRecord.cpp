#include "MTPKit/files/PartialRecord.h"

#include <utility>

namespace mtpkit {

PartialRecord::PartialRecord(std::optional<PartialIdentity> identity) : current(identity) {}

std::optional<PartialIdentity> PartialRecord::identity() const {
    std::lock_guard guard(lock);
    return current;
}

void PartialRecord::setIdentity(std::optional<PartialIdentity> identity) {
    std::optional<PartialIdentity> old;
    Observer tell;
    {
        std::lock_guard guard(lock);
        old = std::exchange(current, identity);
        tell = observer;
    }
    // Only a new inode means another file on disk; the size changes with every write.
    if (identity && tell && (!old || old->inode != identity->inode))
        tell(*identity);
}

void PartialRecord::observe(Observer newObserver) {
    std::lock_guard guard(lock);
    observer = std::move(newObserver);
}

} // namespace mtpkit
