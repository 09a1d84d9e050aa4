/*
 * Asks the desktop's file manager over the D-Bus session bus to show a file, and falls back to
 * opening its parent folder when there is no bus or the call ends in an error. The caller's
 * `unshown` runs only if that fallback fails as well.
 */
#include "app/ui/files/FileManagerReveal.h"

#include "app/platform/Convert.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QUrl>

namespace corvane::FileManagerReveal {

namespace {

// The order of the test matters: the folder is opened whether or not a callback was given, and an
// empty `unshown` is never called.
void openFolderOf(const std::filesystem::path &file, const std::function<void()> &unshown) {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(Convert::fromPath(file.parent_path()))) && unshown)
        unshown();
}

} // namespace

void show(const std::filesystem::path &file) { show(file, {}); }

void show(const std::filesystem::path &file, std::function<void()> unshown) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderOf(file, unshown);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(Convert::fromPath(file)).toString()} << QString();
    // Asked without waiting: a file manager that is slow to start must not hold up the window.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The reply comes after show() has returned, so the path and callback are captured by value.
    // The watcher has no parent and must delete itself once answered.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [file, unshown](QDBusPendingCallWatcher *answered) {
                         if (answered->isError())
                             openFolderOf(file, unshown);
                         answered->deleteLater();
                     });
}

} // namespace corvane::FileManagerReveal
