#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>

namespace mtpkit {

// What a phone says about itself and which operations it supports.
struct MTPDeviceInfo {
    std::string manufacturer;
    std::string model;
    std::string version;
    std::string serial;
    std::string vendorExtension;
    std::set<std::uint16_t> operations;
    std::set<std::uint16_t> deviceProperties;

    // Decodes a DeviceInfo dataset; throws MTPError::protocolError when it is cut short.
    static MTPDeviceInfo decode(std::span<const std::uint8_t> data);

    bool supports(std::uint16_t operation) const { return operations.contains(operation); }

    bool operator==(const MTPDeviceInfo &) const = default;
};

} // namespace mtpkit
