#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mtpkit::sim {

// What the simulated phone says about itself: its USB descriptors and its DeviceInfo.
struct PhoneIdentity {
    std::uint16_t vendorID = 0x18D1;
    std::uint16_t productID = 0x4EE1;
    std::string manufacturer = "Simulated";
    std::string model = "Virtual Phone";
    std::string version = "1.0";
    std::string serial = "SIM0123456789";
    std::string interfaceName = "MTP";
    std::string vendorExtension = "microsoft.com: 1.0; android.com: 1.0;";
    // The operations DeviceInfo lists; every other operation is answered "Operation not
    // supported". Drop one to make a phone without it (no property lists, no 64-bit
    // partial reads).
    std::vector<std::uint16_t> operations = allOperations();
    std::vector<std::uint16_t> deviceProperties = {batteryLevel};

    static constexpr std::uint16_t batteryLevel = 0x5001;
    // Every operation the simulated phone can serve.
    static std::vector<std::uint16_t> allOperations();

    bool supports(std::uint16_t operation) const;
    void remove(std::uint16_t operation);

    bool operator==(const PhoneIdentity &) const = default;
};

} // namespace mtpkit::sim
