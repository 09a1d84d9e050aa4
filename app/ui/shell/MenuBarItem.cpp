/*
 * Joins a status icon in the system tray with a menu that lists the phones. The item and its menu
 * each hold a copy of one phones callback, and refresh() asks it anew.
 */
#include "app/ui/shell/MenuBarItem.h"

#include <QSystemTrayIcon>

#include <algorithm>

namespace corvane {

MenuBarItem::MenuBarItem(MenuBarMenu::Phones phones, std::function<void()> showMainWindow, QObject *parent)
    : QObject(parent), phones(phones), menu_(new MenuBarMenu(std::move(phones), std::move(showMainWindow))),
      tray(new QSystemTrayIcon(this)) {
    tray->setContextMenu(menu_);
    refresh();
    tray->show();
}

// The menu has no parent and a tray icon does not own its context menu, so it is deleted here.
MenuBarItem::~MenuBarItem() { delete menu_; }

void MenuBarItem::refresh() {
    const MenuBarIcon::Status status = statusOf(phones());
    tray->setIcon(MenuBarIcon::icon(status));
    tray->setToolTip(MenuBarIcon::description(status));
    menu_->rebuild();
}

MenuBarIcon::Status MenuBarItem::statusOf(const std::vector<const ConnectedDevice *> &phones) {
    // One locked and one ready phone give ready; a single failed one gives waiting.
    if (std::any_of(phones.begin(), phones.end(), [](const ConnectedDevice *phone) {
            return phone->state().kind == ConnectedDevice::State::Kind::ready;
        }))
        return MenuBarIcon::Status::ready;
    return phones.empty() ? MenuBarIcon::Status::idle : MenuBarIcon::Status::waiting;
}

} // namespace corvane
