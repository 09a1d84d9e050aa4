#pragma once

#include <QAction>
#include <QMenu> // built with the widget menus that place it
#include <QObject>

namespace corvane {

// The update entry of the application menu and the tray menu: "Restart to Update ({v})"
// once an update is ready, "Update Available ({v})…" while a newer version is offered,
// otherwise hidden. The menus place action().
class UpdateMenuItem : public QObject {
    Q_OBJECT

public:
    explicit UpdateMenuItem(QObject *parent = nullptr);

    QAction *action() const { return item; }

private:
    void update();

    QAction *item;
};

} // namespace corvane
