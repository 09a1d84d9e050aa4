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

// Folders share one icon under a key that no extension can be.
const std::string folderKey = "/folder";

QIcon lookUpIcon(bool folder, const std::string &extension) {
    const std::optional<UTType> type = folder ? std::nullopt : UTTypeCache::type(extension);
    const QString name = folder ? QStringLiteral("inode/directory") : type ? type->identifier() : unknownType;
    const QMimeType mime = QMimeDatabase().mimeTypeForName(name);
    for (const QString &iconName : {mime.iconName(), mime.genericIconName()}) {
        const QIcon themed = iconName.isEmpty() ? QIcon() : QIcon::fromTheme(iconName);
        if (!themed.isNull())
            return themed;
    }
    // The program's own icons, built into its interface.
    return QIcon(folder ? QStringLiteral(":/icons/folder.svg") : QStringLiteral(":/icons/doc.svg"));
}

} // namespace

std::optional<UTType> UTTypeCache::type(const std::string &extension) {
    static std::unordered_map<std::string, std::optional<UTType>> types;
    const auto found = types.find(extension);
    if (found != types.end())
        return found->second;
    return types.emplace(extension, lookUp(extension)).first->second;
}

QIcon UTTypeCache::icon(const mtpkit::MTPObject &object) {
    static std::unordered_map<std::string, QIcon> icons;
    const bool folder = object.isFolder();
    const std::string key = folder ? folderKey : object.fileExtension();
    const auto found = icons.find(key);
    if (found != icons.end())
        return found->second;
    return icons.emplace(key, lookUpIcon(folder, object.fileExtension())).first->second;
}

} // namespace corvane
