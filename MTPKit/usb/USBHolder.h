#pragma once

#include "MTPKit/usb/SystemRoots.h"
#include "MTPKit/usb/USBInterfaceLocation.h"
#include "MTPKit/usb/USBOwner.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace mtpkit {

// Another process that has claimed a USB interface. The kernel shows that an interface
// is claimed (its driver becomes "usbfs") but not by whom; the holder is the process
// that has the device's node open, found by its open files.
struct USBHolder {
    // Who it is; empty when the holder cannot be named (for example another user's
    // process, whose open files we may not see). It still holds the interface.
    std::optional<USBOwner> owner;

    // The holder of the interface other than this process; empty when the interface is
    // free or claimed by this process.
    static std::optional<USBHolder> find(const USBInterfaceLocation &location, const SystemRoots &roots);

    // The owner a phone's polls see: empty when free, and a holder that cannot be named
    // shows as "another app", so that it still counts as holding the phone.
    static std::function<std::optional<USBOwner>()> ownerLookup(USBInterfaceLocation location,
                                                                SystemRoots roots);

    // The name a process gives itself (/proc/<pid>/comm); empty once it has ended.
    static std::optional<std::string> processName(const std::filesystem::path &procRoot, std::int32_t pid);

    bool operator==(const USBHolder &) const = default;
};

} // namespace mtpkit
