/*
 * Fills the tray's menu from the current state instead of editing it entry by entry. rebuild()
 * clears the menu and adds its entries again, reading the phones callback, the update entry and
 * the stored setting as they are at that moment. It runs at construction, before the menu opens
 * and when the update entry changes, and it is public so that the tray item can ask for it too.
 */
#include "app/ui/shell/MenuBarMenu.h"

#include "app/phones/ShownName.h"
#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/ui/kit/PanelText.h"
#include "app/ui/settings/SettingsView.h"
#include "app/ui/shell/AppDelegate.h"
#include "app/ui/shell/UpdateMenuItem.h"

namespace corvane {

namespace {
const QString openWhenReadyKey = QStringLiteral("openWhenReady");
} // namespace

MenuBarMenu::MenuBarMenu(Phones phones, std::function<void()> showMainWindow, QWidget *parent)
    : QMenu(parent), phones(std::move(phones)), showMainWindow(std::move(showMainWindow)),
      update(new UpdateMenuItem(this)) {
    connect(this, &QMenu::aboutToShow, this, &MenuBarMenu::rebuild);
    connect(update->action(), &QAction::changed, this, &MenuBarMenu::rebuild);
    rebuild();
}

void MenuBarMenu::rebuild() {
    // Built anew, so an entry's changed() above must not rebuild while building.
    const QSignalBlocker quiet(update->action());
    // clear() also deletes the entries this menu created and owns, and their connections go with
    // them, so repeated rebuilds do not pile up handlers.
    clear();
    if (update->action()->isVisible()) {
        addAction(update->action());
        addSeparator();
    }
    // The pointers serve only during this call, as each phone's line goes into its entry as text.
    // None may be null, since line() takes a reference.
    const std::vector<const ConnectedDevice *> attached = phones();
    for (const ConnectedDevice *phone : attached)
        addAction(PanelText::literally(line(*phone)))->setEnabled(false);
    if (attached.empty())
        addAction(QStringLiteral("No Phone Connected"))->setEnabled(false);
    addSeparator();
    connect(addAction(QStringLiteral("Open Corvane")), &QAction::triggered, this,
            [this] { showMainWindow(); });
    QAction *openWhenReady = addAction(QStringLiteral("Open When a Phone Is Ready"));
    openWhenReady->setCheckable(true);
    openWhenReady->setChecked(Defaults::shared().boolean(openWhenReadyKey).value_or(true));
    // Connected after setChecked(): with nothing stored, ticking the new entry emits
    // toggled(true), which would otherwise save the default as if the user had chosen it.
    connect(openWhenReady, &QAction::toggled, this,
            [](bool on) { Defaults::shared().set(openWhenReadyKey, on); });
    QAction *settings = addAction(QStringLiteral("Settings…"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this, [] { SettingsView::showSettings(); });
    addSeparator();
    QAction *quit = addAction(QStringLiteral("Quit Corvane"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, [] { AppDelegate::quit(); });
}

QString MenuBarMenu::status(const ConnectedDevice::State &state) {
    using Kind = ConnectedDevice::State::Kind;
    switch (state.kind) {
    case Kind::connecting:
        return QStringLiteral("Connecting…");
    case Kind::ready:
        return QStringLiteral("Ready");
    case Kind::locked:
        return QStringLiteral("Unlock the phone and choose File transfer");
    case Kind::inUse:
        return QStringLiteral("In use by ") +
               (state.owner ? Convert::toQString(state.owner->displayName()) : QStringLiteral("another app"));
    case Kind::failed:
        // Leaves the switch for the text at the end. There is no default case, so a compiler can
        // warn when a new kind is not handled.
        break;
    }
    return QStringLiteral("Couldn't connect");
}

QString MenuBarMenu::line(const ConnectedDevice &phone) {
    return shownName(phone) + QStringLiteral(": ") + status(phone.state());
}

} // namespace corvane
