#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mtpkit {

// The other process that holds a phone's USB interface.
struct USBOwner {
    std::string name;
    std::optional<std::int32_t> pid;

    // The desktop's automatic phone mounters, which Corvane stops when they hold a
    // phone (compared as whole names).
    bool isSystemDaemon() const;
    // "File Manager" for those mounters, the process's name otherwise.
    std::string displayName() const;

    bool operator==(const USBOwner &) const = default;
};

} // namespace mtpkit

template <> struct std::hash<mtpkit::USBOwner> {
    std::size_t operator()(const mtpkit::USBOwner &owner) const noexcept {
        std::size_t h = std::hash<std::string>()(owner.name);
        return h ^ (std::hash<std::int64_t>()(owner.pid ? *owner.pid : -1) * 31);
    }
};
