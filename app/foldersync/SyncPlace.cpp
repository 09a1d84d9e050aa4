#include "app/foldersync/SyncPlace.h"

#include "app/platform/Convert.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace corvane {

namespace {

namespace fs = std::filesystem;

// The folder with every link of the part that exists resolved; an unreadable or missing
// path (a drive that is away) is taken as written.
fs::path resolved(const fs::path &path) {
    std::error_code error;
    fs::path real = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : real;
}

bool startsWith(const QStringList &names, const QStringList &head) {
    if (head.size() > names.size())
        return false;
    for (qsizetype index = 0; index < head.size(); ++index)
        if (names[index] != head[index])
            return false;
    return true;
}

} // namespace

SyncPlace SyncPlace::destinationOf(const SyncFolder &folder, const QString &deviceKey) {
    return folder.direction == SyncFolder::Direction::toMac ? onComputer(folder.macPath)
                                                            : onPhone(deviceKey, folder.phonePath);
}

SyncPlace SyncPlace::sourceOf(const SyncFolder &folder, const QString &deviceKey) {
    return folder.direction == SyncFolder::Direction::toMac ? onPhone(deviceKey, folder.phonePath)
                                                            : onComputer(folder.macPath);
}

SyncPlace SyncPlace::onComputer(const QString &path) {
    SyncPlace place;
    place.names = Convert::fromPath(resolved(Convert::toPath(path))).split(u'/', Qt::SkipEmptyParts);
    return place;
}

SyncPlace SyncPlace::onPhone(const QString &deviceKey, const QString &path) {
    SyncPlace place;
    place.deviceKey = deviceKey;
    for (const QString &name : path.split(u'/', Qt::SkipEmptyParts))
        place.names.append(place.comparable(name));
    return place;
}

QString SyncPlace::comparable(const QString &name) const {
    return deviceKey.isEmpty() ? name : name.toCaseFolded();
}

bool SyncPlace::overlaps(const SyncPlace &other) const {
    return deviceKey == other.deviceKey && (startsWith(names, other.names) || startsWith(other.names, names));
}

std::optional<QString> SyncPlace::relativeIn(const SyncPlace &other, const QString &relative) const {
    const QStringList given = relative.split(u'/', Qt::SkipEmptyParts);
    QStringList file = names;
    for (const QString &name : given)
        file.append(comparable(name));
    if (deviceKey != other.deviceKey || file.size() <= other.names.size() || !startsWith(file, other.names))
        return std::nullopt;
    QStringList below = file.mid(other.names.size());
    // The names below this folder keep their own spelling.
    const qsizetype own = std::min(below.size(), given.size());
    for (qsizetype index = 0; index < own; ++index)
        below[below.size() - own + index] = given[given.size() - own + index];
    return below.join(u'/');
}

QString SyncPlace::fileKey(const QString &relative) const {
    QStringList file = names;
    for (const QString &name : relative.split(u'/', Qt::SkipEmptyParts))
        file.append(comparable(name));
    return deviceKey + u'\n' + file.join(u'/');
}

} // namespace corvane
