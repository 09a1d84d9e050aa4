#pragma once

#include "MTPKit/codec/Date.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mtpkit::sim {

// What a test reads back about one object of the simulated phone.
struct PhoneObject {
    std::uint32_t handle = 0;
    std::uint32_t storageID = 0;
    std::uint32_t parent = 0; // 0 at the root of a storage, as the phone reports it
    std::string name;
    std::uint16_t format = 0;
    std::uint64_t size = 0;
    std::optional<Date> modified;

    bool isFolder() const;

    bool operator==(const PhoneObject &) const = default;
};

} // namespace mtpkit::sim
