#pragma once

#include "MTPKit/codec/Date.h"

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

    // The ObjectInfo dataset announcing the object with SendObjectInfo.
    std::vector<std::uint8_t> encoded() const;

    bool operator==(const MTPNewObjectInfo &) const = default;
};

} // namespace mtpkit
