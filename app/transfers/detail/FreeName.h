#pragma once

#include <QString>

#include "app/transfers/TakenNames.h"

#include <filesystem>
#include <set>

namespace corvane {

// Names a copy can take without overwriting anything: a place in a folder on this computer,
// a name in a phone folder.
class FreeName {
public:
    // A place in `folder` for `name` (made safe) where nothing is yet, not even a link.
    // Throws the error of a place that cannot be looked at (a path too long, say).
    static std::filesystem::path onThisComputer(const std::filesystem::path &folder, const QString &name);
    // A phone name cleaned and free among `avoiding`, compared as the phone's shared storage
    // compares names: ignoring case, composed.
    static QString onPhone(const QString &proposed, const std::set<QString> &avoiding);
    // The same among names folded once for many picks.
    static QString onPhone(const QString &proposed, const TakenNames &taken);
    // Whether anything at all is at `path`, a link to nothing included. Throws the error
    // of a path that cannot be looked at.
    static bool isTaken(const std::filesystem::path &path);
};

} // namespace corvane
