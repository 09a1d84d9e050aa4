/*
 * Reduces a folder to a list of names from the root down, plus the key of the phone it is on, so
 * that folders compare name by name. The two factories choose a side by the pair's direction;
 * onComputer() resolves links and onPhone() folds case. Paths below a folder pass through the same
 * comparable form before they are joined to its names, which lets two places be tested for overlap
 * or for holding the same file.
 */
#include "app/foldersync/SyncPlace.h"

#include "app/platform/Convert.h"

#include <filesystem>
#include <system_error>

namespace corvane {

namespace {

namespace fs = std::filesystem;

// The folder with every link of the part that exists resolved; an unreadable or missing
// path (a drive that is away) is taken as written.
fs::path resolved(const fs::path &path) {
    // The error_code overload reports a failure instead of throwing; the fallback then tidies "."
    // and ".." by text alone, without touching the disk.
    std::error_code error;
    fs::path real = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : real;
}

// Compares whole names, not characters: "Pictures" is no head of "PicturesOld". An empty head fits
// every list, so a root overlaps everything on its side.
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
    // Skipping empty parts drops leading, doubled and trailing slashes: "/home/ann/" and
    // "/home/ann" both become home, ann.
    place.names = Convert::fromPath(resolved(Convert::toPath(path))).split(u'/', Qt::SkipEmptyParts);
    return place;
}

SyncPlace SyncPlace::onPhone(const QString &deviceKey, const QString &path) {
    SyncPlace place;
    // Has to be set before the loop: comparable() folds case only when the place has a device key.
    place.deviceKey = deviceKey;
    for (const QString &name : path.split(u'/', Qt::SkipEmptyParts))
        place.names.append(place.comparable(name));
    return place;
}

QString SyncPlace::comparable(const QString &name) const {
    return deviceKey.isEmpty() ? name : name.toCaseFolded();
}

bool SyncPlace::overlaps(const SyncPlace &other) const {
    // Either list may be the shorter one, so both orders are tried; equal lists pass the first.
    // Folders on different phones, or on a phone and the computer, never overlap.
    return deviceKey == other.deviceKey && (startsWith(names, other.names) || startsWith(other.names, names));
}

std::optional<QString> SyncPlace::relativeIn(const SyncPlace &other, const QString &relative) const {
    // On a phone, "Live/A.mp3" below Phone/Music becomes phone, music, live, a.mp3; seen from
    // Phone that gives "music/live/a.mp3". A path that ends at the other folder itself is refused,
    // as nothing would be left below it.
    const QStringList file = names + comparableNames(relative);
    if (deviceKey != other.deviceKey || file.size() <= other.names.size() || !startsWith(file, other.names))
        return std::nullopt;
    return file.mid(other.names.size()).join(u'/');
}

QString SyncPlace::comparablePath(const QString &relative) const {
    return comparableNames(relative).join(u'/');
}

QString SyncPlace::fileKey(const QString &relative) const {
    // The device key leads, so the same path on two phones gives two different keys.
    return deviceKey + u'\n' + (names + comparableNames(relative)).join(u'/');
}

QStringList SyncPlace::comparableNames(const QString &relative) const {
    QStringList below;
    for (const QString &name : relative.split(u'/', Qt::SkipEmptyParts))
        below.append(comparable(name));
    return below;
}

} // namespace corvane
