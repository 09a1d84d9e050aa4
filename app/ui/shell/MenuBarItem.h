#pragma once

#include <QObject>

#include "app/shell/MenuBarIcon.h"
#include "app/ui/shell/MenuBarMenu.h"

class QSystemTrayIcon;

namespace corvane {

// Corvane's tray icon and its menu, where the desktop has a tray: the picture shows the
// phones' status, and the menu lists them. refresh() draws both again; the application
// calls it whenever the phones or their states change.
class MenuBarItem : public QObject {
    Q_OBJECT

public:
    MenuBarItem(MenuBarMenu::Phones phones, std::function<void()> showMainWindow, QObject *parent = nullptr);
    ~MenuBarItem() override;

    void refresh();

    // Ready when any phone is ready, else waiting while any is attached, else idle.
    static MenuBarIcon::Status statusOf(const std::vector<const ConnectedDevice *> &phones);

    MenuBarMenu *menu() const { return menu_; }
    QSystemTrayIcon *icon() const { return tray; }

private:
    MenuBarMenu::Phones phones;
    MenuBarMenu *menu_;
    QSystemTrayIcon *tray;
};

} // namespace corvane
