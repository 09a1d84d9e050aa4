/*
 * Works out base folders from environment variables and Qt's standard locations, and makes the one
 * private folder for temporary files. The path functions only compute a path; temporary() alone
 * also creates its folder, through makePrivateFolder(), and checks it again on each call.
 */
#include "app/platform/Folders.h"

#include "app/platform/Convert.h"

#include <QStandardPaths>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace corvane::Folders {

namespace {

std::filesystem::path absoluteFromEnvironment(const char *name) {
    const char *value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return {};
    std::filesystem::path path(value);
    // A relative value comes back as an empty path, the same answer as an unset variable, so
    // callers test only for empty.
    return path.is_absolute() ? path : std::filesystem::path();
}

std::filesystem::path home() {
    std::filesystem::path path = absoluteFromEnvironment("HOME");
    // "/" keeps the results absolute when HOME is unusable: configuration() then gives "/.config".
    return path.empty() ? std::filesystem::path("/") : path;
}

std::filesystem::path xdg(const char *name, const char *fallbackUnderHome) {
    std::filesystem::path path = absoluteFromEnvironment(name);
    return path.empty() ? home() / fallbackUnderHome : path;
}

std::filesystem::path standard(QStandardPaths::StandardLocation location) {
    return Convert::toPath(QStandardPaths::writableLocation(location));
}

} // namespace

std::filesystem::path applicationSupport() { return xdg("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path configuration() { return xdg("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path caches() { return xdg("XDG_CACHE_HOME", ".cache") / "Corvane"; }

std::filesystem::path documents() { return standard(QStandardPaths::DocumentsLocation); }

std::filesystem::path pictures() { return standard(QStandardPaths::PicturesLocation); }

std::filesystem::path downloads() { return standard(QStandardPaths::DownloadLocation); }

void makePrivateFolder(const std::filesystem::path &folder) {
    // Making first and checking afterwards leaves no gap between a test and the mkdir; a name
    // already taken is judged below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), "mkdir " + folder.native());
    struct stat facts {};
    // lstat looks at a link itself, so a link to a folder fails the S_ISDIR test.
    if (::lstat(folder.c_str(), &facts) != 0)
        throw std::system_error(errno, std::generic_category(), "lstat " + folder.native());
    if (!S_ISDIR(facts.st_mode) || facts.st_uid != ::getuid())
        throw std::system_error(EACCES, std::generic_category(), folder.native() + " is not our own folder");
    // Mode 0755 leaves 0055 under the mask and is narrowed; 0700 leaves 0 and skips the chmod.
    if ((facts.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        throw std::system_error(errno, std::generic_category(), "chmod " + folder.native());
}

std::filesystem::path temporary() {
    const std::filesystem::path runtime = absoluteFromEnvironment("XDG_RUNTIME_DIR");
    // /tmp is shared by all users, so the uid keeps their folders apart.
    const std::filesystem::path folder =
        runtime.empty() ? std::filesystem::path("/tmp") / ("Corvane-" + std::to_string(::getuid()))
                        : runtime / "Corvane";
    makePrivateFolder(folder);
    return folder;
}

} // namespace corvane::Folders
