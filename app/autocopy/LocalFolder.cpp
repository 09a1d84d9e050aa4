/*
 * Opens folders by descriptor for a walk and lists, examines and enters what they hold. A walk
 * begins with open, takes names from entries, asks facts about each and goes down with subfolder,
 * which hands its lineage to the new folder. The new folder adds its own identity, and encloses
 * searches that list. Since subfolder doesn't ask encloses itself, the walk has to do so before
 * going down.
 */
#include "app/autocopy/LocalFolder.h"

#include "app/platform/Convert.h"
#include "app/platform/NameOrder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace corvane {

namespace {

[[noreturn]] void throwErrno(const std::filesystem::path &path) {
    throw std::system_error(errno, std::generic_category(), path.string());
}

} // namespace

LocalFolder::LocalFolder(int descriptor, std::filesystem::path path, std::vector<FileID> lineage)
    : descriptor(descriptor), path_(std::move(path)), lineage(std::move(lineage)) {
    struct stat own {};
    // The descriptor belongs to this object from here on. A constructor that throws gets no
    // destructor call, so the failure path closes it, keeping errno first because close may change
    // it.
    if (::fstat(descriptor, &own) != 0) {
        const int error = errno;
        ::close(descriptor);
        throw std::system_error(error, std::generic_category(), path_.string());
    }
    // Named through this because the parameter of the same name has already been moved from.
    this->lineage.push_back({own.st_dev, own.st_ino});
}

// The descriptor left behind is -1, so the moved-from folder closes nothing.
LocalFolder::LocalFolder(LocalFolder &&other) noexcept
    : descriptor(std::exchange(other.descriptor, -1)), path_(std::move(other.path_)),
      lineage(std::move(other.lineage)) {}

LocalFolder::~LocalFolder() {
    if (descriptor >= 0)
        ::close(descriptor);
}

int LocalFolder::openAt(int at, const std::filesystem::path &name, const std::filesystem::path &path,
                        int flags) {
    const int opened = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
    if (opened < 0)
        throwErrno(path);
    return opened;
}

LocalFolder LocalFolder::open(const std::filesystem::path &path) {
    return LocalFolder(openAt(AT_FDCWD, path, path, 0), path, {});
}

std::vector<LocalFolder::Entry> LocalFolder::entries() const {
    // The listing takes over the descriptor it is given and closedir closes it, so it gets a
    // duplicate and the folder's own stays open.
    const int copy = ::dup(descriptor);
    if (copy < 0)
        throwErrno(path_);
    DIR *listing = ::fdopendir(copy);
    if (!listing) {
        ::close(copy);
        throwErrno(path_);
    }
    std::vector<Entry> entries;
    errno = 0;
    while (const dirent *entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            entries.push_back({name, Convert::toQString(name)});
        // readdir returns null both at the end and on an error, and errno alone tells them apart.
        // It is cleared again here because the work on a name may have set it.
        errno = 0;
    }
    const int error = errno;
    ::closedir(listing);
    if (error != 0)
        throw std::system_error(error, std::generic_category(), path_.string());
    std::ranges::stable_sort(
        entries, [](const Entry &a, const Entry &b) { return NameOrder::before(a.name, b.name); });
    return entries;
}

struct stat LocalFolder::facts(const Entry &entry) const {
    struct stat facts {};
    // The name is looked up from the open descriptor, not from the path. An entry removed since
    // the listing throws.
    if (::fstatat(descriptor, entry.bytes.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0)
        throwErrno(path_ / entry.bytes);
    return facts;
}

bool LocalFolder::encloses(const struct stat &facts) const {
    // Inode numbers repeat across file systems, so the device has to match too.
    return std::ranges::find(lineage, FileID{facts.st_dev, facts.st_ino}) != lineage.end();
}

LocalFolder LocalFolder::subfolder(const Entry &entry) const {
    const std::filesystem::path path = path_ / entry.bytes;
    return LocalFolder(openAt(descriptor, entry.bytes, path, O_NOFOLLOW), path, lineage);
}

} // namespace corvane
