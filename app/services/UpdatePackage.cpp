/*
 * Unpacks an update file, which is one signed manifest line followed by a tar archive, and checks
 * the result against that manifest. unpack() verifies the line, then the archive's size and hash,
 * and only then writes to the staging folder; the finished tree is read back from disk and
 * compared. check() does that last comparison alone, for a tree that is already there. A refusal
 * is thrown as an UpdateError, a failed system call as a std::system_error. The helpers share one
 * descriptor and its read position, so the seeks in unpack() must stay where they are.
 */
#include "app/services/UpdatePackage.h"

#include "app/platform/Convert.h"
#include "app/services/SignedEnvelope.h"
#include "app/services/UpdateError.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <system_error>

namespace corvane {

namespace {

namespace fs = std::filesystem;

// Serves both as the hashing buffer's size and as the block size in which libarchive reads the
// file.
constexpr std::size_t chunk = 256 * 1024;

// Takes errno as it stands, so it must be called straight after the failed call.
[[noreturn]] void throwErrno(const char *what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Closes the descriptor it holds.
struct FileDescriptor {
    int fd = -1;
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same number twice, and by then that number may belong to another open
    // file.
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
};

int openForReading(const fs::path &file) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a link. O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throwErrno("open");
    // The caller owns the descriptor; both callers put it in a FileDescriptor at once.
    return fd;
}

// SHA-256, lower-case hex, of at most `limit` bytes read from `fd`; `read` gets how many.
std::string sha256(int fd, std::uint64_t limit, std::uint64_t &read) {
    // Hashing starts at the descriptor's current position and leaves it just after the last byte
    // hashed, which lets unpack() test for trailing data.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    std::vector<char> buffer(chunk);
    read = 0;
    while (read < limit) {
        // Never asks for more than is left: with a limit of 300000, the first read takes at most
        // 262144 bytes, and after a full one the next takes at most 37856.
        const ssize_t got = ::read(fd, buffer.data(), std::min<std::uint64_t>(buffer.size(), limit - read));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throwErrno("read");
        // An early end is no error here; the caller sees it because `read` is below `limit`.
        if (got == 0)
            break;
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(got));
        read += static_cast<std::uint64_t>(got);
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    std::string hex;
    for (unsigned int at = 0; at < length; ++at) {
        // Two digits and the terminating zero. The padding matters: byte 10 must give "0a", not
        // "a".
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[at]);
        hex += pair;
    }
    return hex;
}

// The first line of `fd`, at most `limit` bytes without its line break; none when longer.
std::optional<QByteArray> firstLine(int fd, qsizetype limit) {
    QByteArray line;
    char buffer[4096];
    // Uses <= so that a line of exactly `limit` bytes gets one more read, in which its line break
    // can turn up.
    while (line.size() <= limit) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throwErrno("read");
        // The file ended without a line break, so there is no complete first line.
        if (got == 0)
            return std::nullopt;
        line.append(buffer, got);
        // Reading in blocks usually takes bytes from beyond the line break as well. They are
        // dropped here, so the caller has to seek before it reads what follows the line.
        const qsizetype end = line.indexOf('\n');
        if (end >= 0)
            return end <= limit ? std::optional(line.left(end)) : std::nullopt;
    }
    return std::nullopt;
}

std::string pathOf(archive_entry *entry) {
    std::string path = archive_entry_pathname(entry) != nullptr ? archive_entry_pathname(entry) : "";
    // Tar writes folders as "Corvane/bin/", while the manifest's paths have no slash at the end.
    // An entry without a name gives "", which isSafePath() refuses.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::optional<UpdateManifest::Type> typeOf(archive_entry *entry) {
    // Tested first because a hard link can otherwise look like a regular file. Hard links,
    // devices, FIFOs and sockets all give none, which listedEntry() refuses.
    if (archive_entry_hardlink(entry) != nullptr)
        return std::nullopt;
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
        return UpdateManifest::Type::file;
    case AE_IFDIR:
        return UpdateManifest::Type::dir;
    case AE_IFLNK:
        return UpdateManifest::Type::link;
    default:
        return std::nullopt;
    }
}

// The archive's entry, refused before anything of it is written unless it is a safe file,
// folder or link that the manifest lists with that type.
const UpdateManifest::Entry &listedEntry(const UpdateManifest &manifest, archive_entry *entry) {
    const std::string path = pathOf(entry);
    const std::optional<UpdateManifest::Type> type = typeOf(entry);
    const char *target = archive_entry_symlink(entry);
    // A null target has to be caught here, since the comparison with the listed target below needs
    // a real string.
    if (!type || !UpdateManifest::isSafePath(path) ||
        (*type == UpdateManifest::Type::link &&
         (target == nullptr || !UpdateManifest::isSafeLink(path, target))))
        throw UpdateError::unsafeEntry(QString::fromStdString(path));
    const auto listed = manifest.files.find(path);
    if (listed == manifest.files.end() || listed->second.type != *type ||
        (*type == UpdateManifest::Type::link && listed->second.target != target))
        throw UpdateError::signature(3);
    // The reference leads into `manifest.files`, so the manifest must outlive it.
    return listed->second;
}

void copyData(archive *from, archive *to) {
    const void *block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int status = archive_read_data_block(from, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            return;
        // Each block goes to its own offset, so gaps in a sparse file stay gaps. A mere warning
        // from libarchive counts as failure too.
        if (status != ARCHIVE_OK || archive_write_data_block(to, block, size, offset) != ARCHIVE_OK)
            throw UpdateError::signature(3);
    }
}

using Archive = std::unique_ptr<archive, int (*)(archive *)>;

// Writes every entry of the tar archive at `fd` under `root`, which is a real path.
void extract(int fd, const fs::path &root, const UpdateManifest &manifest) {
    Archive reader(archive_read_new(), &archive_read_free);
    // Tar is the one format enabled, and no compression filter is, so the archive has to be a
    // plain tar.
    archive_read_support_format_tar(reader.get());
    Archive writer(archive_write_disk_new(), &archive_write_free);
    // An entry fails if a link lies on its way or something already exists at its path, so staging
    // must not hold an earlier tree. The flag against absolute paths can't be added: every path is
    // made absolute below.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_NO_OVERWRITE | ARCHIVE_EXTRACT_PERM);
    if (archive_read_open_fd(reader.get(), fd, chunk) != ARCHIVE_OK)
        throw UpdateError::signature(3);
    std::set<std::string> seen;
    archive_entry *entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            throw UpdateError::signature(3);
        // The lookup and pathOf() must both run before the entry's path is replaced with the one
        // under `root`.
        const UpdateManifest::Entry &listed = listedEntry(manifest, entry);
        const std::string path = pathOf(entry);
        if (!seen.insert(path).second)
            throw UpdateError::signature(3);
        archive_entry_set_pathname(entry, (root / path).c_str());
        // The mode comes from the signed manifest, whatever the archive says. Links get 0777, the
        // mode Linux shows for them.
        archive_entry_set_perm(entry, listed.type == UpdateManifest::Type::link ? 0777 : listed.mode);
        // The manifest says nothing about access lists, extended attributes or file flags, so
        // those in the archive are removed and not applied.
        archive_entry_acl_clear(entry);
        archive_entry_xattr_clear(entry);
        archive_entry_set_fflags(entry, 0, 0);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            throw UpdateError::signature(3);
        // Folders, links and empty files have no data to copy.
        if (archive_entry_size(entry) > 0)
            copyData(reader.get(), writer.get());
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            throw UpdateError::signature(3);
    }
    // Closing is when libarchive applies delayed work such as folder modes, so its result is
    // tested here and not left to the deleter. Each path seen is listed and seen once, so equal
    // counts mean that nothing listed is missing.
    if (archive_write_close(writer.get()) != ARCHIVE_OK || seen.size() != manifest.files.size())
        throw UpdateError::signature(3);
}

// What lies at `file`, without following a link; none for any other kind of file.
std::optional<UpdateManifest::Entry> lookAt(const fs::path &file) {
    struct stat facts {};
    if (::lstat(file.c_str(), &facts) != 0)
        throwErrno("lstat");
    UpdateManifest::Entry found;
    // Keeps the set-user-ID, set-group-ID and sticky bits, so that an added one shows up as a
    // different mode.
    found.mode = facts.st_mode & 07777;
    if (S_ISDIR(facts.st_mode)) {
        found.type = UpdateManifest::Type::dir;
    } else if (S_ISLNK(facts.st_mode)) {
        found.type = UpdateManifest::Type::link;
        found.mode = 0;
        std::error_code error;
        // A link that can't be read gives an empty target. That matches no entry, since manifest()
        // refuses links with an empty target.
        found.target = fs::read_symlink(file, error).string();
    } else if (S_ISREG(facts.st_mode)) {
        found.type = UpdateManifest::Type::file;
        found.size = static_cast<std::uint64_t>(facts.st_size);
        const FileDescriptor opened(openForReading(file));
        std::uint64_t read = 0;
        // The limit is the largest possible, so the whole file is hashed.
        found.sha256 = sha256(opened.fd, UINT64_MAX, read);
    } else {
        return std::nullopt;
    }
    return found;
}

// Compares just what counts for the type: a link's mode is ignored, and a folder's contents are
// covered by their own entries.
bool matches(const UpdateManifest::Entry &listed, const UpdateManifest::Entry &found) {
    if (listed.type != found.type)
        return false;
    switch (listed.type) {
    case UpdateManifest::Type::file:
        return listed.mode == found.mode && listed.size == found.size && listed.sha256 == found.sha256;
    case UpdateManifest::Type::dir:
        return listed.mode == found.mode;
    case UpdateManifest::Type::link:
        return listed.target == found.target;
    }
    return false;
}

void checkTree(const fs::path &tree, const UpdateManifest &manifest) {
    std::map<std::string, UpdateManifest::Entry> found;
    const auto record = [&found](const fs::path &file, const std::string &path) {
        const std::optional<UpdateManifest::Entry> entry = lookAt(file);
        if (!entry)
            throw UpdateError::signature(3);
        found.emplace(path, *entry);
    };
    // The top folder is recorded under its manifest name, whatever `tree` itself is called.
    record(tree, UpdateManifest::top);
    // The walk doesn't enter linked folders, so a link is recorded as a link and nothing behind it
    // is counted. A file at bin/x below `tree` is recorded as "Corvane/bin/x".
    for (auto walk = fs::recursive_directory_iterator(tree); walk != fs::recursive_directory_iterator();
         ++walk)
        record(walk->path(),
               std::string(UpdateManifest::top) + "/" + walk->path().lexically_relative(tree).string());
    // With equal counts and every found path listed, both sets are the same: an extra file fails
    // as surely as a missing one.
    if (found.size() != manifest.files.size())
        throw UpdateError::signature(3);
    for (const auto &[path, entry] : found) {
        const auto listed = manifest.files.find(path);
        if (listed == manifest.files.end() || !matches(listed->second, entry))
            throw UpdateError::signature(3);
    }
}

void checkAppInfo(const fs::path &tree, const QString &identifier, const QString &version) {
    std::ifstream file(tree / "app-info.json", std::ios::binary);
    // A missing or broken file parses to a discarded value, which is not an object and ends in
    // noCorvane().
    const nlohmann::json info = nlohmann::json::parse(file, nullptr, false);
    const auto named = info.is_object() ? info.find("identifier") : info.end();
    if (!info.is_object() || named == info.end() || !named->is_string() ||
        named->get<std::string>() != identifier.toStdString())
        throw UpdateError::noCorvane();
    const auto shown = info.find("version");
    // The key "CorvaneBeta" refuses the app whatever its value, even false.
    if (shown == info.end() || !shown->is_string() || shown->get<std::string>() != version.toStdString() ||
        info.contains("CorvaneBeta"))
        throw UpdateError::notVersion(version);
}

} // namespace

// The envelope is opened first, so no manifest is decoded unless that yields a payload. Identity
// is tested before version, which decides the error shown when both differ.
UpdateManifest UpdatePackage::manifest(const QByteArray &line) const {
    const std::optional<QByteArray> payload = SignedEnvelope::open(line, expected.key);
    if (!payload)
        throw UpdateError::signature(1);
    std::optional<UpdateManifest> read = UpdateManifest::decode(*payload);
    if (!read)
        throw UpdateError::uncheckable();
    if (read->identifier != expected.identifier || read->arch != expected.arch)
        throw UpdateError::noCorvane();
    // A beta is refused even when its version is the expected one.
    if (read->version != expected.version || read->beta)
        throw UpdateError::notVersion(expected.version);
    // All paths and link targets are tested here, before unpack() writes anything and before
    // check() looks at a tree.
    for (const auto &[path, entry] : read->files)
        if (!UpdateManifest::isSafePath(path) ||
            (entry.type == UpdateManifest::Type::link && !UpdateManifest::isSafeLink(path, entry.target)))
            throw UpdateError::unsafeEntry(QString::fromStdString(path));
    return *read;
}

fs::path UpdatePackage::unpack(const fs::path &file, const fs::path &staging) const {
    const FileDescriptor opened(openForReading(file));
    const std::optional<QByteArray> line = firstLine(opened.fd, largestManifest);
    if (!line)
        throw UpdateError::signature(1);
    const UpdateManifest read = manifest(*line);
    // Exactly the signed size and hash, and nothing after.
    const off_t archiveStart = static_cast<off_t>(line->size() + 1);
    // firstLine() has read past the line break. A line of 1200 bytes puts the archive at offset
    // 1201.
    if (::lseek(opened.fd, archiveStart, SEEK_SET) < 0)
        throwErrno("lseek");
    std::uint64_t hashed = 0;
    const std::string digest = sha256(opened.fd, read.archiveSize, hashed);
    char after = 0;
    // The read must return exactly 0, the end of the file; another byte and a failed read are both
    // refused.
    if (hashed != read.archiveSize || digest != read.archiveSHA256 || ::read(opened.fd, &after, 1) != 0)
        throw UpdateError::signature(2);

    // The line is kept beside the tree byte for byte, because check() needs the signed form and
    // not the decoded one.
    std::ofstream(staging / "manifest", std::ios::binary).write(line->constData(), line->size());
    // The writer refuses to go through links, and every entry gets `root` in front, so a link
    // within the staging path itself would make extraction fail. canonical() resolves such links
    // and throws if the folder doesn't exist.
    const fs::path root = fs::canonical(staging);
    // Hashing left the position at the end of the archive, so extraction needs it set back.
    if (::lseek(opened.fd, archiveStart, SEEK_SET) < 0)
        throwErrno("lseek");
    extract(opened.fd, root, read);
    const fs::path tree = root / UpdateManifest::top;
    // Tests what actually reached the disk. A throw here or in extract() leaves the files already
    // written in `staging`.
    check(tree, *line);
    return tree;
}

void UpdatePackage::check(const fs::path &tree, const QByteArray &manifestLine) const {
    const UpdateManifest read = manifest(manifestLine);
    // The tree is compared first, so app-info.json has already matched its signed hash when it is
    // parsed.
    checkTree(tree, read);
    checkAppInfo(tree, expected.identifier, expected.version);
}

QString UpdatePackage::machine() {
    // Zeroed first, so the result is an empty string if uname fails.
    utsname names{};
    ::uname(&names);
    return QString::fromUtf8(names.machine);
}

} // namespace corvane
