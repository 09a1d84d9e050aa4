#pragma once

#include "MTPKit/usb/SystemRoots.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mtpkit {

// How a USB device (a phone, or the USB drive behind a volume) is attached: the link
// speed, the computer's port it ends up on with the transports that port offers and the
// ones that came up, whether a hub lies between, and a note that explains a slow link.
struct USBConnection {
    std::string speed;
    std::optional<std::int64_t> bitsPerSecond;
    std::optional<std::string> port;
    std::optional<std::vector<std::string>> portProvisioned;
    std::optional<std::vector<std::string>> portActive;
    std::optional<bool> viaHub;
    std::optional<std::string> note;

    USBConnection(std::string speed = "unknown", std::optional<std::int64_t> bitsPerSecond = std::nullopt);

    bool isUSB3() const;
    // Megabytes per second of the raw link.
    std::optional<double> maxMBps() const;

    // The connection of the USB device at or above `entry`, a sysfs folder of the device,
    // one of its interfaces or anything below them (a disk's block device).
    static USBConnection of(const std::filesystem::path &entry, const SystemRoots &roots = {});
    // The connection of the device of a monitored interface; empty once it is unplugged.
    static std::optional<USBConnection> of(std::uint64_t registryID, const SystemRoots &roots = {});

    bool operator==(const USBConnection &) const = default;
};

// The JSON form: "speed" always; the other keys only when set.
void to_json(nlohmann::json &json, const USBConnection &connection);
// Throws nlohmann::json::exception when "speed" is missing or a key has the wrong type.
void from_json(const nlohmann::json &json, USBConnection &connection);

} // namespace mtpkit
