/*
 * Wraps the path as a local file URL and lets the desktop choose the application.
 */
#include "app/browser/DesktopFileOpener.h"

#include <QDesktopServices>
#include <QUrl>

#include "app/platform/Convert.h"

namespace corvane {

void DesktopFileOpener::open(const std::filesystem::path &file) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(Convert::fromPath(file)));
}

} // namespace corvane
