#pragma once

#include "MTPKit/codec/Date.h"
#include "MTPKit/codec/MTPObject.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mtpkit {

// The description of an object about to be created on a phone.
struct MTPNewObjectInfo {
    std::uint32_t storageID = 0;
    std::uint32_t parent = 0; // MTPRootHandle for the storage root
    std::string name;
    std::uint16_t format = 0;
    std::uint64_t size = 0;
    std::optional<Date> modified;

    // A file, announced in the format its name's extension tells (a name that only starts
    // with a dot has none).
    static MTPNewObjectInfo file(std::uint32_t storageID, std::uint32_t parent, std::string name,
                                 std::uint64_t size, std::optional<Date> modified);
    // A folder.
    static MTPNewObjectInfo folder(std::uint32_t storageID, std::uint32_t parent, std::string name,
                                   std::optional<Date> modified);

    // The ObjectInfo dataset announcing the object with SendObjectInfo.
    std::vector<std::uint8_t> encoded() const;
    // The object once the phone made it under `handle`, as its folder's listing gives it:
    // what the one who made it knows without asking the phone.
    MTPObject made(std::uint32_t handle) const;

    bool operator==(const MTPNewObjectInfo &) const = default;
};

} // namespace mtpkit
