#pragma once

#include <QStringList>

#include <functional>

class QObject;
class QWidget;

namespace corvane {

// Where Corvane is present: in its windows and in the tray. It follows the application's
// windows and tells the app model whether any ordinary window is visible (or minimised),
// which releases idle phones when none is. Main thread only.
class AppPresence {
public:
    AppPresence() = delete;

    // This launch came from the login item; set once by setUp().
    static inline bool launchedAtLogin = false;
    // At a login launch, the first main window has closed itself (it does so once a run).
    static inline bool windowHidden = false;

    // A launch at login: the login entry starts Corvane with "--background".
    static bool detectLoginLaunch(const QStringList &arguments);

    // Once at start-up: detects a login launch and from then on, one turn after each window
    // event, tells `setHasVisibleWindow` whether an ordinary window is visible or minimised,
    // for as long as `owner` lives.
    static void setUp(const QStringList &arguments, std::function<void(bool)> setHasVisibleWindow,
                      QObject *owner);

    // An ordinary window of the application: visible or minimised, not a dialog, notice,
    // file panel or tool window.
    static bool countsAsWindow(const QWidget *window);
    static bool hasVisibleWindow();

    // Whether the desktop shows tray icons. Without one, Corvane keeps a window open: the
    // tray is its only other presence.
    static bool hasTray();

    // Moves `window` to the middle of the main window, kept inside that window's screen;
    // nothing without a main window.
    static void centre(QWidget *window);
};

} // namespace corvane
