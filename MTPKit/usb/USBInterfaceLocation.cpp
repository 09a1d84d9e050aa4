/*
 * Splits a sysfs interface name into its parts and formats the device's node path.
 */
#include "MTPKit/usb/USBInterfaceLocation.h"

#include <cstdio>
#include <cstdlib>

namespace mtpkit {

std::string USBInterfaceLocation::deviceName() const {
    return interfaceName.substr(0, interfaceName.find(':'));
}

int USBInterfaceLocation::interfaceNumber() const {
    const auto dot = interfaceName.rfind('.');
    const auto colon = interfaceName.find(':');
    // The dot must follow the colon: "1-2.3:1.0" gives 0, while "1-2.3" gives -1.
    if (dot == std::string::npos || colon == std::string::npos || dot < colon)
        return -1;
    return std::atoi(interfaceName.c_str() + dot + 1);
}

std::string USBInterfaceLocation::deviceNode() const {
    char text[32];
    // Zero-padded: bus 1, address 7 gives "bus/usb/001/007".
    std::snprintf(text, sizeof text, "bus/usb/%03d/%03d", busNumber, deviceAddress);
    return text;
}

} // namespace mtpkit
