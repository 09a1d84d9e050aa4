#include "app/foldersync/FolderSync.h"

#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"

namespace corvane {

namespace {

const QString settingKey = QStringLiteral("syncFolders");

// The stored phones, or none when any part of the store cannot be read.
std::optional<std::map<QString, FolderSync::Phone>> stored() {
    const std::optional<nlohmann::json> value = Defaults::shared().value(settingKey);
    if (!value || !value->is_object())
        return std::nullopt;
    std::map<QString, FolderSync::Phone> phones;
    for (const auto &[key, entry] : value->items()) {
        if (!entry.is_object())
            return std::nullopt;
        const auto name = entry.find("name");
        const auto folders = entry.find("folders");
        if (name == entry.end() || !name->is_string() || folders == entry.end() || !folders->is_array())
            return std::nullopt;
        FolderSync::Phone phone{name->get<QString>(), {}};
        for (const nlohmann::json &element : *folders) {
            std::optional<SyncFolder> folder = SyncFolder::fromJSON(element);
            if (!folder)
                return std::nullopt;
            phone.folders.push_back(std::move(*folder));
        }
        phones.emplace(Convert::toQString(key), std::move(phone));
    }
    return phones;
}

} // namespace

FolderSync::FolderSync(QObject *parent)
    : QObject(parent), phones_(stored().value_or(std::map<QString, Phone>{})) {}

std::vector<SyncFolder> FolderSync::folders(const QString &deviceKey) const {
    const auto found = phones_.find(deviceKey);
    return found == phones_.end() ? std::vector<SyncFolder>{} : found->second.folders;
}

bool FolderSync::isPlanning(const SyncFolder &folder) const { return tasks_.contains(folder.id); }

void FolderSync::deviceDisconnected(const QString &deviceKey) {
    for (const SyncFolder &folder : folders(deviceKey)) {
        const auto task = tasks_.find(folder.id);
        if (task == tasks_.end())
            continue;
        task->second->cancel();
        status_[folder.id] = {Status::Kind::failed, QStringLiteral("Phone disconnected")};
    }
}

void FolderSync::copyNow(const std::vector<SyncFolder> &, ConnectedDevice &, AppModelLink &) {}

void FolderSync::copied(const CopyPlan &, const QString &) {}

} // namespace corvane
