#pragma once

#include <cstdint>

namespace mtpkit {

// Pins a partial file: the file system it lives on, its inode and its length. Two names
// holding the same device and inode are the same file.
struct PartialIdentity {
    // st_dev, widened with its sign to 64 bits.
    std::uint64_t device = 0;
    // st_ino; bit 63 is set when the file system does not keep inode numbers across
    // mounts (FAT, exFAT, FUSE, network file systems).
    std::uint64_t inode = 0;
    std::uint64_t size = 0;

    static constexpr std::uint64_t notLastingInodeBit = std::uint64_t(1) << 63;

    // False when the inode number may change when the volume is mounted again, so it
    // cannot tell the file apart later.
    bool hasLastingInode() const { return (inode & notLastingInodeBit) == 0; }

    bool operator==(const PartialIdentity &) const = default;
};

} // namespace mtpkit
