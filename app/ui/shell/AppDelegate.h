#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "MTPKit/codec/Date.h"

#include <functional>

namespace corvane {

// The application's one orderly way out. The menus, the tray, the signals that ask the
// program to end and the end of the desktop session all call quit(): while the terms
// prompt is open it only ends the prompt; otherwise notices close first, then open sheets
// are sent Escape from the innermost outwards, and then the application terminates. A
// sheet that will not close holds it up for about two seconds at most. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    static constexpr int escapeTries = 20;
    static constexpr mtpkit::Seconds escapeInterval{0.1};

    // `terminate` ends the application once the notices and sheets are gone. The newest
    // delegate is the one quit() uses.
    explicit AppDelegate(std::function<void()> terminate, QObject *parent = nullptr);

    static void quit();

    // The sheets that have no sheet of their own, in the order of the window list.
    static QList<QWidget *> innermostSheets();

private:
    void closeSheetsThenTerminate();
    static void sendEscape(QWidget *sheet);

    std::function<void()> terminate;
    bool closingSheets = false;
    static QPointer<AppDelegate> current;
};

} // namespace corvane
