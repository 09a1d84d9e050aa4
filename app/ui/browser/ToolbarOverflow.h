#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QToolBar>

namespace corvane {

// The "»" menu of a toolbar placed in a layout rather than in a main window's toolbar area:
// Qt lists there only the plain actions that did not fit. This fills it afresh each time it
// opens with every item that did not fit, each acting as its button does (a button with a
// menu gives a submenu).
class ToolbarOverflow : public QObject {
    Q_OBJECT

public:
    // Once the toolbar is in its place; nothing for a toolbar without such a menu.
    static void install(QToolBar *toolbar);

    // Replaces what `menu` holds with the toolbar's items hidden now.
    void fill(QMenu &menu) const;

protected:
    // Keeps the "»" button enabled: the toolbar disables it when only buttons it was given
    // as widgets are hidden, which its own menu cannot show but this one does.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ToolbarOverflow(QToolBar *toolbar);

    QPointer<QToolBar> toolbar;
};

} // namespace corvane
