#pragma once

#include "MTPKit/files/PartialRecord.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace corvane {

// The partial file one download attempt named, so that the run's failure handling can
// find a file the item no longer records. Written by the copy, read by the run; always
// under the lock.
struct MadePartial {
    struct Current {
        std::filesystem::path url;
        std::shared_ptr<mtpkit::PartialRecord> record;
    };

    std::mutex lock;
    std::optional<Current> current;

    void set(Current named) {
        std::lock_guard guard(lock);
        current = std::move(named);
    }
    std::optional<Current> get() {
        std::lock_guard guard(lock);
        return current;
    }
};

} // namespace corvane
