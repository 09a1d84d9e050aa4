#pragma once

#include "MTPKit/files/PartialIdentity.h"
#include "MTPKit/files/PartialRecord.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace mtpkit::test {

// Learns of each chunk the writer's queue finishes. The record is kept holding a decoy
// identity, so the identity settled after each chunk is a new inode to the record and
// reaches its observer, on the writer's queue, right after that chunk.
class ChunkWatch {
public:
    explicit ChunkWatch(std::shared_ptr<PartialRecord> watched) : record(std::move(watched)) {
        record->setIdentity(decoy);
        record->observe([this](const PartialIdentity &identity) { report(identity); });
    }
    ~ChunkWatch() {
        open();
        record->observe(nullptr);
    }
    ChunkWatch(const ChunkWatch &) = delete;
    ChunkWatch &operator=(const ChunkWatch &) = delete;

    // Reports wait in the writer's queue until open(): the queue stalls.
    void hold() {
        std::lock_guard guard(mutex);
        held = true;
    }
    void open() {
        {
            std::lock_guard guard(mutex);
            held = false;
        }
        changed.notify_all();
    }
    // Runs on the reporting thread, before the report returns.
    void onReport(std::function<void(std::uint64_t size)> action) {
        std::lock_guard guard(mutex);
        reportAction = std::move(action);
    }
    void waitForReports(std::size_t count) {
        std::unique_lock guard(mutex);
        changed.wait(guard, [&] { return reported.size() >= count; });
    }
    // The size of the file after each chunk, and after finish() or the placement.
    std::vector<std::uint64_t> sizes() const {
        std::lock_guard guard(mutex);
        return reported;
    }

private:
    static constexpr PartialIdentity decoy{0, 0x7FFFFFFFFFFFFFFF, 0};

    void report(const PartialIdentity &identity) {
        if (identity.inode == decoy.inode)
            return;
        {
            std::unique_lock guard(mutex);
            reported.push_back(identity.size);
            if (reportAction)
                reportAction(identity.size);
            changed.notify_all();
            changed.wait(guard, [&] { return !held; });
        }
        record->setIdentity(decoy);
    }

    std::shared_ptr<PartialRecord> record;
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    std::function<void(std::uint64_t)> reportAction;
    std::vector<std::uint64_t> reported;
};

} // namespace mtpkit::test
