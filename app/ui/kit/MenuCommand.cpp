#include "app/ui/kit/MenuCommand.h"

#include "app/ui/kit/MarkedText.h"
#include "app/ui/kit/PanelText.h"

#include <QMenu>

namespace corvane {

namespace {

// The widest a menu entry is drawn, in average characters: a title that names a long name
// is cut in its middle, keeping its start and the end of the name.
constexpr int widestTitle = 48;

} // namespace

void addCommands(QMenu &menu, const MenuCommands &commands) {
    for (const std::optional<MenuCommand> &command : commands) {
        if (!command) {
            menu.addSeparator();
            continue;
        }
        const QString title = MarkedText::elided(command->title, Qt::ElideMiddle, menu.fontMetrics(),
                                                 widestTitle * menu.fontMetrics().averageCharWidth());
        QAction *action = menu.addAction(PanelText::literally(title));
        action->setEnabled(command->enabled);
        QObject::connect(action, &QAction::triggered, &menu, [run = command->run] {
            if (run)
                run();
        });
    }
}

} // namespace corvane
