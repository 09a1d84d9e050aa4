#pragma once

#include <QString>

#include "app/services/StatusCheck.h"
#include "app/services/Updater.h"

#include <optional>

namespace corvane {

// What the sidebar's update banner and the update menu item say, from the updater's phase,
// the offered update and the version the user hid.
struct UpdateOffer {
    enum class Action { restart, download, downloading };

    QString title;
    Action action = Action::download;
    QString url;          // download
    bool canHide = false; // an offer can be hidden until another version is offered
    QString version;

    bool operator==(const UpdateOffer &) const = default;

    static std::optional<UpdateOffer> banner(const Updater::Phase &phase,
                                             const std::optional<StatusCheck::Update> &update,
                                             const QString &dismissed);
    // The menu item's title and action; an offer shows also while it downloads and when
    // the banner's offer was hidden.
    static std::optional<UpdateOffer> menuItem(const Updater::Phase &phase,
                                               const std::optional<StatusCheck::Update> &update);
};

} // namespace corvane
