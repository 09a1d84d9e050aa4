#pragma once

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace corvane {

// A phone's saved photo backup choice. Every phone's is kept together under "photoBackup",
// by history key; a phone's entry stays after it is unplugged.
struct PhotoBackupSettings {
    QString storage;              // the shown name of the storage it was set up on
    std::vector<QString> sources; // the top-level phone folders backed up
    QString destination;          // the folder on this computer, a plain path
    bool onConnect = false;       // back up when the phone connects

    // Every phone's readable entry. An entry that lacks a member or holds one of another
    // type is none for its phone alone; a stored value that is no dictionary reads empty.
    static std::map<QString, PhotoBackupSettings> all();
    static std::optional<PhotoBackupSettings> saved(const QString &key);
    // Stores this as the phone's entry, keeping every other phone's as it is stored, an
    // unreadable one included.
    void save(const QString &key) const;

    bool operator==(const PhotoBackupSettings &) const = default;
};

} // namespace corvane
