#include "app/phones/Prefs.h"

#include <QDir>

#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/platform/Folders.h"

#include <algorithm>

namespace corvane {

namespace {

using nlohmann::json;
using EntryTest = bool (*)(const json &);

const QString downloadFolderKey = QStringLiteral("downloadFolder");
const QString resumeTransfersKey = QStringLiteral("resumeTransfers");
const QString openWhenReadyKey = QStringLiteral("openWhenReady");
const QString browserLocationsKey = QStringLiteral("browserLocations");
const QString phoneNicknamesKey = QStringLiteral("phoneNicknames");

// A switch the user never touched counts as on.
bool flag(const QString &key) { return Defaults::shared().boolean(key).value_or(true); }

bool isText(const json &entry) { return entry.is_string(); }

bool isTextList(const json &entry) {
    return entry.is_array() && std::all_of(entry.begin(), entry.end(), isText);
}

// The dictionary stored under `key`, only when every entry passes `isEntry`: one entry of
// another type makes the whole dictionary unreadable.
std::optional<json> dictionary(const QString &key, EntryTest isEntry) {
    std::optional<json> stored = Defaults::shared().value(key);
    if (!stored || !stored->is_object())
        return std::nullopt;
    for (const json &entry : *stored)
        if (!isEntry(entry))
            return std::nullopt;
    return stored;
}

template <class Value>
std::optional<Value> entry(const QString &key, EntryTest isEntry, const QString &historyKey) {
    const std::optional<json> stored = dictionary(key, isEntry);
    if (!stored)
        return std::nullopt;
    const auto found = stored->find(Convert::toStdString(historyKey));
    if (found == stored->end())
        return std::nullopt;
    return found->get<Value>();
}

// Writes the whole dictionary back; an unreadable one is replaced by one holding only
// this entry. An empty `value` removes the entry.
void setEntry(const QString &key, EntryTest isEntry, const QString &historyKey, std::optional<json> value) {
    json stored = dictionary(key, isEntry).value_or(json::object());
    if (value)
        stored[Convert::toStdString(historyKey)] = std::move(*value);
    else
        stored.erase(Convert::toStdString(historyKey));
    Defaults::shared().set(key, std::move(stored));
}

} // namespace

std::filesystem::path Prefs::downloadFolderURL() {
    const QString chosen = Defaults::shared().string(downloadFolderKey).value_or(QString());
    if (!chosen.isEmpty())
        return Convert::toPath(chosen);
    const std::filesystem::path downloads = Folders::downloads();
    return downloads.empty() ? Convert::toPath(QDir::homePath()) : downloads;
}

bool Prefs::resumesTransfers() { return flag(resumeTransfersKey); }

bool Prefs::opensWhenReady() { return flag(openWhenReadyKey); }

std::optional<std::vector<QString>> Prefs::browserLocation(const QString &historyKey) {
    return entry<std::vector<QString>>(browserLocationsKey, isTextList, historyKey);
}

void Prefs::setBrowserLocation(const std::vector<QString> &location, const QString &historyKey) {
    setEntry(browserLocationsKey, isTextList, historyKey, json(location));
}

std::optional<QString> Prefs::nickname(const QString &historyKey) {
    return entry<QString>(phoneNicknamesKey, isText, historyKey);
}

std::vector<QString> Prefs::nicknames() {
    std::vector<QString> names;
    if (const std::optional<json> stored = dictionary(phoneNicknamesKey, isText))
        for (const json &name : *stored)
            names.push_back(name.get<QString>());
    return names;
}

void Prefs::setNickname(const std::optional<QString> &nickname, const QString &historyKey) {
    setEntry(phoneNicknamesKey, isText, historyKey, nickname ? std::optional<json>(*nickname) : std::nullopt);
}

} // namespace corvane
