#pragma once

#include <QString>

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

namespace corvane {

// A phone's saved Back Up Apps choice. Every phone's is kept together under "appBackup",
// by history key, and stays after the phone is unplugged; Restore Apps offers every saved
// destination as a backup.
struct AppBackupSettings {
    QString storage;           // the shown name of the storage backed up
    std::vector<QString> apps; // the ids of the chosen apps, unknown ones kept as they are
    // The backup folder; none when what is stored is not an absolute path.
    std::optional<std::filesystem::path> destination;
    bool onConnect = false; // back up when the phone connects
    QString phoneName;      // the phone's shown name when this was saved

    bool operator==(const AppBackupSettings &) const = default;

    // Every phone's that can be read. An entry that lacks a member or holds one of another
    // type is none for its phone alone; the others still read.
    static std::map<QString, AppBackupSettings> all();
    static std::optional<AppBackupSettings> saved(const QString &historyKey);
    // Stores this as the phone's choice. Every other phone's entry is written back as it
    // was, unreadable ones included, and members this version does not know stay.
    void save(const QString &historyKey) const;
    // The backup folders the other phones' entries name, unreadable entries included: a
    // folder one of them may still back up into is never another phone's default.
    static std::vector<std::filesystem::path> foldersOfOtherPhones(const QString &historyKey);
};

} // namespace corvane
