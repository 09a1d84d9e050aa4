#pragma once

#include "MTPKit/codec/Date.h"
#include "MTPKit/files/PartialRecord.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace corvane {

// The hidden partial file a download keeps between its attempts, and what it is for. It
// has no equality: every write of it is a change.
struct PartialDownload {
    std::filesystem::path partial;
    // The file the partial file is to become.
    std::filesystem::path target;
    // The phone object's size and date when the partial file was started.
    std::uint64_t size = 0;
    std::optional<mtpkit::Date> modified;
    // The partial file's identity, shared with the writer that changes it.
    std::shared_ptr<mtpkit::PartialRecord> record;
};

} // namespace corvane
