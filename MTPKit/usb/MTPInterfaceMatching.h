#pragma once

#include "MTPKit/usb/MTPInterfaceDescriptor.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mtpkit {

// Which USB interfaces are phones, and how one is described, whether its descriptors are
// read from sysfs or from a phone reached over local sockets.
namespace MTPInterfaceMatching {

constexpr std::uint32_t stillImageClass = 6;
constexpr std::uint32_t stillImageSubclass = 1;
constexpr std::uint32_t vendorSpecificClass = 255;

// What an interface and its device report; empty where the device gives nothing.
struct Facts {
    std::uint32_t interfaceClass = 0;
    std::string interfaceString;
    std::optional<std::string> product;
    std::optional<std::string> manufacturer;
    std::optional<std::string> serial;
    std::optional<std::uint32_t> vendorID;
    std::optional<std::uint32_t> productID;
};

// Still-image interfaces of subclass 1 and every vendor-specific interface.
bool isWatched(std::uint32_t interfaceClass, std::optional<std::uint32_t> interfaceSubclass);

// The descriptor of a watched interface; empty for a vendor-specific interface whose
// string does not name MTP (a phone's debugging interface, for example).
std::optional<MTPInterfaceDescriptor> describe(std::uint64_t registryID, const Facts &facts);

} // namespace MTPInterfaceMatching

} // namespace mtpkit
