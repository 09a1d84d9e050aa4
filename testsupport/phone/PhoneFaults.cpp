/*
 * Stores the faults a test sets and hands them to the phone when it asks, all under one mutex.
 * Counted faults are used up by the asking itself, so the phone must ask once per command or
 * response. Holding an answer is a handshake over one condition variable: holdAnswer() uses up a
 * matching hold, sets the holding flag, wakes waitUntilHeld() and blocks until letGo() or
 * stopHolding() clears the flag.
 */
#include "testsupport/phone/PhoneFaults.h"

#include <algorithm>
#include <chrono>

namespace mtpkit::sim {

void PhoneFaults::answer(std::uint16_t operation, std::uint16_t code, int times, int skip) {
    std::lock_guard guard(lock);
    scripted.push_back({operation, code, times, skip});
}

void PhoneFaults::misnumberResponses(int count) {
    std::lock_guard guard(lock);
    // Replaces what is left of an earlier count, so 0 switches the fault off.
    misnumbered = count;
}

void PhoneFaults::announceUnknownDataLength(bool on) {
    std::lock_guard guard(lock);
    unknownLength = on;
}

void PhoneFaults::sendResponseWithData(bool on) {
    std::lock_guard guard(lock);
    withData = on;
}

void PhoneFaults::capPartialReads(std::uint32_t bytes) {
    std::lock_guard guard(lock);
    partialCap = bytes;
}

void PhoneFaults::ignoreListingDepth(bool on) {
    std::lock_guard guard(lock);
    depthIgnored = on;
}

// The oldest entry for the operation decides alone; later ones wait until it is used up. With
// times 2 and skip 1, the first command passes, the next two get the code and the fourth passes.
std::optional<std::uint16_t> PhoneFaults::scriptedAnswer(std::uint16_t operation) {
    std::lock_guard guard(lock);
    for (auto it = scripted.begin(); it != scripted.end(); ++it) {
        if (it->operation != operation)
            continue;
        if (it->skip > 0) {
            --it->skip;
            return std::nullopt;
        }
        // Copied first, because erasing the entry invalidates the iterator.
        const std::uint16_t code = it->code;
        // Counted down before the test, so an entry with times 0 still fires once.
        if (--it->times <= 0)
            scripted.erase(it);
        return code;
    }
    return std::nullopt;
}

bool PhoneFaults::misnumberNextResponse() {
    std::lock_guard guard(lock);
    if (misnumbered <= 0)
        return false;
    --misnumbered;
    return true;
}

bool PhoneFaults::unknownDataLength() const {
    std::lock_guard guard(lock);
    return unknownLength;
}

std::uint32_t PhoneFaults::partialReadCap() const {
    std::lock_guard guard(lock);
    return partialCap;
}

bool PhoneFaults::listingDepthIgnored() const {
    std::lock_guard guard(lock);
    return depthIgnored;
}

bool PhoneFaults::responseWithData() const {
    std::lock_guard guard(lock);
    return withData;
}

void PhoneFaults::hold(std::uint16_t operation) {
    // Each call adds one hold, so two calls for an operation hold two of its commands.
    std::lock_guard guard(lock);
    holds.push_back(operation);
}

bool PhoneFaults::waitUntilHeld() {
    std::unique_lock guard(lock);
    // The predicate makes this return at once when an answer is held already. It leaves the flag
    // set, so letGo() is still needed.
    return holdChanged.wait_for(guard, std::chrono::seconds(10), [this] { return holding; });
}

void PhoneFaults::letGo() {
    std::lock_guard guard(lock);
    holding = false;
    holdChanged.notify_all();
}

void PhoneFaults::stopHolding() {
    std::lock_guard guard(lock);
    holds.clear();
    holding = false;
    holdChanged.notify_all();
}

void PhoneFaults::holdAnswer(std::uint16_t operation) {
    std::unique_lock guard(lock);
    const auto found = std::ranges::find(holds, operation);
    if (found == holds.end())
        return;
    // Removed before the wait, so the next command of this operation is not held by the same
    // entry.
    holds.erase(found);
    holding = true;
    holdChanged.notify_all();
    // The wait releases the mutex, which lets letGo() and the other methods in meanwhile.
    holdChanged.wait(guard, [this] { return !holding; });
}

void PhoneFaults::reportParent(std::uint32_t handle, std::uint32_t parent) {
    std::lock_guard guard(lock);
    parents[handle] = parent;
}

std::optional<std::uint32_t> PhoneFaults::reportedParent(std::uint32_t handle) const {
    std::lock_guard guard(lock);
    const auto found = parents.find(handle);
    return found == parents.end() ? std::nullopt : std::optional(found->second);
}

void PhoneFaults::listInside(std::uint32_t folder, std::uint32_t object) {
    std::lock_guard guard(lock);
    // A folder can have several extra children; listedInside() returns them in the order they were
    // added.
    extraChildren.emplace(folder, object);
}

std::vector<std::uint32_t> PhoneFaults::listedInside(std::uint32_t folder) const {
    std::lock_guard guard(lock);
    std::vector<std::uint32_t> objects;
    const auto [first, last] = extraChildren.equal_range(folder);
    for (auto it = first; it != last; ++it)
        objects.push_back(it->second);
    return objects;
}

void PhoneFaults::answerIn(std::uint32_t folder, std::optional<std::uint16_t> code) {
    std::lock_guard guard(lock);
    if (code)
        folderAnswers[folder] = *code;
    else
        folderAnswers.erase(folder);
}

std::optional<std::uint16_t> PhoneFaults::answerIn(std::uint32_t folder) const {
    std::lock_guard guard(lock);
    const auto found = folderAnswers.find(folder);
    return found == folderAnswers.end() ? std::nullopt : std::optional(found->second);
}

void PhoneFaults::stopSendingInside(std::string name, std::uint64_t offset) {
    std::lock_guard guard(lock);
    // Only one stopping point exists at a time; a new call replaces the last.
    stopInside = StopInside{std::move(name), offset};
}

std::optional<std::uint64_t> PhoneFaults::sendingStopsInside(std::string_view name) const {
    std::lock_guard guard(lock);
    if (!stopInside || stopInside->name != name)
        return std::nullopt;
    return stopInside->offset;
}

void PhoneFaults::stopSending() {
    std::lock_guard guard(lock);
    // Nothing here clears this flag again, so sending stays stopped for the life of the object.
    stopped = true;
}

bool PhoneFaults::sendingStopped() const {
    std::lock_guard guard(lock);
    return stopped;
}

} // namespace mtpkit::sim
