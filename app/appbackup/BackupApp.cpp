#include "app/appbackup/BackupApp.h"

#include <QRegularExpression>
#include <QString>

#include "app/platform/Convert.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

namespace corvane {

namespace {

const QString incrementPrefix = QStringLiteral("msgstore-increment-");

bool matches(const std::string &name, const QRegularExpression &pattern) {
    return pattern.match(Convert::toQString(name)).hasMatch();
}

// When the entry `name` of the folder was last changed, without following a link.
std::optional<timespec> modified(int folder, const std::string &name) {
    struct stat facts {};
    if (::fstatat(folder, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return facts.st_mtim;
}

bool earlier(const timespec &a, const timespec &b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

struct CloseFolder {
    void operator()(DIR *folder) const { ::closedir(folder); }
};

} // namespace

bool BackupApp::isLeftOver(const std::filesystem::path &file) {
    static const QRegularExpression increment(QStringLiteral("^msgstore-increment-\\d+\\.db\\.crypt\\d+$"));
    static const QRegularExpression full(QStringLiteral("^msgstore\\.db\\.crypt\\d+$"));
    const std::string name = file.filename().string();
    if (!Convert::toQString(name).startsWith(incrementPrefix) || !matches(name, increment))
        return false;
    const std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : ".";
    const int descriptor = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const std::unique_ptr<DIR, CloseFolder> folder(::fdopendir(descriptor));
    if (!folder) {
        ::close(descriptor);
        return false;
    }
    std::optional<std::string> sibling;
    while (const dirent *entry = ::readdir(folder.get())) {
        if (matches(entry->d_name, full)) {
            sibling = entry->d_name;
            break;
        }
    }
    if (!sibling)
        return false;
    const std::optional<timespec> siblingDate = modified(descriptor, *sibling);
    const std::optional<timespec> ownDate = modified(descriptor, name);
    return siblingDate && ownDate && earlier(*ownDate, *siblingDate);
}

} // namespace corvane
