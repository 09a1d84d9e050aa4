#include "app/ui/kit/MenuCommand.h"

#include "app/ui/kit/PanelText.h"

#include <QMenu>

namespace corvane {

void addCommands(QMenu &menu, const MenuCommands &commands) {
    for (const std::optional<MenuCommand> &command : commands) {
        if (!command) {
            menu.addSeparator();
            continue;
        }
        QAction *action = menu.addAction(PanelText::literally(command->title));
        action->setEnabled(command->enabled);
        QObject::connect(action, &QAction::triggered, &menu, [run = command->run] {
            if (run)
                run();
        });
    }
}

} // namespace corvane
