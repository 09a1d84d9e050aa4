/*
 * Keeps a stop function for each running scan, grouped by phone. A phone has an entry only while
 * it has scans, which is what isScanning and phones rely on.
 */
#include "app/transfers/detail/PhoneScans.h"

namespace corvane {

QUuid PhoneScans::add(std::uint64_t device, Stop stop) {
    const QUuid id = QUuid::createUuid();
    running[device][id] = std::move(stop);
    return id;
}

void PhoneScans::end(const QUuid &id, std::uint64_t device) {
    const auto found = running.find(device);
    if (found == running.end())
        return;
    found->second.erase(id);
    // An empty entry left here would make the phone look scanned.
    if (found->second.empty())
        running.erase(found);
}

bool PhoneScans::stop(std::uint64_t device) {
    const auto found = running.find(device);
    if (found == running.end())
        return false;
    // A stop may end or start scans: the phone's entry goes before any runs.
    const std::map<QUuid, Stop> stops = std::move(found->second);
    running.erase(found);
    // An end called from a stop finds no entry and returns harmlessly.
    for (const auto &[id, stop] : stops)
        stop();
    return !stops.empty();
}

std::vector<std::uint64_t> PhoneScans::phones() const {
    std::vector<std::uint64_t> scanned;
    for (const auto &[device, stops] : running)
        scanned.push_back(device);
    return scanned;
}

} // namespace corvane
