#pragma once

#include <QString>

#include "app/phones/ConnectedDevice.h"

#include <optional>

namespace corvane {

// What a phone's sidebar section says while the phone is not ready: a label with its
// symbol (orange when the phone is held or failed), a small caption and one button.
struct SidebarStatus {
    enum class Button { none, quitOwner, tryAgain };

    QString label;
    QString symbol; // empty: a spinner stands in front of the label
    bool orange = false;
    QString caption;
    Button button = Button::none;
    QString buttonTitle;

    bool operator==(const SidebarStatus &) const = default;

    // None for a ready phone, whose section lists its storages.
    static std::optional<SidebarStatus> of(const ConnectedDevice::State &state);
};

} // namespace corvane
