#include "app/platform/RememberedFolders.h"

#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/platform/Paths.h"
#include "app/platform/PhoneKeyedSetting.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

// Paths are kept as text the settings file can hold (UTF-8).
QString keyOf(const fs::path &folder) {
    std::error_code error;
    return Convert::fromPath(fs::absolute(folder, error).lexically_normal());
}

nlohmann::json toJSON(const FolderVolume &volume) {
    nlohmann::json entry{{"device", volume.device},
                         {"mountPoint", Convert::fromPath(volume.mountPoint).toStdString()}};
    if (volume.uuid)
        entry["uuid"] = *volume.uuid;
    if (volume.fileSystemID)
        entry["fileSystemID"] = *volume.fileSystemID;
    return entry;
}

// An entry of another form reads as none, as if the folder had never been learnt. Entries
// kept before the kernel's identity of a file system was kept have no "fileSystemID": they
// are known as before (UUID, else device number and mount point) until chosen anew.
std::optional<FolderVolume> fromJSON(const nlohmann::json &entry) {
    if (!entry.is_object())
        return std::nullopt;
    const auto device = entry.find("device");
    const auto mountPoint = entry.find("mountPoint");
    const auto uuid = entry.find("uuid");
    const auto fileSystemID = entry.find("fileSystemID");
    if (device == entry.end() || !device->is_number_unsigned() || mountPoint == entry.end() ||
        !mountPoint->is_string() || (uuid != entry.end() && !uuid->is_string()) ||
        (fileSystemID != entry.end() && !fileSystemID->is_number_unsigned()))
        return std::nullopt;
    FolderVolume volume;
    volume.device = device->get<std::uint64_t>();
    volume.mountPoint = Convert::toPath(QString::fromStdString(mountPoint->get<std::string>()));
    if (uuid != entry.end())
        volume.uuid = uuid->get<std::string>();
    if (fileSystemID != entry.end())
        volume.fileSystemID = fileSystemID->get<std::uint64_t>();
    return volume;
}

bool isEntry(const nlohmann::json &entry) { return fromJSON(entry).has_value(); }

// One entry per folder, by path: each save keeps every other folder's entry as stored.
const PhoneKeyedSetting folders(RememberedFolders::settingKey, isEntry);

// Tests of the checks alone run without settings: nothing is kept then.
bool hasSettings() { return Installed<Defaults>::get() != nullptr; }

void remember(const fs::path &folder, const std::optional<FolderVolume> &volume) {
    folders.setEntry(keyOf(folder), volume ? std::optional(toJSON(*volume)) : std::nullopt);
}

void learn(const fs::path &folder, const VolumeRoots &roots) {
    remember(folder, FolderVolume::absentMountPoint(folder, std::nullopt, roots)
                         ? std::nullopt
                         : FolderVolume::of(folder, roots));
}

} // namespace

namespace RememberedFolders {

void chosen(const fs::path &folder, const VolumeRoots &roots) {
    if (!hasSettings())
        return;
    if (const std::optional<FolderVolume> away = awayDisk(folder, roots))
        remember(folder, away);
    else
        learn(folder, roots);
}

std::optional<FolderVolume> awayDisk(const fs::path &folder, const VolumeRoots &roots) {
    if (!hasSettings())
        return std::nullopt;
    std::optional<FolderVolume> deepest;
    for (const auto &[key, entry] : folders.entries()) {
        std::optional<FolderVolume> volume = fromJSON(entry);
        if (volume &&
            (!deepest || volume->mountPoint.native().size() > deepest->mountPoint.native().size()) &&
            volume->isAwayFrom(folder, roots))
            deepest = std::move(volume);
    }
    return deepest;
}

void writing(const fs::path &folder, const VolumeRoots &roots) {
    if (hasSettings() && !of(folder))
        learn(folder, roots);
}

std::optional<FolderVolume> of(const fs::path &folder) {
    if (!hasSettings())
        return std::nullopt;
    const fs::path wanted = Convert::toPath(keyOf(folder));
    std::optional<FolderVolume> nearest;
    qsizetype nearestLength = 0;
    for (const auto &[key, entry] : folders.entries()) {
        if (!Paths::below(wanted, Convert::toPath(key)) || (nearest && key.size() <= nearestLength))
            continue;
        nearest = fromJSON(entry);
        nearestLength = key.size();
    }
    return nearest;
}

std::optional<fs::path> absentMountPoint(const fs::path &folder, const VolumeRoots &roots) {
    return FolderVolume::absentMountPoint(folder, of(folder), roots);
}

} // namespace RememberedFolders

} // namespace corvane
