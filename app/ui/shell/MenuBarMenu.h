#pragma once

#include <QMenu>

#include "app/phones/ConnectedDevice.h"

#include <functional>
#include <vector>

namespace corvane {

class UpdateMenuItem;

// The tray's menu: the update entry when there is one, a line per phone with its status,
// then opening Corvane, opening when a phone is ready, Settings and Quit. Built anew
// each time it opens and whenever the phones change.
class MenuBarMenu : public QMenu {
    Q_OBJECT

public:
    using Phones = std::function<std::vector<const ConnectedDevice *>()>;

    MenuBarMenu(Phones phones, std::function<void()> showMainWindow, QWidget *parent = nullptr);

    void rebuild();

    // What a phone's line says after its name.
    static QString status(const ConnectedDevice::State &state);
    // The nickname, else the name, then ": " and the status.
    static QString line(const ConnectedDevice &phone);

private:
    Phones phones;
    std::function<void()> showMainWindow;
    UpdateMenuItem *update;
};

} // namespace corvane
