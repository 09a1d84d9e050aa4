#pragma once

#include "MTPKit/codec/Date.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace corvane {

// The two facts of a file on this computer that the transfers compare: its size and its
// modification time. Stateless; callable from any thread.
class LocalFile {
public:
    LocalFile() = delete;

    struct Info {
        std::uint64_t size = 0;
        mtpkit::Date modified; // to the nanosecond the file system keeps
        bool operator==(const Info &) const = default;
    };

    // The facts of the regular file at `path`. A link is examined itself and never
    // followed, so a link, a folder, a device or a path that cannot be examined gives none.
    static std::optional<Info> stat(const std::filesystem::path &path);
    // The facts of an open file, when it is a regular file.
    static std::optional<Info> stat(int fd);
};

} // namespace corvane
