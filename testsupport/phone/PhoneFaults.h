#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace mtpkit::sim {

// Misbehaviour of the simulated phone's answers that a test switches on. Each counted
// fault is used up as it fires. Safe to change from any thread.
class PhoneFaults {
public:
    // Lets `skip` commands of `operation` through, then answers the next `times` of them
    // with `code` alone (no data phase; a data-out phase is still taken in first).
    void answer(std::uint16_t operation, std::uint16_t code, int times = 1, int skip = 0);
    // The next `count` responses carry the command's transaction ID minus one.
    void misnumberResponses(int count);
    // Data containers announce the length 0xFFFFFFFF instead of their own.
    void announceUnknownDataLength(bool on);
    // The response goes out in the same write as the data container before it, so both
    // arrive in one read.
    void sendResponseWithData(bool on);
    // Partial reads send at most `bytes`, even in the middle of a file.
    void capPartialReads(std::uint32_t bytes);
    // GetObjectPropList answers for the queried object alone, whatever depth is asked (for
    // the root, which is no object, with nothing), as some responders other than
    // Android's do.
    void ignoreListingDepth(bool on);

    // Used by the phone.
    std::optional<std::uint16_t> scriptedAnswer(std::uint16_t operation);
    bool misnumberNextResponse();
    bool unknownDataLength() const;
    bool responseWithData() const;
    std::uint32_t partialReadCap() const;
    bool listingDepthIgnored() const;

private:
    struct Scripted {
        std::uint16_t operation;
        std::uint16_t code;
        int times;
        int skip;
    };

    mutable std::mutex lock;
    std::vector<Scripted> scripted;
    int misnumbered = 0;
    bool unknownLength = false;
    bool withData = false;
    std::uint32_t partialCap = 0xFFFFFFFF;
    bool depthIgnored = false;
};

} // namespace mtpkit::sim
