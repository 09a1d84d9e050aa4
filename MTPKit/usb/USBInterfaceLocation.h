#pragma once

#include <string>

namespace mtpkit {

// Where one USB interface of one attachment lives: its sysfs name ("1-2.3:1.0") and the
// bus and address of its device. A replugged device gets a new address, so the same
// port never yields an equal location for two attachments in a row.
struct USBInterfaceLocation {
    std::string interfaceName;
    int busNumber = 0;
    int deviceAddress = 0;

    // The sysfs name of the device the interface belongs to ("1-2.3").
    std::string deviceName() const;
    // The interface's bInterfaceNumber, the part after the last "." of its name.
    int interfaceNumber() const;
    // "bus/usb/BBB/DDD", the device's node below the /dev folder.
    std::string deviceNode() const;

    bool operator==(const USBInterfaceLocation &) const = default;
};

} // namespace mtpkit
