#pragma once

#include <filesystem>

namespace mtpkit {

// Where the kernel's views of the system are mounted. The USB layers read them through
// these folders only, so that they can be pointed at a prepared tree.
struct SystemRoots {
    std::filesystem::path sys = "/sys";
    std::filesystem::path proc = "/proc";
    std::filesystem::path dev = "/dev";
    std::filesystem::path run = "/run";

    bool operator==(const SystemRoots &) const = default;
};

} // namespace mtpkit
