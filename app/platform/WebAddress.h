#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace corvane {

// Addresses from outside the program (the status file's download page, a notice's link)
// are opened in the web browser only when they are plain https addresses on exactly the
// maker's host: a signed file still names whatever its author typed, and any other scheme
// could start a program or open a local file, any other host send the user anywhere.
namespace WebAddress {

// An https address without user name or password whose host and port are the maker's
// site's; never true while the build names no site.
bool isSafe(const QUrl &url);
// Opens `text` in the web browser when it is safe; otherwise opens nothing and logs it.
// Returns whether it was handed to the browser.
bool open(const QString &text);

// How an address reaches the web browser; tests replace it.
extern std::function<bool(const QUrl &url)> browser;

} // namespace WebAddress

} // namespace corvane
