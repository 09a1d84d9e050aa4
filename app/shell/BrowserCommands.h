#pragma once

#include <QMenuBar>
#include <QObject>
#include <QPointer>

#include "app/browser/FileGrouping.h"

#include "MTPKit/MTPObject.h"

#include <array>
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
    // What the active window's browser offers to the menus; an entry left empty does
    // nothing.
    struct WindowActions {
        std::function<void()> upload;
        std::function<void(const std::vector<mtpkit::MTPObject> &)> quickLook;
    };
    using ActiveActions = std::function<WindowActions()>;
    // The windows for the Window menu, in the order they were last used, with their titles.
    struct ListedWindow {
        QString title;
        std::function<void()> bringForward;
    };
    using WindowEntries = std::function<std::vector<ListedWindow>()>;

    static inline const QString viewModeKey = QStringLiteral("viewMode");
    static inline const QString groupByKey = QStringLiteral("groupBy");
    static inline const QString lastGroupByKey = QStringLiteral("lastGroupBy");

    // The view modes in menu order: the stored form and the menu title.
    struct ViewMode {
        const char *rawValue;
        const char *title;
    };
    static constexpr std::array<ViewMode, 3> viewModes{
        {{"grid", "as Icons"}, {"list", "as List"}, {"columns", "as Columns"}}};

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
    bool showsAs(const QString &mode) const;
    void setShowsAs(const QString &mode, bool on);
    // The stored "viewMode"; "list" when absent or unknown.
    static QString viewMode();
    // Groups apply to icons and the list, not to columns.
    static bool groupsIn(const QString &mode);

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
