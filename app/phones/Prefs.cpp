/*
 * Reads and writes single settings through the shared Defaults, and the settings kept per phone
 * through two PhoneKeyedSetting dictionaries. The checks isText and isTextList tell those
 * dictionaries which JSON shape an entry must have, and the getters convert entries to Qt types on
 * the strength of that.
 */
#include "app/phones/Prefs.h"

#include <QDir>

#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/platform/Folders.h"
#include "app/platform/PhoneKeyedSetting.h"
#include "app/platform/RememberedFolders.h"

#include <algorithm>

namespace corvane {

namespace {

using nlohmann::json;

// These strings are what the settings are stored under, so a renamed key makes a saved value read
// as missing. They also have to stay above the two dictionaries below, since objects in one source
// file are initialized from top to bottom.
const QString downloadFolderKey = QStringLiteral("downloadFolder");
const QString resumeTransfersKey = QStringLiteral("resumeTransfers");
const QString openWhenReadyKey = QStringLiteral("openWhenReady");
const QString browserLocationsKey = QStringLiteral("browserLocations");
const QString phoneNicknamesKey = QStringLiteral("phoneNicknames");

// A switch the user never touched counts as on.
bool flag(const QString &key) { return Defaults::shared().boolean(key).value_or(true); }

bool isText(const json &entry) { return entry.is_string(); }

bool isTextList(const json &entry) {
    // An empty array passes too, as all_of holds when there is nothing to test.
    return entry.is_array() && std::all_of(entry.begin(), entry.end(), isText);
}

// These keys keep their older rule: one entry of another type makes the whole dictionary
// unreadable.
const PhoneKeyedSetting browserLocations(browserLocationsKey, isTextList,
                                         PhoneKeyedSetting::Reading::wholeOrNothing);
const PhoneKeyedSetting phoneNicknames(phoneNicknamesKey, isText, PhoneKeyedSetting::Reading::wholeOrNothing);

} // namespace

std::filesystem::path Prefs::downloadFolderURL() {
    if (std::optional<std::filesystem::path> chosen = chosenDownloadFolder())
        return *std::move(chosen);
    const std::filesystem::path downloads = Folders::downloads();
    // An empty path from Folders::downloads() stands for no such folder and leads to the home
    // folder.
    return downloads.empty() ? Convert::toPath(QDir::homePath()) : downloads;
}

std::optional<std::filesystem::path> Prefs::chosenDownloadFolder() {
    // A missing value and a stored empty string both end up empty here, and both count as no
    // choice.
    const QString chosen = Defaults::shared().string(downloadFolderKey).value_or(QString());
    return chosen.isEmpty() ? std::nullopt : std::optional(Convert::toPath(chosen));
}

void Prefs::setDownloadFolder(const std::filesystem::path &folder) {
    Defaults::shared().set(downloadFolderKey, Convert::fromPath(folder));
    RememberedFolders::chosen(folder);
}

bool Prefs::resumesTransfers() { return flag(resumeTransfersKey); }

bool Prefs::opensWhenReady() { return flag(openWhenReadyKey); }

std::optional<std::vector<QString>> Prefs::browserLocation(const QString &historyKey) {
    const std::optional<json> location = browserLocations.entry(historyKey);
    // The conversion throws on anything but an array of strings, so it relies on isTextList having
    // passed the entry.
    return location ? std::optional(location->get<std::vector<QString>>()) : std::nullopt;
}

void Prefs::setBrowserLocation(const std::vector<QString> &location, const QString &historyKey) {
    browserLocations.setEntry(historyKey, json(location));
}

std::optional<QString> Prefs::nickname(const QString &historyKey) {
    const std::optional<json> nickname = phoneNicknames.entry(historyKey);
    return nickname ? std::optional(nickname->get<QString>()) : std::nullopt;
}

std::vector<QString> Prefs::nicknames() {
    std::vector<QString> names;
    for (const auto &[historyKey, name] : phoneNicknames.entries())
        names.push_back(name.get<QString>());
    return names;
}

void Prefs::setNickname(const std::optional<QString> &nickname, const QString &historyKey) {
    // An empty optional is handed on as it is, which is how the entry gets removed.
    phoneNicknames.setEntry(historyKey, nickname ? std::optional<json>(*nickname) : std::nullopt);
}

} // namespace corvane
