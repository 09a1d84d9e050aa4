#pragma once

#include <QObject>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>

#include <memory>

class QMenu;

namespace corvane {

// The "»" button of a toolbar placed in a layout rather than in a main window's toolbar
// area, where the toolbar's own button has nowhere to unfold: it opens a menu of the items
// that did not fit, each acting as its button does (a button with a menu gives a submenu).
class ToolbarOverflow : public QObject {
    Q_OBJECT

public:
    static void install(QToolBar *toolbar);

    // The menu of the items hidden now; empty when all fit.
    std::unique_ptr<QMenu> menu() const;

private:
    ToolbarOverflow(QToolBar *toolbar, QToolButton *button);
    void open();

    QPointer<QToolBar> toolbar;
    QPointer<QToolButton> button;
};

} // namespace corvane
