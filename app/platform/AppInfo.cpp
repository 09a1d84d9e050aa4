#include "app/platform/AppInfo.h"

#include <QDateTime>
#include <QLocale>

#include "app/platform/BuildCode.h"
#include "app/platform/Convert.h"
#include "app/platform/WebAddress.h"

namespace corvane::AppInfo {

// Written by the build from its settings.
Facts builtInFacts();

const Facts &facts() {
    static const Facts builtIn = builtInFacts();
    const Facts *installed = Installed<Facts>::get();
    return installed != nullptr ? *installed : builtIn;
}

QString version() { return facts().version; }

QString build() { return facts().build; }

QString copyright() { return facts().copyright; }

std::optional<QString> buildDate() {
    const std::optional<mtpkit::Date> date = BuildCode::date(build());
    if (!date)
        return std::nullopt;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(date->time_since_epoch());
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds.count()).toLocalTime();
    return QStringLiteral("Built ") + QLocale().toString(local, QLocale::ShortFormat);
}

std::optional<QUrl> site() {
    const QUrl url(facts().site, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
        !url.userInfo().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QUrl> page(const QString &path) {
    std::optional<QUrl> url = site();
    if (url)
        url->setPath(path);
    return url;
}

QString siteName() {
    const std::optional<QUrl> url = site();
    return url ? url->host() : QStringLiteral("its maker's site");
}

std::optional<std::filesystem::path> localPage(const QString &folder) {
    if (facts().pages.empty())
        return std::nullopt;
    const std::filesystem::path file = facts().pages / Convert::toPath(folder) / "index.html";
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return std::nullopt;
    return file;
}

bool canOpenHelp() { return localPage(QStringLiteral("Help")) || page(QStringLiteral("/help/")); }

void openHelp() {
    if (const auto local = localPage(QStringLiteral("Help")))
        WebAddress::browser(QUrl::fromLocalFile(Convert::fromPath(*local)));
    else if (const auto online = page(QStringLiteral("/help/")))
        WebAddress::browser(*online);
}

} // namespace corvane::AppInfo
