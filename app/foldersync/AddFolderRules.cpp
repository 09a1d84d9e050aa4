/*
 * Decides whether a new folder pair may be stored, and prepares the path and the folder list that
 * the picker shows. The refusal looks for the same pair on the same phone first, then compares
 * destinations across all phones. The stored pairs are only read here.
 */
#include "app/foldersync/AddFolderRules.h"

#include "app/foldersync/SyncPlace.h"

#include "app/browser/NameCollator.h"
#include "app/platform/Convert.h"

#include <algorithm>

namespace corvane::AddFolderRules {

bool duplicate(const std::vector<SyncFolder> &stored, SyncFolder::Direction direction,
               const QString &phonePath, const QString &macPath) {
    // Paths are compared character by character, so another spelling of the same folder does not
    // match here and is left to the overlap check in refusal().
    return std::ranges::any_of(stored, [&](const SyncFolder &folder) {
        return folder.direction == direction && folder.phonePath == phonePath && folder.macPath == macPath;
    });
}

std::optional<QString> refusal(const FolderSync::Phones &stored, const QString &deviceKey,
                               SyncFolder::Direction direction, const QString &phonePath,
                               const QString &macPath) {
    // A phone without stored pairs passes this step but still goes through the overlap check,
    // which covers the other phones.
    const auto phone = stored.find(deviceKey);
    if (phone != stored.end() && duplicate(phone->second.folders, direction, phonePath, macPath))
        return QStringLiteral("This folder is already set up.");
    // Never stored: it exists because destinationOf() takes a whole pair, so the id stays empty.
    const SyncFolder added{{}, phonePath, macPath, direction, false, std::nullopt};
    const SyncPlace destination = SyncPlace::destinationOf(added, deviceKey);
    for (const auto &[key, other] : stored)
        for (const SyncFolder &folder : other.folders)
            if (folder.direction == direction && destination.overlaps(SyncPlace::destinationOf(folder, key)))
                return QStringLiteral("Another pair already copies into this folder, or into a folder inside "
                                      "or around it.");
    return std::nullopt;
}

QString path(const QString &storageName, const std::vector<mtpkit::MTPObject> &trail) {
    // An empty trail gives the storage's name alone; "Internal" with DCIM and Camera gives
    // "Internal/DCIM/Camera".
    QString joined = storageName;
    for (const mtpkit::MTPObject &folder : trail)
        joined += u'/' + Convert::toQString(folder.name);
    return joined;
}

std::vector<mtpkit::MTPObject> folders(std::vector<mtpkit::MTPObject> listing, bool showHidden) {
    // Hidden means a name that begins with a dot. The listing came by value, so the caller's own
    // list keeps its files.
    std::erase_if(listing, [showHidden](const mtpkit::MTPObject &object) {
        return !object.isFolder() || (!showHidden && object.name.starts_with('.'));
    });
    const QCollator &collator = nameCollator();
    std::ranges::stable_sort(listing, [&collator](const mtpkit::MTPObject &a, const mtpkit::MTPObject &b) {
        return collator.compare(Convert::toQString(a.name), Convert::toQString(b.name)) < 0;
    });
    return listing;
}

} // namespace corvane::AddFolderRules
