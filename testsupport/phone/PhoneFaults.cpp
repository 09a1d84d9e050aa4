#include "testsupport/phone/PhoneFaults.h"

namespace mtpkit::sim {

void PhoneFaults::answer(std::uint16_t operation, std::uint16_t code, int times, int skip) {
    std::lock_guard guard(lock);
    scripted.push_back({operation, code, times, skip});
}

void PhoneFaults::misnumberResponses(int count) {
    std::lock_guard guard(lock);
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

std::optional<std::uint16_t> PhoneFaults::scriptedAnswer(std::uint16_t operation) {
    std::lock_guard guard(lock);
    for (auto it = scripted.begin(); it != scripted.end(); ++it) {
        if (it->operation != operation)
            continue;
        if (it->skip > 0) {
            --it->skip;
            return std::nullopt;
        }
        const std::uint16_t code = it->code;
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

} // namespace mtpkit::sim
