#include "app/services/AppFolder.h"

#include "app/platform/AppInfo.h"
#include "app/platform/MountTable.h"

#include <QRandomGenerator>

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <system_error>

namespace corvane::AppFolder {

namespace {

namespace fs = std::filesystem;

const std::string newPrefix = ".Corvane.new-";
const std::string oldPrefix = ".Corvane.old-";

[[noreturn]] void throwErrno(const char *what) {
    throw std::system_error(errno, std::generic_category(), what);
}

bool isWithin(const fs::path &path, const fs::path &folder) {
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

void syncPath(const fs::path &path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throwErrno("open");
    const int synced = ::fsync(fd);
    ::close(fd);
    if (synced != 0)
        throwErrno("fsync");
}

// Copies one entry as it is: a folder made, a file's bytes written and synced, a link
// made again; the mode kept, never the owner.
void copyEntry(const fs::path &from, const fs::path &to) {
    struct stat facts {};
    if (::lstat(from.c_str(), &facts) != 0)
        throwErrno("lstat");
    const mode_t mode = facts.st_mode & 07777;
    if (S_ISDIR(facts.st_mode)) {
        if (::mkdir(to.c_str(), 0700) != 0)
            throwErrno("mkdir");
        for (const fs::directory_entry &entry : fs::directory_iterator(from))
            copyEntry(entry.path(), to / entry.path().filename());
        if (::chmod(to.c_str(), mode) != 0)
            throwErrno("chmod");
        syncPath(to, O_RDONLY | O_DIRECTORY);
    } else if (S_ISLNK(facts.st_mode)) {
        fs::create_symlink(fs::read_symlink(from), to);
    } else if (S_ISREG(facts.st_mode)) {
        fs::copy_file(from, to, fs::copy_options::none);
        if (::chmod(to.c_str(), mode) != 0)
            throwErrno("chmod");
        syncPath(to, O_RDONLY);
    } else {
        throw std::system_error(std::make_error_code(std::errc::operation_not_supported), from.string());
    }
}

fs::path besideFolder(const fs::path &folder, const std::string &prefix) {
    return folder.parent_path() /
           (prefix + QString::number(QRandomGenerator::global()->generate64(), 36).toStdString());
}

} // namespace

std::optional<fs::path> ofRunningProgram(const QString &identifier) {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error ? std::nullopt : of(program, identifier);
}

std::optional<fs::path> of(const fs::path &program, const QString &identifier) {
    const fs::path folder = program.parent_path().parent_path();
    std::ifstream file(folder / "app-info.json", std::ios::binary);
    const nlohmann::json info = nlohmann::json::parse(file, nullptr, false);
    if (!info.is_object() || !info.contains("identifier") || !info["identifier"].is_string() ||
        info["identifier"].get<std::string>() != identifier.toStdString())
        return std::nullopt;
    return folder;
}

std::optional<QString> unavailableReason(const std::optional<fs::path> &folder, bool canVerify,
                                         const VolumeRoots &roots, const fs::path &temporary) {
    const QString downloadFrom =
        QStringLiteral(" Download new versions from ") + AppInfo::siteName() + QStringLiteral(".");
    if (!folder || !canVerify)
        return QStringLiteral("This copy of Corvane can't update itself.") + downloadFrom;
    std::error_code error;
    const fs::path real = fs::canonical(*folder, error);
    const std::optional<Mount> mount =
        error ? std::nullopt : MountTable::holding(MountTable::read(roots.system.proc), real);
    if (error || (mount && mount->isReadOnly()) || isWithin(real, temporary) || isWithin(real, "/media") ||
        isWithin(real, "/run/media") || roots.removableMountPoint(real))
        return QStringLiteral("Install Corvane in a folder of its own to update it automatically.");
    if (::access(real.c_str(), W_OK) != 0 || ::access(real.parent_path().c_str(), W_OK) != 0)
        return QStringLiteral("Your account can't change files in this folder.") + downloadFrom;
    return std::nullopt;
}

fs::path copyBeside(const fs::path &tree, const fs::path &folder) {
    const fs::path copy = besideFolder(folder, newPrefix);
    copyEntry(tree, copy);
    syncPath(folder.parent_path(), O_RDONLY | O_DIRECTORY);
    return copy;
}

void replace(const fs::path &folder, const fs::path &copy) {
    if (::renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) == 0) {
        syncPath(folder.parent_path(), O_RDONLY | O_DIRECTORY);
        // The old tree now has the copy's name; removing it never follows a link.
        fs::remove_all(copy);
        return;
    }
    if (errno != EINVAL && errno != ENOSYS)
        throwErrno("renameat2");
    const fs::path aside = besideFolder(folder, oldPrefix);
    fs::rename(folder, aside);
    std::error_code error;
    fs::rename(copy, folder, error);
    if (error) {
        fs::rename(aside, folder);
        throw std::system_error(error, "rename");
    }
    syncPath(folder.parent_path(), O_RDONLY | O_DIRECTORY);
    fs::remove_all(aside);
}

void removeLeftovers(const fs::path &folder) {
    std::error_code error;
    // An old tree moved aside is the only copy left while the folder itself is missing.
    const bool folderIsThere = fs::is_directory(fs::symlink_status(folder, error));
    for (const fs::directory_entry &entry : fs::directory_iterator(folder.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(newPrefix) || (folderIsThere && name.starts_with(oldPrefix)))
            fs::remove_all(entry.path(), error);
    }
}

} // namespace corvane::AppFolder
