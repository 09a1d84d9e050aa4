#pragma once

#include "MTPKit/codec/Date.h"
#include "MTPKit/runtime/Clock.h"
#include "MTPKit/usb/USBOwner.h"

#include <filesystem>
#include <functional>

namespace mtpkit {

// Makes the desktop's automatic phone mounter let go of a phone: asked to end first,
// forced when it still holds the phone after a while. Only a mounter of our own user,
// named exactly, is ever signalled, and through a process handle whose own process is
// the one checked, so that a process ID reused in the meantime by another process is
// never signalled. An owner found in a prepared process table is never signalled: its
// ID names no process of this system.
class MounterRelease {
public:
    static constexpr Seconds patience{2.0};
    static constexpr Seconds pollInterval{0.05};

    // `released` tells whether the phone is free; `procRoot` is the process table the
    // owner was found in. An owner that is not such a mounter is left alone.
    static void release(const USBOwner &owner, const std::function<bool()> &released, Clock &clock,
                        const std::filesystem::path &procRoot);

    // Polls `released` every pollInterval until it holds (true) or `timeout` has passed (false).
    static bool waitForRelease(const std::function<bool()> &released, Seconds timeout, Clock &clock);
};

} // namespace mtpkit
