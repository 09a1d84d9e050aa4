#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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

    // Holds the answer to the next command of `operation`: the phone answers it as it is
    // now, but the host's write of the command returns, and the answer reaches it, only
    // after letGo(). A test lets go before it waits for device calls to settle.
    void hold(std::uint16_t operation);
    // Waits until a held command has been answered; false when none came within 10 s.
    bool waitUntilHeld();
    // Lets the held answer go; holds not yet used stay.
    void letGo();
    // Drops the holds not yet used and lets a held answer go.
    void stopHolding();
    // ObjectInfo gives `parent` as the parent of `handle`; listings are left as they are.
    void reportParent(std::uint32_t handle, std::uint32_t parent);
    // Listings of `folder` also list `object`, with `folder` as its parent: an ancestor
    // listed inside its own descendant makes the folder tree a cycle.
    void listInside(std::uint32_t folder, std::uint32_t object);
    // Every listing of `folder` (MTPRootHandle or 0 for a storage's root), and every new
    // object made in it, is answered with `code` alone until cleared with none.
    void answerIn(std::uint32_t folder, std::optional<std::uint16_t> code);
    // Once the first `offset` bytes of the file named `name` have gone to the host, the
    // phone sends nothing more, not even that answer's response; with 0 nothing of the
    // answer carrying the file goes. A phone pulled out there looks the same to the host,
    // so the phone tool dies at that point.
    void stopSendingInside(std::string name, std::uint64_t offset);

    // Used by the phone.
    std::optional<std::uint16_t> scriptedAnswer(std::uint16_t operation);
    bool misnumberNextResponse();
    bool unknownDataLength() const;
    bool responseWithData() const;
    std::uint32_t partialReadCap() const;
    bool listingDepthIgnored() const;
    // Returns once the answer to this command may go to the host.
    void holdAnswer(std::uint16_t operation);
    std::optional<std::uint32_t> reportedParent(std::uint32_t handle) const;
    std::vector<std::uint32_t> listedInside(std::uint32_t folder) const;
    std::optional<std::uint16_t> answerIn(std::uint32_t folder) const;
    // Where sending stops in the file named `name`, as an offset into it; none when it
    // does not stop there.
    std::optional<std::uint64_t> sendingStopsInside(std::string_view name) const;
    void stopSending();
    bool sendingStopped() const;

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
    std::condition_variable holdChanged;
    std::vector<std::uint16_t> holds; // operations whose next answer is held
    bool holding = false;             // an answer waits for letGo()
    std::map<std::uint32_t, std::uint32_t> parents;
    std::multimap<std::uint32_t, std::uint32_t> extraChildren;
    std::map<std::uint32_t, std::uint16_t> folderAnswers;
    struct StopInside {
        std::string name;
        std::uint64_t offset;
    };
    std::optional<StopInside> stopInside;
    bool stopped = false;
};

} // namespace mtpkit::sim
