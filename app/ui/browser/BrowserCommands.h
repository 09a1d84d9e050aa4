#pragma once

#include <QMenuBar>
#include <QObject>
#include <QPointer>

#include "app/browser/FileGrouping.h"
#include "app/ui/browser/BrowserViewMode.h"
#include "app/ui/files/FileActions.h"

#include <functional>
#include <memory>
#include <vector>

namespace corvane {

class AppModel;
class BrowserModel;

// The menus of the browser windows, one menu bar per window from this one factory. Every
// entry acts on the active window, and titles, ticks and enabled states follow the app
// model and the settings. Command-keys become Ctrl-keys; Ctrl+Alt+T is left to the
// desktop (it opens a terminal on many), so the transfers panel takes Ctrl+Shift+T.
class BrowserCommands : public QObject {
    Q_OBJECT

public:
    // The action record of the active window's browser view; empty without one. An entry
    // left empty does nothing.
    using ActiveActions = std::function<FileActions()>;
    // The windows for the Window menu, in the order they were last used, with their titles.
    struct ListedWindow {
        QString title;
        std::function<void()> bringForward;
    };
    using WindowEntries = std::function<std::vector<ListedWindow>()>;

    static inline const QString viewModeKey = QStringLiteral("viewMode");
    static inline const QString groupByKey = QStringLiteral("groupBy");
    static inline const QString lastGroupByKey = QStringLiteral("lastGroupBy");

    BrowserCommands(AppModel &model, ActiveActions activeActions, WindowEntries windows,
                    QObject *parent = nullptr);
    ~BrowserCommands() override;

    // A menu bar for `window`, kept up to date for as long as it lives.
    QMenuBar *menuBar(QWidget *window);

    // On while a grouping is chosen. Off keeps the grouping in "lastGroupBy"; on brings it
    // back ("kind" the first time).
    bool useGroups() const;
    void setUseGroups(bool on);
    // On while `mode` is the view mode; turning it off does nothing.
    bool showsAs(BrowserViewMode mode) const;
    void setShowsAs(BrowserViewMode mode, bool on);

    // "Eject “name”" for the selected browser's phone, "Eject" without one.
    QString ejectTitle() const;

private:
    struct Bar;

    BrowserModel *selectedBrowser() const;
    bool isPhoneWindowActive() const;
    void refresh();
    void refresh(Bar &bar);
    void fillGroupBy(QMenu &menu);
    void fillWindowList(QMenu &menu);
    // Follows the active window's selection and panel, and its browser's selection.
    void followActiveWindow();

    AppModel &model;
    ActiveActions activeActions;
    WindowEntries windows;
    std::vector<std::unique_ptr<Bar>> bars;
    std::vector<QMetaObject::Connection> followed;
};

} // namespace corvane
