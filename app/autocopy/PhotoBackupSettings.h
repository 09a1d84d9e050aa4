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

    // Every phone's; empty when nothing is stored, or when any entry lacks a member or
    // holds one of another type.
    static std::map<QString, PhotoBackupSettings> all();
    static std::optional<PhotoBackupSettings> saved(const QString &key);

    bool operator==(const PhotoBackupSettings &) const = default;
};

} // namespace corvane
