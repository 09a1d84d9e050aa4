#include "app/services/AppFolder.h"

#include "app/platform/AppInfo.h"
#include "app/platform/MountTable.h"
#include "app/services/UpdateError.h"

#include <QRandomGenerator>

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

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

// The folder's app-info.json; a JSON null when it is not a regular file that reads as JSON.
// Opened without following a link or waiting for a writer.
nlohmann::json infoOf(const fs::path &folder) {
    constexpr std::size_t largest = 1024 * 1024;
    const int fd = ::open((folder / "app-info.json").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    std::string text;
    struct stat facts {};
    if (::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) && std::size_t(facts.st_size) <= largest) {
        text.resize(std::size_t(facts.st_size));
        const ssize_t read = ::read(fd, text.data(), text.size());
        text.resize(read > 0 ? std::size_t(read) : 0);
    }
    ::close(fd);
    return nlohmann::json::parse(text, nullptr, false);
}

// How app-info.json names the kind of an entry; none for a kind an app folder never holds.
std::optional<std::string> kindOf(const fs::file_status &status) {
    if (fs::is_symlink(status))
        return "link";
    if (fs::is_directory(status))
        return "dir";
    if (fs::is_regular_file(status))
        return "file";
    return std::nullopt;
}

fs::path besideFolder(const fs::path &folder, const std::string &prefix) {
    return folder.parent_path() /
           (prefix + QString::number(QRandomGenerator::global()->generate64(), 36).toStdString());
}

// Where a copy that cannot update itself gets its new versions.
QString downloadElsewhere() { return QStringLiteral("Download new versions from ") + AppInfo::siteName(); }

} // namespace

std::optional<fs::path> ofRunningProgram(const QString &identifier) {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error ? std::nullopt : of(program, identifier);
}

std::optional<fs::path> of(const fs::path &program, const QString &identifier) {
    const fs::path folder = program.parent_path().parent_path();
    const nlohmann::json info = infoOf(folder);
    const auto named = info.is_object() ? info.find("identifier") : info.end();
    if (!info.is_object() || named == info.end() || !named->is_string() ||
        named->get<std::string>() != identifier.toStdString())
        return std::nullopt;
    return folder;
}

bool holdsOnlyCorvane(const fs::path &folder) {
    const nlohmann::json info = infoOf(folder);
    const auto listed = info.is_object() ? info.find("files") : info.end();
    if (!info.is_object() || listed == info.end() || !listed->is_object())
        return false;
    std::error_code error;
    // Stops at the first entry that is not listed, before walking into it: a shared folder
    // such as ~/.local says so at once, however much it holds.
    for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end;
         walk.increment(error)) {
        const auto entry = listed->find(walk->path().lexically_relative(folder).string());
        const std::optional<std::string> kind = kindOf(walk->symlink_status(error));
        if (error || entry == listed->end() || !entry->is_string() || kind != entry->get<std::string>())
            return false;
    }
    return !error;
}

std::optional<QString> unavailableReason(const std::optional<fs::path> &folder, bool canVerify,
                                         const VolumeRoots &roots, const fs::path &temporary) {
    const QString downloadFrom = u' ' + downloadElsewhere() + u'.';
    if (!folder || !canVerify)
        return QStringLiteral("This copy of Corvane can't update itself.") + downloadFrom;
    std::error_code error;
    const fs::path real = fs::canonical(*folder, error);
    const std::optional<Mount> mount =
        error ? std::nullopt : MountTable::holding(MountTable::read(roots.system.proc), real);
    // A folder that holds more than Corvane is never swapped for a new tree either: everything
    // else in it would go with the old one.
    if (error || (mount && mount->isReadOnly()) || isWithin(real, temporary) || isWithin(real, "/media") ||
        isWithin(real, "/run/media") || roots.removableMountPoint(real) || !holdsOnlyCorvane(*folder))
        return QStringLiteral("Install Corvane in a folder of its own to update it automatically.");
    if (::access(real.c_str(), W_OK) != 0 || ::access(real.parent_path().c_str(), W_OK) != 0)
        return QStringLiteral("Your account can't change files in this folder.") + downloadFrom;
    return std::nullopt;
}

QString refusal(const fs::path &folder) {
    // As this process's own rights stand, which for root may be fewer than its account's.
    const auto changeable = [](const fs::path &path) {
        return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
    };
    const fs::path named = changeable(folder.parent_path()) ? folder : folder.parent_path();
    return QStringLiteral("your account can't change files in “") + QString::fromStdString(named.string()) +
           QStringLiteral("”. ") + downloadElsewhere();
}

fs::path copyBeside(const fs::path &tree, const fs::path &folder) {
    const fs::path copy = besideFolder(folder, newPrefix);
    copyEntry(tree, copy);
    syncPath(folder.parent_path(), O_RDONLY | O_DIRECTORY);
    return copy;
}

std::optional<QString> replace(const fs::path &folder, const fs::path &copy) {
    fs::path old = copy;
    if (::renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS)
            throwErrno("renameat2");
        old = besideFolder(folder, oldPrefix);
        fs::rename(folder, old);
        std::error_code error;
        fs::rename(copy, folder, error);
        if (error) {
            std::error_code back;
            fs::rename(old, folder, back);
            // Nothing can be put back: say where the running version is.
            if (back)
                throw UpdateError(QString::fromStdString(error.message()) +
                                  QStringLiteral("; the running version is now in “") +
                                  QString::fromStdString(old.string()) + QStringLiteral("”"));
            throw std::system_error(error, "rename");
        }
    }
    // The new tree is in place whatever follows: the rest only tidies up.
    std::error_code error;
    const int parent = ::open(folder.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent >= 0) {
        ::fsync(parent);
        ::close(parent);
    }
    // The old tree now has a name of its own beside the folder; removing it never follows a link.
    fs::remove_all(old, error);
    if (!error)
        return std::nullopt;
    return QString::fromStdString(error.message()) + QStringLiteral("; it was left in “") +
           QString::fromStdString(old.string()) + QStringLiteral("”");
}

void removeLeftovers(const fs::path &folder) {
    std::error_code error;
    // An old tree moved aside is the only copy left while the folder itself is missing.
    const bool folderIsThere = fs::is_directory(fs::symlink_status(folder, error));
    std::error_code ignored;
    for (fs::directory_iterator entries(folder.parent_path(), error), end; !error && entries != end;
         entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        if (name.starts_with(newPrefix) || (folderIsThere && name.starts_with(oldPrefix)))
            fs::remove_all(entries->path(), ignored);
    }
}

} // namespace corvane::AppFolder
