#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace corvane {

// Addresses from outside the program (the status file's update address, the build's site)
// are opened in the web browser only when they are plain https addresses of a host: a
// status file names whatever it likes, and any other scheme could start a program or open
// a local file.
namespace WebAddress {

bool isSafe(const QUrl &url);
// Opens `text` in the web browser when it is safe; otherwise opens nothing and logs it.
// Returns whether it was handed to the browser.
bool open(const QString &text);

// How an address reaches the web browser; tests replace it.
extern std::function<bool(const QUrl &url)> browser;

} // namespace WebAddress

} // namespace corvane
