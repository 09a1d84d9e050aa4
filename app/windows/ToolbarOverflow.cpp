/*
 * Takes over the extension button that Qt gives a QToolBar. install cuts the button's own click
 * handling and attaches an object that lives as long as the toolbar. Each click then leads to
 * open, which has menu build a new menu from the toolbar's actions as they stand and shows it
 * under the button. No menu is kept between clicks, so none has to be updated when the toolbar
 * changes.
 */
#include "app/windows/ToolbarOverflow.h"

#include <QMenu>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>

namespace corvane {

void ToolbarOverflow::install(QToolBar *toolbar) {
    // Qt's extension button unfolds the toolbar only inside a main window's toolbar area.
    auto *button = toolbar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
    if (button == nullptr)
        return;
    // Has to come before the constructor connects open, since it drops every connection of
    // clicked.
    QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
    button->setCheckable(false);
    new ToolbarOverflow(toolbar, button);
}

ToolbarOverflow::ToolbarOverflow(QToolBar *toolbar, QToolButton *button)
    : QObject(toolbar), toolbar(toolbar), button(button) {
    connect(button, &QAbstractButton::clicked, this, &ToolbarOverflow::open);
}

std::unique_ptr<QMenu> ToolbarOverflow::menu() const {
    auto made = std::make_unique<QMenu>();
    if (!toolbar)
        return made;
    for (QAction *action : toolbar->actions()) {
        QWidget *shown = toolbar->widgetForAction(action);
        // isVisibleTo asks whether the item is hidden within the toolbar, so the answer does not
        // depend on the window being on screen.
        if (!action->isVisible() || shown == nullptr || shown->isVisibleTo(toolbar))
            continue;
        if (action->isSeparator()) {
            if (!made->isEmpty())
                made->addSeparator();
            continue;
        }
        auto *tool = qobject_cast<QToolButton *>(shown);
        if (tool == nullptr) // a spacer
            continue;
        // A button the toolbar made for a plain action: sharing the action keeps its text, check
        // mark and enabled state in step.
        if (tool->defaultAction() == action) {
            made->addAction(action);
            continue;
        }
        const QString title = tool->text().isEmpty() ? tool->toolTip() : tool->text();
        if (QMenu *own = tool->menu()) {
            QMenu *sub = made->addMenu(tool->icon(), title);
            // Filled when opened, as the button's own menu is.
            connect(sub, &QMenu::aboutToShow, sub, [sub, own = QPointer<QMenu>(own)] {
                sub->clear();
                if (!own)
                    return;
                // A menu that fills itself on aboutToShow has its actions ready only after this
                // signal, so it is sent before they are read.
                emit own->aboutToShow();
                sub->addActions(own->actions());
            });
            sub->setEnabled(tool->isEnabled());
            continue;
        }
        QAction *entry = made->addAction(tool->icon(), title);
        entry->setEnabled(tool->isEnabled());
        connect(entry, &QAction::triggered, tool, &QToolButton::click);
    }
    return made;
}

void ToolbarOverflow::open() {
    if (!button)
        return;
    // popup returns at once, so the menu cannot belong to this call: it is released and deletes
    // itself on closing.
    QMenu *shown = menu().release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(button->mapToGlobal(QPoint(0, button->height())));
}

} // namespace corvane
