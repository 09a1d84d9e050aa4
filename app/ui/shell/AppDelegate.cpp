#include "app/ui/shell/AppDelegate.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>

#include "app/platform/Clock.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/Notice.h"
#include "app/platform/NoticePresenter.h"
#include "app/shell/LicenseAgreement.h"
#include "app/ui/kit/Sheets.h"
#include "app/ui/kit/WindowList.h"

#include <qcoro/qcorotask.h>

namespace corvane {

QPointer<AppDelegate> AppDelegate::current;

AppDelegate::AppDelegate(std::function<void()> terminate, QObject *parent)
    : QObject(parent), terminate(std::move(terminate)) {
    current = this;
}

void AppDelegate::quit() {
    if (LicenseAgreement::isAsking()) {
        // The prompt's own answer to being ended is to end the application.
        LicenseAgreement::stopForQuit();
        return;
    }
    if (Notice::presenter().isShowing())
        Notice::presenter().closeForQuit();
    AppDelegate *delegate = current;
    if (delegate == nullptr || delegate->closingSheets)
        return;
    delegate->closingSheets = true;
    // One turn later, so that the notices closed above are gone first.
    QTimer::singleShot(0, delegate, &AppDelegate::closeSheetsThenTerminate);
}

QList<QWidget *> AppDelegate::innermostSheets() {
    QList<QWidget *> sheets;
    for (QWidget *window : WindowList::shared().windows())
        if (QWidget *sheet = Sheets::attached(window); sheet != nullptr && !sheets.contains(sheet))
            sheets.append(sheet);
    sheets.removeIf([](QWidget *sheet) { return Sheets::attached(sheet) != nullptr; });
    return sheets;
}

void AppDelegate::closeSheetsThenTerminate() {
    [](QPointer<AppDelegate> self) -> QCoro::Task<> {
        try {
            for (int triesLeft = escapeTries;; --triesLeft) {
                QList<QPointer<QWidget>> sheets;
                for (QWidget *sheet : innermostSheets())
                    sheets.append(sheet);
                if (sheets.isEmpty() || triesLeft == 0)
                    break;
                // A sheet's answer to Escape may close another.
                for (const QPointer<QWidget> &sheet : sheets)
                    if (sheet != nullptr)
                        sendEscape(sheet);
                co_await Clock::shared().sleep(escapeInterval);
                if (self == nullptr)
                    co_return;
            }
            self->closingSheets = false;
            self->terminate();
        } catch (...) {
            qCWarning(logShell) << "Quitting ended early";
        }
    }(this);
}

void AppDelegate::sendEscape(QWidget *sheet) {
    // To the widget that has the focus, as a key press would go; it passes Escape on to
    // the sheet when it has no use for it.
    QWidget *target = sheet->focusWidget() != nullptr ? sheet->focusWidget() : sheet;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    QCoreApplication::sendEvent(target, &press);
}

} // namespace corvane
