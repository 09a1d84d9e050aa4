#include "app/browser/UTTypeCache.h"

#include <QMimeDatabase>

#include "app/platform/Convert.h"

#include <unordered_map>

namespace corvane {

namespace {

// The catalogue's answer for any name it cannot place.
const QString unknownType = QStringLiteral("application/octet-stream");

std::optional<UTType> lookUp(const std::string &extension) {
    if (extension.empty())
        return std::nullopt;
    // By the name alone: the file is on the phone, so there are no bytes to look at.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(
        QStringLiteral("x.") + Convert::toQString(extension), QMimeDatabase::MatchExtension);
    if (!mime.isValid() || mime.name() == unknownType)
        return std::nullopt;
    return UTType(mime);
}

} // namespace

std::optional<UTType> UTTypeCache::type(const std::string &extension) {
    static std::unordered_map<std::string, std::optional<UTType>> types;
    const auto found = types.find(extension);
    if (found != types.end())
        return found->second;
    return types.emplace(extension, lookUp(extension)).first->second;
}

} // namespace corvane
