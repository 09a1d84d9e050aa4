#pragma once

#include <QString>

#include "app/phones/ConnectedDevice.h"

#include <optional>

namespace corvane {

// What the status view of a phone that is not ready shows: a spinner while it connects,
// an empty-state view while it is locked, held by another program or failed, nothing once
// it is ready.
struct DeviceStatusContent {
    enum class Kind { nothing, connecting, unavailable };

    Kind kind = Kind::nothing;
    // The spinner's title, or the empty-state view's label.
    QString title;
    QString symbol;
    QString description;
    // The fixed description of a locked phone marks words bold; every other description
    // holds names or messages from data and is shown verbatim.
    bool descriptionIsMarkdown = false;
    bool showsProgress = false;
    // "Quit {owner}", offered only for an owner with a process ID.
    std::optional<QString> quitTitle;
    bool offersTryAgain = false;

    bool operator==(const DeviceStatusContent &) const = default;

    static DeviceStatusContent of(const ConnectedDevice::State &state, const QString &shownName);
};

} // namespace corvane
