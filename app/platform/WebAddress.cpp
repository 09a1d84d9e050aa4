#include "app/platform/WebAddress.h"

#include "app/platform/EventLog.h"

#include <QDesktopServices>

namespace corvane::WebAddress {

std::function<bool(const QUrl &url)> browser = [](const QUrl &url) { return QDesktopServices::openUrl(url); };

bool isSafe(const QUrl &url) {
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
           url.userInfo().isEmpty();
}

bool open(const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!isSafe(url)) {
        EventLog::add(QStringLiteral("Update: an address that is not an https address was not opened: ") +
                      text);
        return false;
    }
    return browser(url);
}

} // namespace corvane::WebAddress
