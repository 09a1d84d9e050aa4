/*
 * Keeps each phone's backup choice as one JSON object under its history key. Entries are tested
 * with isEntry before settingsOf turns them into a struct, so the conversion takes members without
 * checking them again. Saving lays the struct's members over the stored entry.
 * foldersOfOtherPhones reads the shared defaults directly instead, because one usable member is
 * enough for it.
 */
#include "app/appbackup/AppBackupSettings.h"

#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/platform/PhoneKeyedSetting.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace corvane {

namespace {

using nlohmann::json;

// The type has to match exactly: an "onConnect" stored as the number 1 is not a boolean and fails.
bool isMember(const json &entry, const char *key, json::value_t type) {
    const auto found = entry.find(key);
    return found != entry.end() && found->type() == type;
}

bool isEntry(const json &entry) {
    if (!entry.is_object() || !isMember(entry, "storage", json::value_t::string) ||
        !isMember(entry, "apps", json::value_t::array) ||
        !isMember(entry, "destination", json::value_t::string) ||
        !isMember(entry, "onConnect", json::value_t::boolean) ||
        !isMember(entry, "phoneName", json::value_t::string))
        return false;
    const json &apps = entry["apps"];
    return std::all_of(apps.begin(), apps.end(), [](const json &id) { return id.is_string(); });
}

const QString settingKey = QStringLiteral("appBackup");

const PhoneKeyedSetting &setting() {
    static const PhoneKeyedSetting appBackup(settingKey, isEntry);
    return appBackup;
}

// `entry` must have passed isEntry: operator[] on a const json is undefined for an absent key, and
// get throws on a value of another type.
AppBackupSettings settingsOf(const json &entry) {
    AppBackupSettings settings;
    settings.storage = entry["storage"].get<QString>();
    for (const json &id : entry["apps"])
        settings.apps.push_back(id.get<QString>());
    const std::filesystem::path destination = Convert::toPath(entry["destination"].get<QString>());
    // A relative path would change its meaning with the working directory, so it leaves the
    // destination unset.
    if (destination.is_absolute())
        settings.destination = destination;
    settings.onConnect = entry["onConnect"].get<bool>();
    settings.phoneName = entry["phoneName"].get<QString>();
    return settings;
}

} // namespace

std::map<QString, AppBackupSettings> AppBackupSettings::all() {
    std::map<QString, AppBackupSettings> phones;
    for (const auto &[key, entry] : setting().entries())
        phones.emplace(key, settingsOf(entry));
    return phones;
}

std::optional<AppBackupSettings> AppBackupSettings::saved(const QString &historyKey) {
    const std::optional<json> entry = setting().entry(historyKey);
    if (!entry)
        return std::nullopt;
    return settingsOf(*entry);
}

void AppBackupSettings::save(const QString &historyKey) const {
    json entry = setting().entry(historyKey).value_or(json::object());
    entry["storage"] = storage;
    entry["apps"] = apps;
    // Written as a string even when there is no folder, since isEntry rejects an entry whose
    // destination is absent or null.
    entry["destination"] = destination ? Convert::fromPath(*destination) : QString();
    entry["onConnect"] = onConnect;
    entry["phoneName"] = phoneName;
    setting().setEntry(historyKey, std::move(entry));
}

std::vector<std::filesystem::path> AppBackupSettings::foldersOfOtherPhones(const QString &historyKey) {
    std::vector<std::filesystem::path> folders;
    const std::optional<json> stored = Defaults::shared().value(settingKey);
    if (!stored || !stored->is_object())
        return folders;
    const std::string own = Convert::toStdString(historyKey);
    for (auto entry = stored->begin(); entry != stored->end(); ++entry)
        if (entry.key() != own && entry->is_object() &&
            isMember(*entry, "destination", json::value_t::string))
            folders.push_back(Convert::toPath((*entry)["destination"].get<QString>()));
    return folders;
}

} // namespace corvane
