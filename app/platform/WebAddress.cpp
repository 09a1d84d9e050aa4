/*
 * Compares an address with the maker's site and passes it to a replaceable browser function only
 * when it matches; a refused one is logged.
 */
#include "app/platform/WebAddress.h"

#include "app/platform/AppInfo.h"
#include "app/platform/EventLog.h"

#include <QDesktopServices>

namespace corvane::WebAddress {

std::function<bool(const QUrl &url)> browser = [](const QUrl &url) { return QDesktopServices::openUrl(url); };

bool isSafe(const QUrl &url) {
    const std::optional<QUrl> site = AppInfo::site();
    // The ports must be equal as written: both name the same one, or neither names any.
    return site && url.isValid() && url.scheme() == QLatin1String("https") && url.userInfo().isEmpty() &&
           url.host(QUrl::FullyEncoded) == site->host(QUrl::FullyEncoded) && url.port() == site->port();
}

bool open(const QString &text) {
    // StrictMode makes a malformed address invalid instead of repairing it.
    const QUrl url(text, QUrl::StrictMode);
    if (!isSafe(url)) {
        EventLog::add(QStringLiteral("Update: an address that is not an https address on ") +
                      AppInfo::siteName() + QStringLiteral(" was not opened: ") + text);
        return false;
    }
    return browser(url);
}

} // namespace corvane::WebAddress
