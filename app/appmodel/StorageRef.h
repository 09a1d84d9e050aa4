#pragma once

#include <compare>
#include <cstdint>

namespace corvane {

// One storage of one connected phone. The device ID belongs to one connection, so a
// reference goes stale when its phone is unplugged.
struct StorageRef {
    std::uint64_t deviceID = 0;  // the phone's USB registry ID
    std::uint32_t storageID = 0; // the MTP storage ID

    auto operator<=>(const StorageRef &) const = default;
};

} // namespace corvane
