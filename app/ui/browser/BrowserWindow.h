#pragma once

#include <QMainWindow>

#include "app/appmodel/WindowRole.h"

namespace corvane {

// A window of the browser: the main window, or a phone's own window. The main window is
// the one notices and prompts look for. When it first shows, and again when shown after
// it was closed, it asks for the terms, offers the login item, then the diagnostics
// package after a new crash; at a launch at login it closes itself once, leaving Corvane
// in the tray, unless there is no tray to leave it in.
class BrowserWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize defaultSize{1100, 640};
    static constexpr QSize minimumContentSize{820, 480};

    BrowserWindow(WindowRole role, QWidget *content, QWidget *parent = nullptr);

    const WindowRole &role() const { return role_; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void firstShown();

    const WindowRole role_;
    bool shownBefore = false;
};

} // namespace corvane
