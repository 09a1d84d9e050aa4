/*
 * Turns the updater's phase and the offered update into the words and action of the banner and the
 * menu item. Both functions work from their arguments alone and let a ready update win over an
 * offer. They part over a hidden version and a running download, which only the banner takes into
 * account.
 */
#include "app/ui/shell/UpdateOffer.h"

namespace corvane {

std::optional<UpdateOffer> UpdateOffer::banner(const Updater::Phase &phase,
                                               const std::optional<StatusCheck::Update> &update,
                                               const QString &dismissed) {
    // Tested before the hidden version, so a downloaded update is announced even when its offer
    // was hidden. canHide stays false.
    if (phase.kind == Updater::Phase::Kind::ready)
        return UpdateOffer{.title = QStringLiteral("Corvane %1 is ready").arg(phase.target.version),
                           .action = Action::restart,
                           .version = phase.target.version};
    // Only equality with the hidden version counts, never an order of versions.
    if (!update || update->version == dismissed)
        return std::nullopt;
    // With 2.1 downloading while 2.2 is offered, the versions differ and the banner offers 2.2 as
    // a download.
    const bool downloading =
        phase.kind == Updater::Phase::Kind::downloading && phase.target.version == update->version;
    return UpdateOffer{.title = QStringLiteral("Corvane %1 is available").arg(update->version),
                       .action = downloading ? Action::downloading : Action::download,
                       .url = update->url,
                       .canHide = true,
                       .version = update->version};
}

std::optional<UpdateOffer> UpdateOffer::menuItem(const Updater::Phase &phase,
                                                 const std::optional<StatusCheck::Update> &update) {
    if (phase.kind == Updater::Phase::Kind::ready)
        return UpdateOffer{.title = QStringLiteral("Restart to Update (%1)").arg(phase.target.version),
                           .action = Action::restart,
                           .version = phase.target.version};
    if (!update)
        return std::nullopt;
    return UpdateOffer{.title = QStringLiteral("Update Available (%1)…").arg(update->version),
                       .action = Action::download,
                       .url = update->url,
                       .version = update->version};
}

} // namespace corvane
