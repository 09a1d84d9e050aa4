#pragma once

#include <QString>

namespace corvane {

// A phone that was unplugged while copies of its were on their way, which now wait for it.
struct AwayPhone {
    QString key;  // its history key
    QString name; // the name its copies show it by

    bool operator==(const AwayPhone &) const = default;
};

} // namespace corvane
