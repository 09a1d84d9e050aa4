/*
 * Reports the size and modification time of the regular files in a folder tree without opening
 * them. forEachRegularFile goes down from the root one name at a time, then walk recurses,
 * carrying the identities of the folders it is currently inside. Each subfolder is opened relative
 * to its parent's open descriptor, so a name that turns into a link meanwhile is refused and not
 * followed.
 */
#include "app/appbackup/RegularFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace corvane {

namespace {

// Inode numbers repeat across file systems, so a folder is recognised only by both numbers
// together.
struct FileID {
    dev_t device;
    ino_t inode;
    bool operator==(const FileID &) const = default;
};

// Opens the folder `name` inside `at` (or `at` itself for an empty name) without following
// a link; -1 when it is not a folder or cannot be opened.
int openFolder(int at, const char *name, int follow) {
    return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | follow);
}

void walk(int folder, std::vector<FileID> &ancestors,
          const std::function<void(const LocalFile::Info &)> &visit) {
    // fdopendir takes over the descriptor it is given and closedir closes it. Listing a duplicate
    // keeps `folder` open for fstatat, for openFolder and for the caller's own close.
    const int copy = ::dup(folder);
    DIR *listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!listing) {
        if (copy >= 0)
            ::close(copy);
        return;
    }
    while (const dirent *entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat facts {};
        if (::fstatat(folder, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(facts.st_mode)) {
            const auto sinceEpoch =
                std::chrono::seconds(facts.st_mtim.tv_sec) + std::chrono::nanoseconds(facts.st_mtim.tv_nsec);
            visit({static_cast<std::uint64_t>(facts.st_size),
                   mtpkit::Date(std::chrono::duration_cast<mtpkit::Date::duration>(sinceEpoch))});
            continue;
        }
        // Only the folders on the current path are compared, so a folder reached through two
        // separate branches is visited twice, while one met inside itself ends there.
        const FileID id{facts.st_dev, facts.st_ino};
        if (!S_ISDIR(facts.st_mode) || std::ranges::find(ancestors, id) != ancestors.end())
            continue;
        const int subfolder = openFolder(folder, name.c_str(), O_NOFOLLOW);
        if (subfolder < 0)
            continue;
        ancestors.push_back(id);
        walk(subfolder, ancestors, visit);
        ancestors.pop_back();
        ::close(subfolder);
    }
    ::closedir(listing);
}

} // namespace

bool forEachRegularFile(const std::filesystem::path &root, const std::vector<std::string> &below,
                        const std::function<void(const LocalFile::Info &)> &visit) {
    // The root may itself be a link, as no O_NOFOLLOW is passed here; the names in `below` may
    // not.
    int folder = openFolder(AT_FDCWD, root.c_str(), 0);
    for (const std::string &name : below) {
        if (folder < 0)
            return false;
        const int next = openFolder(folder, name.c_str(), O_NOFOLLOW);
        ::close(folder);
        folder = next;
    }
    if (folder < 0)
        return false;
    struct stat facts {};
    std::vector<FileID> ancestors;
    // The starting folder counts as an ancestor too, so a mount of it further down is passed over
    // at the first meeting.
    if (::fstat(folder, &facts) == 0)
        ancestors.push_back({facts.st_dev, facts.st_ino});
    walk(folder, ancestors, visit);
    ::close(folder);
    return true;
}

} // namespace corvane
