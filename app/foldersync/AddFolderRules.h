#pragma once

#include <QString>

#include "app/foldersync/FolderSync.h"
#include "app/foldersync/SyncFolder.h"

#include "MTPKit/codec/MTPObject.h"

#include <optional>
#include <vector>

namespace corvane {

// The rules of the add-folder sheet and its phone folder picker, apart from their widgets.
namespace AddFolderRules {

// Whether a stored pair already copies these two folders the same way (the other way
// round is another pair).
bool duplicate(const std::vector<SyncFolder> &stored, SyncFolder::Direction direction,
               const QString &phonePath, const QString &macPath);
// Why the phone with `deviceKey` cannot have this new pair, if it cannot: it is stored
// already, or a stored pair going the same way copies into its folder, into one inside it
// or into one around it, even through a link, where each would take over and replace the
// other's copies. Every phone's pairs count for a folder of this computer.
std::optional<QString> refusal(const FolderSync::Phones &stored, const QString &deviceKey,
                               SyncFolder::Direction direction, const QString &phonePath,
                               const QString &macPath);
// The phone path of the folder the picker shows: the storage's name, then the names of
// the folders opened from its root down.
QString path(const QString &storageName, const std::vector<mtpkit::MTPObject> &trail);
// The folders of a listing the picker offers, in the file lists' order (numbers by value,
// case ignored, the listing's order kept for names that compare equal); hidden ones only
// when `showHidden`.
std::vector<mtpkit::MTPObject> folders(std::vector<mtpkit::MTPObject> listing, bool showHidden);

} // namespace AddFolderRules

} // namespace corvane
