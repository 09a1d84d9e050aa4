#pragma once

#include <QString>

#include "MTPKit/codec/Date.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace corvane {

// An app whose phone folders the app backup copies to this computer and Restore Apps
// copies back, with the texts that guide a person through restoring it. The table of them
// is fixed; their ids are kept in the settings and never change.
struct BackupApp {
    struct Folder {
        // Where the folder lies below a storage's top level, tried in order; the first
        // is where a restore puts it back.
        std::vector<QString> phonePaths;
        // The name of its copy inside the app's folder on this computer.
        QString macName;
        // Subfolders whose old files may be cleared once copied; "" is the whole folder.
        std::vector<QString> freeable;

        bool operator==(const Folder &) const = default;
    };

    QString id;
    QString name; // also the app's folder inside a backup folder
    QString symbol;
    std::vector<Folder> folders; // the first holds the chat backups
    QString copies;              // what a backup of it copies
    std::vector<QString> before; // steps on the new phone before copying back
    std::vector<QString> after;  // steps on the new phone after copying back
    QString restoreSummary;
    // The app's chat backups inside the copy of its first folder: a subfolder, or "" for
    // the folder itself; none for an app that makes no chat backups.
    std::optional<QString> chatBackups;
    std::optional<QString> backUpNow; // how to make a fresh chat backup in the app

    bool operator==(const BackupApp &) const = default;

    // WhatsApp, WhatsApp Business, Signal, Telegram and the recordings, in this order.
    static const std::vector<BackupApp> &all();

    // Whether `file` is an incremental chat database older than the full database beside
    // it: its name is "msgstore-increment-N.db.cryptM", and the first
    // "msgstore.db.cryptM" of its folder's listing was changed later than it. Links are
    // not followed; anything unreadable gives false.
    static bool isLeftOver(const std::filesystem::path &file);

    // When the newest of this app's chat backups inside the backup folder `backup` was
    // changed: the regular files anywhere below backup/name/macName of the first folder
    // (and its chat-backup subfolder), hidden ones included. None for an app without chat
    // backups, or when there is no such file. Links are never followed.
    std::optional<mtpkit::Date> chatBackupDate(const std::filesystem::path &backup) const;
};

} // namespace corvane
