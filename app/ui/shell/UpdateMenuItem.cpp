/*
 * Keeps one QAction in step with the updater's phase and the status check's offered update. Either
 * signal reruns update(), which asks UpdateOffer::menuItem for the entry. A choice asks it again,
 * then restarts or opens the offer's address.
 */
#include "app/ui/shell/UpdateMenuItem.h"
#include "app/ui/kit/PanelText.h"

#include "app/platform/WebAddress.h"
#include "app/ui/shell/UpdateOffer.h"

namespace corvane {

UpdateMenuItem::UpdateMenuItem(QObject *parent) : QObject(parent), item(new QAction(this)) {
    connect(&Updater::shared(), &Updater::phaseChanged, this, &UpdateMenuItem::update);
    connect(&StatusCheck::shared(), &StatusCheck::updateChanged, this, &UpdateMenuItem::update);
    connect(item, &QAction::triggered, this, [] {
        // Decided by the state at the moment of the choice, as the menu shows it.
        const std::optional<UpdateOffer> offer =
            UpdateOffer::menuItem(Updater::shared().phase(), StatusCheck::shared().update());
        if (!offer)
            return;
        if (offer->action == UpdateOffer::Action::restart)
            Updater::shared().restartNow();
        else
            WebAddress::open(offer->url);
    });
    // A new QAction is visible and has no text, so the present state is read here rather than at
    // the first signal.
    update();
}

void UpdateMenuItem::update() {
    const std::optional<UpdateOffer> offer =
        UpdateOffer::menuItem(Updater::shared().phase(), StatusCheck::shared().update());
    item->setVisible(offer.has_value());
    item->setText(offer ? PanelText::literally(offer->title) : QString());
}

} // namespace corvane
