#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QWidget;

namespace corvane {

// One entry of a menu built in code: its title, whether it can be chosen, what it does.
struct MenuCommand {
    QString title;
    bool enabled = true;
    std::function<void()> run;
};

// A menu described as commands in order, an absent command standing for a separator.
using MenuCommands = std::vector<std::optional<MenuCommand>>;

// Appends the commands to `menu`; titles show "&" as it is, and a title too long for a menu
// is cut in its middle.
void addCommands(QMenu &menu, const MenuCommands &commands);

} // namespace corvane
