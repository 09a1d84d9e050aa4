#pragma once

#include "MTPKit/files/PartialIdentity.h"

#include <functional>
#include <mutex>
#include <optional>

namespace mtpkit {

// The latest known identity of one download's partial file, shared by the writer's
// queue, the phone's queue and the main thread.
class PartialRecord {
public:
    // Called on the thread that set the identity, outside the lock, when the file's
    // inode changes: it is then another file on disk.
    using Observer = std::function<void(const PartialIdentity &)>;

    explicit PartialRecord(std::optional<PartialIdentity> identity = std::nullopt);
    PartialRecord(const PartialRecord &) = delete;
    PartialRecord &operator=(const PartialRecord &) = delete;

    std::optional<PartialIdentity> identity() const;
    void setIdentity(std::optional<PartialIdentity> identity);
    // Sets the observer, or clears it with nullptr.
    void observe(Observer observer);

private:
    mutable std::mutex lock;
    std::optional<PartialIdentity> current;
    Observer observer;
};

} // namespace mtpkit
