#pragma once

#include "MTPKit/usb/USBInterfaceLocation.h"

#include <cstdint>
#include <optional>

namespace mtpkit {

// The IDs the application knows USB interfaces by: one fresh 64-bit ID per interface per
// attachment, the same ID for as long as that attachment lasts, never handed out twice
// in one run. Process-wide, so that an ID found by the device monitor can be looked up
// again anywhere (for example to describe the phone's USB link).
class USBRegistry {
public:
    // The ID of the interface at `location`, a new one when it has none yet.
    static std::uint64_t idFor(const USBInterfaceLocation &location);
    static std::optional<USBInterfaceLocation> location(std::uint64_t id);
    // The attachment ended: the ID is not found any more.
    static void forget(std::uint64_t id);
};

} // namespace mtpkit
