#pragma once

#include <QString>

#include <cstdint>

namespace corvane {

// A phone the user ejected, listed until it is unplugged or reconnected.
struct EjectedPhone {
    std::uint64_t id = 0; // its USB registry ID
    QString name;         // its shown name when it was ejected

    bool operator==(const EjectedPhone &) const = default;
};

} // namespace corvane
