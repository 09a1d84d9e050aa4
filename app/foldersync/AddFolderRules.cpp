#include "app/foldersync/AddFolderRules.h"

#include "app/browser/NameCollator.h"
#include "app/platform/Convert.h"

#include <algorithm>

namespace corvane::AddFolderRules {

bool duplicate(const std::vector<SyncFolder> &stored, SyncFolder::Direction direction,
               const QString &phonePath, const QString &macPath) {
    return std::ranges::any_of(stored, [&](const SyncFolder &folder) {
        return folder.direction == direction && folder.phonePath == phonePath && folder.macPath == macPath;
    });
}

QString path(const QString &storageName, const std::vector<mtpkit::MTPObject> &trail) {
    QString joined = storageName;
    for (const mtpkit::MTPObject &folder : trail)
        joined += u'/' + Convert::toQString(folder.name);
    return joined;
}

std::vector<mtpkit::MTPObject> folders(std::vector<mtpkit::MTPObject> listing, bool showHidden) {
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
