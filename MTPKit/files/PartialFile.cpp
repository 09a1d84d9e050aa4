#include "MTPKit/files/PartialFile.h"

#include "MTPKit/files/FileDescriptor.h"
#include "MTPKit/runtime/POSIXError.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace mtpkit {

namespace {

// File systems whose inode numbers may change when they are mounted again: FAT and
// exFAT number files by their place on disk, FUSE (NTFS-3G among them) and network
// file systems hand out numbers of their own.
bool keepsInodeNumbers(std::uint32_t fileSystemType) {
    switch (fileSystemType) {
    case 0x4d44:     // FAT
    case 0x2011BAB0: // exFAT
    case 0x65735546: // FUSE
    case 0x6969:     // NFS
    case 0x517B:     // SMB
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x01021997: // 9P
    case 0x00C36400: // Ceph
    case 0x5346414F: // AFS
        return false;
    default:
        return true;
    }
}

// When the file system cannot be asked, its inode numbers are taken as lasting: the
// identity then stays exactly what stat gave.
bool keepsInodeNumbers(const struct statfs &fileSystem) {
    return keepsInodeNumbers(static_cast<std::uint32_t>(fileSystem.f_type));
}

bool keepsInodeNumbers(int fd) {
    struct statfs fileSystem;
    return ::fstatfs(fd, &fileSystem) != 0 || keepsInodeNumbers(fileSystem);
}

bool keepsInodeNumbers(const std::filesystem::path &path) {
    struct statfs fileSystem;
    return ::statfs(path.c_str(), &fileSystem) != 0 || keepsInodeNumbers(fileSystem);
}

std::optional<PartialIdentity> identityOf(const struct stat &status, bool lastingInodes) {
    if (!S_ISREG(status.st_mode))
        return std::nullopt;
    std::uint64_t inode = status.st_ino;
    if (!lastingInodes)
        inode |= PartialIdentity::notLastingInodeBit;
    return PartialIdentity{PartialFile::deviceNumber(status.st_dev), inode,
                           static_cast<std::uint64_t>(status.st_size)};
}

bool sameFile(const PartialIdentity &found, const PartialIdentity &expected) {
    return found.device == expected.device && found.inode == expected.inode;
}

bool isMissing(int error) { return error == ENOENT || error == ENOTDIR; }

struct Entry {
    std::filesystem::path folder;
    std::string name;
};

Entry entryOf(const std::filesystem::path &path) {
    const std::filesystem::path folder = path.parent_path();
    return {folder.empty() ? std::filesystem::path(".") : folder, path.filename().string()};
}

FileDescriptor openParent(const Entry &entry) {
    return FileDescriptor(::open(entry.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The identity of what a name in a folder holds, without following a link; errno tells
// why when the name cannot be read.
std::optional<PartialIdentity> entryIdentity(int folder, const std::string &name, bool &readable) {
    struct stat status;
    readable = ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (!readable)
        return std::nullopt;
    return identityOf(status, keepsInodeNumbers(folder));
}

enum class Match { same, absent, changed, failed };

struct EntryMatch {
    Match match;
    int error = 0;
};

EntryMatch matchEntry(int folder, const std::string &name, const PartialIdentity &expected) {
    bool readable = false;
    const std::optional<PartialIdentity> found = entryIdentity(folder, name, readable);
    if (!readable)
        return errno == ENOENT ? EntryMatch{Match::absent} : EntryMatch{Match::failed, errno};
    if (!found || !sameFile(*found, expected))
        return {Match::changed};
    return {Match::same};
}

// The outcome of a name that does not hold the expected file.
template <class Outcome> Outcome outcomeOf(const EntryMatch &entry) {
    switch (entry.match) {
    case Match::absent:
        return Outcome::absent();
    case Match::failed:
        return Outcome::failed(entry.error);
    case Match::same:
    case Match::changed:
        break;
    }
    return Outcome::changed();
}

PartialFile::Removal unlinkEntry(int folder, const std::string &name) {
    if (::unlinkat(folder, name.c_str(), 0) == 0)
        return PartialFile::Removal::removed();
    return errno == ENOENT ? PartialFile::Removal::absent() : PartialFile::Removal::failed(errno);
}

bool isUnsafeName(const std::string &name) {
    return name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
           name.find('\0') != std::string::npos;
}

// The errors with which a file system refuses a way of moving that it does not offer,
// so that the next way is tried.
bool letsMoveFallBack(int error) {
    return error == EPERM || error == EXDEV || error == EINVAL || error == ENOTSUP || error == ENOSYS;
}

void throwUnlessFallBack(int error) {
    if (!letsMoveFallBack(error))
        throw posixError(error);
}

// A folder held only to name entries in it: needs no read permission on the folder.
FileDescriptor anchorFolder(const Entry &entry) {
    FileDescriptor folder(::open(entry.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        throw posixError(errno);
    return folder;
}

// Claims the destination with an empty file of our own and renames the source onto it,
// which replaces nothing but that placeholder. Whoever fills or replaces the placeholder
// in between keeps their file.
void moveOntoPlaceholder(int sourceFolder, const std::string &source, int destinationFolder,
                         const std::string &destination) {
    std::optional<PartialIdentity> made;
    {
        const FileDescriptor placeholder(::openat(destinationFolder, destination.c_str(),
                                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                                  0644));
        if (!placeholder)
            throw posixError(errno);
        made = PartialFile::identity(placeholder.get());
    }
    if (!made)
        throw posixError(EEXIST);
    const auto isOurPlaceholder = [&] {
        bool readable = false;
        const std::optional<PartialIdentity> now = entryIdentity(destinationFolder, destination, readable);
        return now && sameFile(*now, *made) && now->size == 0;
    };
    if (!isOurPlaceholder())
        throw posixError(EEXIST);
    if (::renameat(sourceFolder, source.c_str(), destinationFolder, destination.c_str()) == 0)
        return;
    const int error = errno;
    if (isOurPlaceholder())
        ::unlinkat(destinationFolder, destination.c_str(), 0);
    throw posixError(error);
}

std::optional<std::string> uuidText(const std::string &name) {
    if (name.find_first_not_of("0-") == std::string::npos)
        return std::nullopt;
    std::string text = name;
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// `first` read again once the file is on disk when its volume does not keep inode
// numbers: such file systems may give a file its lasting number only then.
std::optional<PartialIdentity> settled(int of, const std::optional<PartialIdentity> &first) {
    if (!first || first->size == 0 || first->hasLastingInode())
        return first;
    if (::fsync(of) == 0)
        if (std::optional<PartialIdentity> again = PartialFile::identity(of, false))
            return again;
    return first;
}

} // namespace

PartialFile::Removal PartialFile::Removal::failed(int code) {
    return {Kind::failed, posixError(code).code()};
}

PartialFile::Trim PartialFile::Trim::failed(int code) { return {Kind::failed, {}, posixError(code).code()}; }

std::uint64_t PartialFile::deviceNumber(dev_t device) {
    return static_cast<std::uint64_t>(
        static_cast<std::int64_t>(static_cast<std::make_signed_t<dev_t>>(device)));
}

std::optional<PartialIdentity> PartialFile::identity(int of) { return identity(of, keepsInodeNumbers(of)); }

std::optional<PartialIdentity> PartialFile::identity(const std::filesystem::path &atPath) {
    return identity(atPath, keepsInodeNumbers(atPath));
}

std::optional<PartialIdentity> PartialFile::settledIdentity(int of) { return settled(of, identity(of)); }

std::optional<PartialIdentity> PartialFile::identity(int of, bool lastingInodes) {
    struct stat status;
    if (::fstat(of, &status) != 0)
        return std::nullopt;
    return identityOf(status, lastingInodes);
}

std::optional<PartialIdentity> PartialFile::identity(const std::filesystem::path &atPath,
                                                     bool lastingInodes) {
    struct stat status;
    if (::lstat(atPath.c_str(), &status) != 0)
        return std::nullopt;
    return identityOf(status, lastingInodes);
}

std::optional<PartialIdentity> PartialFile::settledIdentity(int of, bool lastingInodes) {
    return settled(of, identity(of, lastingInodes));
}

std::optional<std::uint64_t> PartialFile::device(const std::filesystem::path &ofVolumeAt) {
    struct stat status;
    if (::stat(ofVolumeAt.c_str(), &status) != 0)
        return std::nullopt;
    return deviceNumber(status.st_dev);
}

std::optional<std::string> PartialFile::volumeUUID(int ofDescriptor,
                                                   const std::filesystem::path &byUUIDFolder) {
    struct stat file;
    if (::fstat(ofDescriptor, &file) != 0)
        return std::nullopt;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(byUUIDFolder, error), end; !error && entry != end;
         entry.increment(error)) {
        struct stat node;
        if (::stat(entry->path().c_str(), &node) == 0 && S_ISBLK(node.st_mode) && node.st_rdev == file.st_dev)
            return uuidText(entry->path().filename().string());
    }
    return std::nullopt;
}

int PartialFile::openFolder(const std::filesystem::path &path) {
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

PartialFile::Removal PartialFile::remove(const std::filesystem::path &partial,
                                         const PartialIdentity &expecting) {
    const Entry entry = entryOf(partial);
    const FileDescriptor folder = openParent(entry);
    if (!folder)
        return isMissing(errno) ? Removal::absent() : Removal::failed(errno);
    if (const EntryMatch found = matchEntry(folder.get(), entry.name, expecting); found.match != Match::same)
        return outcomeOf<Removal>(found);
    return unlinkEntry(folder.get(), entry.name);
}

PartialFile::Trim PartialFile::trim(const std::filesystem::path &partial, const PartialIdentity &expecting,
                                    const KeepingRule &keeping) {
    const Entry entry = entryOf(partial);
    const FileDescriptor folder = openParent(entry);
    if (!folder)
        return isMissing(errno) ? Trim::absent() : Trim::failed(errno);
    if (const EntryMatch found = matchEntry(folder.get(), entry.name, expecting); found.match != Match::same)
        return outcomeOf<Trim>(found);

    const FileDescriptor file(
        ::openat(folder.get(), entry.name.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file) {
        const int error = errno;
        if (error == ENOENT)
            return Trim::absent();
        // The name became a link, a device or a folder since it was looked at.
        if (error == ELOOP || error == ENXIO || error == EISDIR)
            return Trim::changed();
        return Trim::failed(error);
    }
    const std::optional<PartialIdentity> opened = identity(file.get());
    if (!opened || !sameFile(*opened, expecting))
        return Trim::changed();

    const std::uint64_t keep = keeping(opened->size);
    if (keep == 0) {
        // Unlinking goes by name: the name is looked at once more right before it goes.
        if (matchEntry(folder.get(), entry.name, expecting).match == Match::changed)
            return Trim::changed();
        if (::unlinkat(folder.get(), entry.name.c_str(), 0) != 0)
            return Trim::failed(errno);
        return Trim::removed();
    }
    if (keep >= opened->size)
        return Trim::trimmed({expecting.device, expecting.inode, opened->size});
    if (::ftruncate(file.get(), static_cast<off_t>(keep)) != 0)
        return Trim::failed(errno);
    return Trim::trimmed({expecting.device, expecting.inode, keep});
}

PartialFile::Removal PartialFile::remove(int inFolder, const std::string &named, const EntryTest &ifMatches) {
    if (isUnsafeName(named))
        return Removal::changed();
    struct stat status;
    if (::fstatat(inFolder, named.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Removal::absent() : Removal::failed(errno);
    if (!ifMatches(status))
        return Removal::changed();
    return unlinkEntry(inFolder, named);
}

PartialFile::NoReplaceStep PartialFile::moveWithoutReplacing(const std::filesystem::path &from,
                                                             const std::filesystem::path &to,
                                                             const std::set<NoReplaceStep> &skipping) {
    // One call that needs no folder held: the way nearly every file system offers.
    if (!skipping.contains(NoReplaceStep::renameExclusive)) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return NoReplaceStep::renameExclusive;
        throwUnlessFallBack(errno);
    }
    const Entry source = entryOf(from);
    const Entry destination = entryOf(to);
    const FileDescriptor sourceFolder = anchorFolder(source);
    const FileDescriptor destinationFolder = anchorFolder(destination);
    const char *sourceName = source.name.c_str();
    const char *destinationName = destination.name.c_str();

    if (!skipping.contains(NoReplaceStep::hardLink)) {
        if (::linkat(sourceFolder.get(), sourceName, destinationFolder.get(), destinationName, 0) == 0) {
            ::unlinkat(sourceFolder.get(), sourceName, 0);
            return NoReplaceStep::hardLink;
        }
        throwUnlessFallBack(errno);
    }
    if (skipping.contains(NoReplaceStep::placeholder))
        throw posixError(ENOTSUP);
    moveOntoPlaceholder(sourceFolder.get(), source.name, destinationFolder.get(), destination.name);
    return NoReplaceStep::placeholder;
}

} // namespace mtpkit
