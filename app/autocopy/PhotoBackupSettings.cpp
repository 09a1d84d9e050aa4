/*
 * Converts a phone's photo backup choice to and from a JSON object kept in one shared
 * PhoneKeyedSetting. Reading relies on isEntry, given to that setting as its test, before
 * settingsOf builds the struct; writing goes through entryOf. The member names and types in these
 * three functions must change together, or saved choices stop being readable.
 */
#include "app/autocopy/PhotoBackupSettings.h"

#include "app/platform/Convert.h"
#include "app/platform/PhoneKeyedSetting.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace corvane {

namespace {

using nlohmann::json;

bool isMember(const json &entry, const char *name, json::value_t type) {
    const auto found = entry.find(name);
    return found != entry.end() && found->type() == type;
}

// The order matters: at("sources") throws on a missing member, so the checks before it must pass
// first. An empty list passes, as a choice with no folder enabled is valid.
bool isEntry(const json &entry) {
    return entry.is_object() && isMember(entry, "storage", json::value_t::string) &&
           isMember(entry, "sources", json::value_t::array) &&
           isMember(entry, "destination", json::value_t::string) &&
           isMember(entry, "onConnect", json::value_t::boolean) &&
           std::ranges::all_of(entry.at("sources"), [](const json &source) { return source.is_string(); });
}

const PhoneKeyedSetting &setting() {
    static const PhoneKeyedSetting stored(QStringLiteral("photoBackup"), isEntry);
    return stored;
}

// Does no checks of its own: at() and get() throw on an entry isEntry would refuse.
PhotoBackupSettings settingsOf(const json &entry) {
    // Filled by position, in the header's field order; swapping the two strings would still
    // compile.
    PhotoBackupSettings settings{entry.at("storage").get<QString>(),
                                 {},
                                 entry.at("destination").get<QString>(),
                                 entry.at("onConnect").get<bool>()};
    for (const json &source : entry.at("sources"))
        settings.sources.push_back(source.get<QString>());
    return settings;
}

json entryOf(const PhotoBackupSettings &settings) {
    // Starts as an array, not a default null: with no sources it is stored as [], which isEntry
    // accepts, while null would fail its array check.
    json sources = json::array();
    for (const QString &source : settings.sources)
        sources.push_back(Convert::toStdString(source));
    return {{"storage", Convert::toStdString(settings.storage)},
            {"sources", std::move(sources)},
            {"destination", Convert::toStdString(settings.destination)},
            {"onConnect", settings.onConnect}};
}

} // namespace

std::map<QString, PhotoBackupSettings> PhotoBackupSettings::all() {
    std::map<QString, PhotoBackupSettings> phones;
    for (const auto &[key, entry] : setting().entries())
        phones.emplace(key, settingsOf(entry));
    return phones;
}

std::optional<PhotoBackupSettings> PhotoBackupSettings::saved(const QString &key) {
    const std::optional<json> entry = setting().entry(key);
    if (!entry)
        return std::nullopt;
    return settingsOf(*entry);
}

void PhotoBackupSettings::save(const QString &key) const { setting().setEntry(key, entryOf(*this)); }

} // namespace corvane
