#pragma once

#include "MTPKit/tests/TemporaryFolder.h"
#include "MTPKit/usb/SystemRoots.h"
#include "MTPKit/usb/USBInterfaceLocation.h"

#include <filesystem>
#include <ostream>
#include <string>

namespace mtpkit::test {

// The prepared sysfs and /proc trees of tests/fixtures: a phone in file-transfer mode
// held by the desktop's mounter (1-2), a camera held by another program (1-3), a phone
// without strings behind a hub (1-4.1), a USB 3 phone held by a process we cannot see
// (2-2) and a device with a garbled address (1-5). The /proc tree's open files point at
// /dev/bus/usb/…, so `dev` stays "/dev".
inline std::filesystem::path fixtures() { return std::filesystem::path(__FILE__).parent_path() / "fixtures"; }

inline SystemRoots fixtureRoots() {
    return {fixtures() / "sys", fixtures() / "proc", "/dev", fixtures() / "run"};
}

} // namespace mtpkit::test

namespace mtpkit {
inline void PrintTo(const USBInterfaceLocation &l, std::ostream *out) {
    *out << l.interfaceName << " on bus " << l.busNumber << " at " << l.deviceAddress;
}
} // namespace mtpkit
