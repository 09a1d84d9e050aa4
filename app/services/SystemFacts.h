#pragma once

#include <QString>

#include "app/platform/Installed.h"

#include "MTPKit/usb/SystemRoots.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace corvane {

// What the diagnostics report says about this computer: the system and its kernel, the
// processor, the maker's model name and the memory. Tests install facts of their own.
struct SystemFacts {
    QString system;               // the os-release PRETTY_NAME; "?" when there is none
    QString kernel;               // the release uname gives
    QString machine;              // the machine uname gives ("x86_64", "aarch64")
    std::optional<QString> model; // the firmware's product name
    std::uint64_t memoryBytes = 0;

    // Reads them now: os-release under `etc`, the product name under the roots' /sys.
    static SystemFacts read(const mtpkit::SystemRoots &roots = {}, const std::filesystem::path &etc = "/etc");
    // The installed facts, else those read now.
    static SystemFacts current();
    using Scope = Installed<SystemFacts>::Scope;

    bool operator==(const SystemFacts &) const = default;
};

} // namespace corvane
