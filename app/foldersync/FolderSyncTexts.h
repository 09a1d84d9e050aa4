#pragma once

#include <QString>

#include "app/foldersync/FolderSync.h"

#include "MTPKit/codec/Date.h"

#include <optional>

namespace corvane {

// What the Auto Folder Copy settings say about a pair, apart from their widgets.
namespace FolderSyncTexts {

// The counts of a pair's last start: "Up to date", or "3 new or changed files (…) sent to
// Transfers", with the clashes after ". ".
QString summary(const FolderSync::Summary &summary);
// The pair's status line: its planning, its last result, else when it was last copied.
QString status(const std::optional<FolderSync::Status> &status, const std::optional<mtpkit::Date> &lastSynced,
               mtpkit::Date now);
// "Phone → Computer" or "Computer → Phone".
QString direction(SyncFolder::Direction direction);
// Where the pair copies from and to, Mac folders written from "~".
QString source(const SyncFolder &folder, const QString &home);
QString destination(const SyncFolder &folder, const QString &home);

} // namespace FolderSyncTexts

} // namespace corvane
