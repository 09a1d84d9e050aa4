#pragma once

#include "MTPKit/codec/Date.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mtpkit {

// What the property lists of one folder said about one object.
struct PartialObject {
    std::optional<std::uint32_t> parent;  // empty while no ParentObject was seen
    std::optional<std::uint32_t> storage; // empty while no StorageID was seen
    std::uint16_t format = 0;
    std::uint64_t size = 0;
    std::string name;
    std::optional<Date> modified;

    bool operator==(const PartialObject &) const = default;
};

} // namespace mtpkit
