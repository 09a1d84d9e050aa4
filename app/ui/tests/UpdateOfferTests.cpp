/*
 * Checks, without any widget, which offer the banner and the menu item are to show. Both are
 * worked out from the updater's phase and the offered update; the banner also takes the dismissed
 * version, which the menu item is not given and so cannot be hidden by.
 */
#include "app/ui/shell/UpdateOffer.h"
#include "testsupport/app/QtPrinting.h"

#include <gtest/gtest.h>

using namespace corvane;
using Phase = Updater::Phase;
using Action = UpdateOffer::Action;

namespace {

// The one offer that both tests use; the ready cases name 2.2 instead, to show that their version
// comes from the phase.
const StatusCheck::Update offered{"2.1", "https://example.org/2.1"};

TEST(UpdateOffer, TheBannerFollowsThePhaseTheOfferAndTheHiddenVersion) {
    struct Case {
        const char *name;
        Phase phase;
        std::optional<StatusCheck::Update> update;
        QString dismissed;
        std::optional<UpdateOffer> banner;
    };
    const UpdateOffer offer{"Corvane 2.1 is available", Action::download, "https://example.org/2.1", true,
                            "2.1"};
    // Only the action differs while the offered version downloads: title, address and version stay
    // as they were.
    UpdateOffer downloading = offer;
    downloading.action = Action::downloading;
    const UpdateOffer ready{"Corvane 2.2 is ready", Action::restart, {}, false, "2.2"};
    // Dismissing works by equality alone. With 2.1 offered, a dismissed 2.0 or 9.9 leaves the
    // banner and 2.1 removes it. Likewise only a download of 2.1 itself changes the action.
    const Case cases[] = {
        {"nothing offered", Phase::idle(), std::nullopt, "", std::nullopt},
        {"offered", Phase::idle(), offered, "", offer},
        {"offered, another version hidden", Phase::idle(), offered, "2.0", offer},
        {"offered and hidden", Phase::idle(), offered, "2.1", std::nullopt},
        {"hidden by a later version string: only equality counts", Phase::idle(), offered, "9.9", offer},
        {"the offered version downloading", Phase::downloading({"2.1"}), offered, "", downloading},
        {"another version downloading", Phase::downloading({"2.0"}), offered, "", offer},
        {"ready, whatever was hidden", Phase::ready({"2.2"}), offered, "2.2", ready},
        {"ready without an offer", Phase::ready({"2.2"}), std::nullopt, "", ready},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UpdateOffer::banner(c.phase, c.update, c.dismissed), c.banner) << c.name;
}

TEST(UpdateOffer, TheMenuItemOffersEvenWhileDownloadingOrHidden) {
    EXPECT_EQ(UpdateOffer::menuItem(Phase::idle(), std::nullopt), std::nullopt);
    EXPECT_EQ(UpdateOffer::menuItem(Phase::downloading({"2.1"}), offered)->title, "Update Available (2.1)…");
    EXPECT_EQ(UpdateOffer::menuItem(Phase::idle(), offered)->action, Action::download);
    // Ready wins over the offer, so the title says 2.2 although 2.1 is offered.
    const std::optional<UpdateOffer> ready = UpdateOffer::menuItem(Phase::ready({"2.2"}), offered);
    EXPECT_EQ(ready->title, "Restart to Update (2.2)");
    EXPECT_EQ(ready->action, Action::restart);
}

} // namespace
