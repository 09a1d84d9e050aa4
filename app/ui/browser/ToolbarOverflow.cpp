/*
 * Takes over the extension menu that Qt gives a toolbar and refills it from the toolbar's hidden
 * items each time it opens. The object created here is a child of the toolbar and lives as long as
 * it does. It listens to the popup's opening and filters the events of the extension button, so
 * that the button stays usable.
 */
#include "app/ui/browser/ToolbarOverflow.h"

#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>

namespace corvane {

void ToolbarOverflow::install(QToolBar *toolbar) {
    auto *button = toolbar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
    QMenu *popup = button != nullptr ? button->menu() : nullptr;
    if (popup == nullptr)
        return;
    auto *overflow = new ToolbarOverflow(toolbar);
    connect(popup, &QMenu::aboutToShow, overflow, [overflow, popup] { overflow->fill(*popup); });
    button->installEventFilter(overflow);
    // The filter only sees later changes, so a button that is disabled already has to be enabled
    // here once.
    button->setEnabled(true);
}

// Enabling the button sends another EnabledChange, but by then the button is enabled and the check
// ends the chain.
bool ToolbarOverflow::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::EnabledChange)
        if (auto *button = qobject_cast<QToolButton *>(watched); button != nullptr && !button->isEnabled())
            button->setEnabled(true);
    return QObject::eventFilter(watched, event);
}

ToolbarOverflow::ToolbarOverflow(QToolBar *toolbar) : QObject(toolbar), toolbar(toolbar) {}

void ToolbarOverflow::fill(QMenu &menu) const {
    menu.clear();
    if (!toolbar)
        return;
    for (QAction *action : toolbar->actions()) {
        // Visibility is asked relative to the toolbar, so an item counts as hidden only when it
        // was hidden itself, not because a window above is. Actions that are invisible themselves
        // stay out of the menu too.
        QWidget *shown = toolbar->widgetForAction(action);
        if (!action->isVisible() || shown == nullptr || shown->isVisibleTo(toolbar))
            continue;
        if (action->isSeparator()) {
            // A separator is added only after an entry, so the menu never begins with one.
            if (!menu.isEmpty())
                menu.addSeparator();
            continue;
        }
        auto *tool = qobject_cast<QToolButton *>(shown);
        if (tool == nullptr) // a spacer
            continue;
        // Here the toolbar made the button for a plain action, and the action itself can go in the
        // menu with its state and shortcut.
        if (tool->defaultAction() == action) {
            menu.addAction(action);
            continue;
        }
        const QString title = tool->text().isEmpty() ? tool->toolTip() : tool->text();
        if (QMenu *own = tool->menu()) {
            QMenu *sub = menu.addMenu(tool->icon(), title);
            // Filled when opened, as the button's own menu is.
            connect(sub, &QMenu::aboutToShow, sub, [sub, own = QPointer<QMenu>(own)] {
                sub->clear();
                if (!own)
                    return;
                // Handlers that fill the button's menu on opening run here, before its actions are
                // taken over.
                emit own->aboutToShow();
                sub->addActions(own->actions());
            });
            sub->setEnabled(tool->isEnabled());
            continue;
        }
        QAction *entry = menu.addAction(tool->icon(), title);
        entry->setEnabled(tool->isEnabled());
        connect(entry, &QAction::triggered, tool, &QToolButton::click);
    }
}

} // namespace corvane
