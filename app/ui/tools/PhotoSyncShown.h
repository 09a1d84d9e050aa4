#pragma once

#include <QString>

#include "app/autocopy/PhotoSyncModel.h"

#include <vector>

namespace corvane {

// What the Back Up Photos sheet shows for a phase of its model: the status line and the
// buttons, left to right.
struct PhotoSyncShown {
    // leftOut: finished, though some files were not copied.
    enum class Status { none, looking, done, leftOut, failed };
    enum class Action { stop, done, cancel, backUp };

    struct Button {
        QString title;
        Action action;
        bool isDefault = false; // answers Return
        bool enabled = true;
        bool operator==(const Button &) const = default;
    };

    Status status = Status::none;
    QString text;
    std::vector<Button> buttons;

    static PhotoSyncShown of(const PhotoSyncModel::Phase &phase, long long filesChecked, bool anySourceOn);

    bool operator==(const PhotoSyncShown &) const = default;
};

} // namespace corvane
