/*
 * Hands out numeric IDs for interface locations from one process-wide table guarded by a mutex.
 */
#include "MTPKit/usb/detail/USBRegistry.h"

#include <map>
#include <mutex>

namespace mtpkit {

namespace {

struct Entries {
    std::mutex mutex;
    std::uint64_t lastID = 0;
    std::map<std::uint64_t, USBInterfaceLocation> locations;
};

Entries &entries() {
    static Entries shared;
    return shared;
}

} // namespace

std::uint64_t USBRegistry::idFor(const USBInterfaceLocation &location) {
    Entries &all = entries();
    std::lock_guard guard(all.mutex);
    // Search and insertion share one lock, so two threads cannot give equal locations different
    // IDs.
    for (const auto &[id, known] : all.locations)
        if (known == location)
            return id;
    // IDs start at 1 and are not reused after forget(), so an old ID cannot come to mean another
    // attachment.
    const std::uint64_t id = ++all.lastID;
    all.locations.emplace(id, location);
    return id;
}

std::optional<USBInterfaceLocation> USBRegistry::location(std::uint64_t id) {
    Entries &all = entries();
    std::lock_guard guard(all.mutex);
    const auto found = all.locations.find(id);
    if (found == all.locations.end())
        return std::nullopt;
    return found->second;
}

void USBRegistry::forget(std::uint64_t id) {
    Entries &all = entries();
    std::lock_guard guard(all.mutex);
    all.locations.erase(id);
}

} // namespace mtpkit
