/*
 * Answers what the app says about itself, such as its version and build date, and finds and opens
 * its pages. Everything starts from facts(), which gives an installed set of facts if there is one
 * and the built-in set otherwise. Web pages are built on site(), so an unfit site address leaves
 * no page online. Help is looked for on disk first and on the web second.
 */
#include "app/platform/AppInfo.h"

#include <QDateTime>
#include <QLocale>

#include "app/platform/BuildCode.h"
#include "app/platform/Convert.h"
#include "app/platform/NoticePresenter.h"
#include "app/platform/WebAddress.h"

namespace corvane::AppInfo {

// Written by the build from its settings.
Facts builtInFacts();

namespace {

// The folder an installed copy runs from: the one above its program's bin/, holding the
// app-info.json that install puts beside the pages. None for a program in a build tree.
std::optional<std::filesystem::path> installedFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    // Goes up twice: /opt/x/bin/program gives /opt/x.
    const std::filesystem::path folder = program.parent_path().parent_path();
    if (!std::filesystem::is_regular_file(folder / "app-info.json", error))
        return std::nullopt;
    return folder;
}

} // namespace

// The installed facts are asked for at each call, so they can change while the program runs; the
// built-in ones are made once, at the first call.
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
    // Only an https address with a host and without user information passes; anything else counts
    // as no site.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
        !url.userInfo().isEmpty())
        return std::nullopt;
    return url;
}

// The path replaces the site's own and has to begin with a slash, as QUrl holds an address with a
// host invalid otherwise.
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
    for (const std::optional<std::filesystem::path> &pages :
         {installedFolder(), std::optional(facts().pages)}) {
        // An empty path would make the file "Help/index.html", looked up in whatever folder the
        // program was started from.
        if (!pages || pages->empty())
            continue;
        const std::filesystem::path file = *pages / Convert::toPath(folder) / "index.html";
        std::error_code error;
        if (std::filesystem::is_regular_file(file, error))
            return file;
    }
    return std::nullopt;
}

bool openPage(const QUrl &url) {
    if (WebAddress::browser(url))
        return true;
    // A local page is shown as a plain path, not as a file URL.
    const QString where = url.isLocalFile() ? url.toLocalFile() : url.toString();
    Notice::presenter().post(QStringLiteral("The page couldn't be opened"),
                             QStringLiteral("No web browser opened “") + where +
                                 QStringLiteral("”. You can open it in a web browser yourself."),
                             {}, {QStringLiteral("OK")}, Notice::Style::warning, {});
    return false;
}

// Asks the same two sources as openHelp(), so the two have to change together. When this is false,
// openHelp() does nothing.
bool canOpenHelp() { return localPage(QStringLiteral("Help")) || page(QStringLiteral("/help/")); }

void openHelp() {
    if (const auto local = localPage(QStringLiteral("Help")))
        openPage(QUrl::fromLocalFile(Convert::fromPath(*local)));
    else if (const auto online = page(QStringLiteral("/help/")))
        openPage(*online);
}

} // namespace corvane::AppInfo
