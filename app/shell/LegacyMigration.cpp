#include "app/shell/LegacyMigration.h"

#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/platform/Folders.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace corvane::LegacyMigration {

namespace {

// The earlier product's folder name, in its settings and its data alike.
constexpr const char *oldFolder = CORVANE_LEGACY_FOLDER;

bool isPresent(const std::filesystem::path &path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

bool isFolder(const std::filesystem::path &path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// A setting made in this program wins over the earlier product's.
void copySettings(const std::filesystem::path &oldSettings) {
    const std::optional<nlohmann::json> old = Defaults::read(oldSettings);
    if (!old)
        return;
    Defaults &defaults = Defaults::shared();
    for (const QString &key : keys()) {
        if (defaults.value(key))
            continue;
        const auto found = old->find(Convert::toStdString(key));
        if (found != old->end() && !found->is_null())
            defaults.set(key, *found);
    }
}

// Nothing is merged or overwritten: the move happens only while the target is absent,
// and the rename itself refuses a target that appeared in the meantime. The earlier
// product's folder goes only when the history was all it held.
void moveHistory(const Places &places) {
    if (!isFolder(places.oldHistory) || isPresent(places.history))
        return;
    std::error_code ignored;
    std::filesystem::create_directories(places.history.parent_path(), ignored);
    ::renameat2(AT_FDCWD, places.oldHistory.c_str(), AT_FDCWD, places.history.c_str(), RENAME_NOREPLACE);
    ::rmdir(places.oldHistory.parent_path().c_str());
}

} // namespace

QStringList keys() {
    return {"downloadFolder",
            "askDownloadLocation",
            "showHiddenFiles",
            "syncDestination",
            "viewMode",
            "theme",
            "rememberTransferHistory",
            "resumeTransfers",
            "rememberBrowserLocation",
            "browserLocations",
            "settingsTab"};
}

Places standardPlaces() {
    return Places{Folders::configuration() / oldFolder / "Defaults.json",
                  Folders::applicationSupport() / oldFolder / "Transfer History",
                  Folders::applicationSupport() / "Corvane" / "Transfer History"};
}

void run(const Places &places) {
    Defaults &defaults = Defaults::shared();
    if (defaults.boolean(migratedKey).value_or(false))
        return;
    // Set first, so that a migration cut short is never attempted again.
    defaults.set(migratedKey, true);
    copySettings(places.oldSettings);
    moveHistory(places);
}

} // namespace corvane::LegacyMigration
