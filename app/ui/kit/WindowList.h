#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QWindow;

namespace corvane {

// The application's windows in the order the user last worked in them: the window active
// most recently first, then the windows never active in the order they were made. Notices
// and the terms prompt look in it for the window to show over. Main thread only.
class WindowList : public QObject {
    Q_OBJECT

public:
    // Follows the application's window activations from its first use on.
    static WindowList &shared();

    // Every top-level widget, visible or not, in that order.
    QList<QWidget *> windows() const;

    // The top-level widget that `window` belongs to, if any.
    static QWidget *widget(const QWindow *window);

    // Lists `window` in the Window menu under `title`, whatever title the window shows.
    void list(QWidget *window, const QString &title);
    // The title the Window menu lists `window` under: the one it was listed with, else its
    // own title.
    static QString menuTitle(const QWidget *window);

signals:
    // A window was listed under a new title.
    void listed(QWidget *window);

private:
    WindowList();
    void activated(QWindow *window);

    QList<QPointer<QWidget>> lastActive; // most recent first
};

} // namespace corvane
