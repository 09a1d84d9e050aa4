#pragma once

#include <QString>
#include <QUrl>

#include "app/platform/Installed.h"

#include <filesystem>
#include <optional>

namespace corvane {

// Facts about the running application, fixed when the build was configured: its version,
// build code and copyright line, the maker's site and the local help and legal pages.
namespace AppInfo {

struct Facts {
    Facts() = default;
    // The trust roots come last and are optional: most facts a test needs are the version and
    // the site.
    Facts(QString version, QString build, QString copyright, QString site, std::filesystem::path pages,
          QString statusKey = {}, QString updateKey = {}, QString identifier = defaultIdentifier())
        : version(std::move(version)), build(std::move(build)), copyright(std::move(copyright)),
          site(std::move(site)), pages(std::move(pages)), statusKey(std::move(statusKey)),
          updateKey(std::move(updateKey)), identifier(std::move(identifier)) {}
    static QString defaultIdentifier() { return QStringLiteral("app.corvane.Corvane"); }

    QString version;
    QString build; // holds the build code
    QString copyright;
    QString site;                // the maker's site, "https://host"; empty when the build has none
    std::filesystem::path pages; // the folder holding the "Help" and "Legal" pages
    // The public keys (Ed25519, base64) that the status file and the update files must be
    // signed with; empty when the build trusts none, and then nothing is fetched.
    QString statusKey;
    QString updateKey;
    // Names this application in its app folder's "app-info.json".
    QString identifier = defaultIdentifier();
};

// The facts of this build, unless a test installed others.
const Facts &facts();
using FactsScope = Installed<Facts>::Scope;

QString version();
QString build();
QString copyright();
// "Built " and the moment the build code stands for, in the user's locale and time zone;
// none when the build string holds no valid code.
std::optional<QString> buildDate();

// The maker's site, only when the build names a plain https address of a host.
std::optional<QUrl> site();
// The page at `path` ("/help/") on the maker's site. None while the build has no site or
// its address is not https: commands that open the maker's pages are then unavailable.
std::optional<QUrl> page(const QString &path);
// The maker's site as the texts name it: its host name.
QString siteName();
// The page "index.html" in `folder` ("Help", "Legal") among the application's own pages,
// when it is there: an installed copy's own, in its app folder, else the build's.
std::optional<std::filesystem::path> localPage(const QString &folder);

// Opens `url` in the web browser; where none opens it, a notice says so and names the
// page's file or address. Returns whether it was opened.
bool openPage(const QUrl &url);

// Whether there is a help page to open, and opening it in the web browser: the local one,
// else the maker's online help.
bool canOpenHelp();
void openHelp();

} // namespace AppInfo

} // namespace corvane
