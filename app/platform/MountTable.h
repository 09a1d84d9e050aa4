#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// One line of the kernel's mount table (/proc/self/mountinfo): a file system, or a part
// of one, mounted at a place.
struct Mount {
    int id = 0;
    int parent = 0;
    unsigned major = 0; // the file system's device
    unsigned minor = 0;
    std::string root; // the part of the file system mounted: "/" for all of it
    std::filesystem::path point;
    std::string options; // of this mount: "rw,nosuid,…"
    std::string type;
    std::string source;       // "/dev/sdb1", "tmpfs", "server:/share", …
    std::string superOptions; // of the file system itself

    // "ro" among this mount's options or the file system's.
    bool isReadOnly() const;

    bool operator==(const Mount &) const = default;
};

// Reads the kernel's mount table. Lines that are cut short or not in the expected form
// are skipped, so a table that changes while it is read costs at most those lines.
namespace MountTable {

// The lines of a mount table, with the kernel's octal escapes (blank, tab, newline,
// backslash) decoded in the root, the mount point and the source.
std::vector<Mount> parse(std::string_view text);
// The table of this process's mount namespace, read whole from `procRoot`/self/mountinfo;
// empty when it cannot be read.
std::vector<Mount> read(const std::filesystem::path &procRoot);

// The line that `realPath` (a real path: absolute, links resolved) lies under: the one
// whose mount point is its longest prefix, the later line winning among equals, since a
// later mount covers an earlier one at the same place.
std::optional<Mount> holding(const std::vector<Mount> &table, const std::filesystem::path &realPath);

// The line mounted at `point` now: the last one there, which covers any earlier.
std::optional<Mount> mountedAt(const std::vector<Mount> &table, const std::filesystem::path &point);

// The mount points a file system table (/etc/fstab) names for file systems, with the same
// escapes decoded: comments, swap, "/" and lines without an absolute mount point left out.
// Where a drive of the table is meant to be, whether or not it is mounted now.
std::vector<std::filesystem::path> parseFstab(std::string_view text);
// The same, read from `fstab`; empty when it cannot be read.
std::vector<std::filesystem::path> fstabPoints(const std::filesystem::path &fstab);

} // namespace MountTable

} // namespace corvane
