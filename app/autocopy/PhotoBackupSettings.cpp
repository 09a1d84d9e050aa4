#include "app/autocopy/PhotoBackupSettings.h"

#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"

#include <nlohmann/json.hpp>

namespace corvane {

namespace {

const QString settingKey = QStringLiteral("photoBackup");

std::optional<PhotoBackupSettings> entryFrom(const nlohmann::json &entry) {
    if (!entry.is_object())
        return std::nullopt;
    const auto storage = entry.find("storage");
    const auto sources = entry.find("sources");
    const auto destination = entry.find("destination");
    const auto onConnect = entry.find("onConnect");
    if (storage == entry.end() || !storage->is_string() || sources == entry.end() || !sources->is_array() ||
        destination == entry.end() || !destination->is_string() || onConnect == entry.end() ||
        !onConnect->is_boolean())
        return std::nullopt;
    PhotoBackupSettings settings{
        storage->get<QString>(), {}, destination->get<QString>(), onConnect->get<bool>()};
    for (const nlohmann::json &source : *sources) {
        if (!source.is_string())
            return std::nullopt;
        settings.sources.push_back(source.get<QString>());
    }
    return settings;
}

} // namespace

std::map<QString, PhotoBackupSettings> PhotoBackupSettings::all() {
    const std::optional<nlohmann::json> value = Defaults::shared().value(settingKey);
    if (!value || !value->is_object())
        return {};
    std::map<QString, PhotoBackupSettings> phones;
    for (const auto &[key, entry] : value->items()) {
        std::optional<PhotoBackupSettings> settings = entryFrom(entry);
        if (!settings)
            return {};
        phones.emplace(Convert::toQString(key), std::move(*settings));
    }
    return phones;
}

std::optional<PhotoBackupSettings> PhotoBackupSettings::saved(const QString &key) {
    std::map<QString, PhotoBackupSettings> phones = all();
    const auto found = phones.find(key);
    if (found == phones.end())
        return std::nullopt;
    return std::move(found->second);
}

} // namespace corvane
