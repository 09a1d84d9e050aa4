/*
 * Picks the local file URLs out of a QMimeData as paths.
 */
#include "app/platform/LocalFiles.h"

#include <QMimeData>
#include <QUrl>

#include "app/platform/Convert.h"

namespace corvane::LocalFiles {

std::vector<std::filesystem::path> of(const QMimeData &data) {
    std::vector<std::filesystem::path> files;
    if (!data.hasUrls())
        return files;
    // A file URL without a path would add an empty path to the list.
    for (const QUrl &url : data.urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.push_back(Convert::toPath(url.toLocalFile()));
    return files;
}

} // namespace corvane::LocalFiles
