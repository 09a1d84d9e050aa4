#pragma once

#include "MTPKit/files/PartialIdentity.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <system_error>

namespace mtpkit {

// Operations on a partial file that act only while its name still holds the expected
// file, so that a file put in its place by the user or another program is never
// truncated, removed or moved over a target. Each one works through a folder
// descriptor and checks the file's device and inode right before it acts. Except for
// the move, they report their outcome instead of throwing.
class PartialFile {
public:
    struct Removal {
        enum class Kind {
            failed,
            removed,
            absent, // the file or its folder was not there
            changed // something else stands under the name, or the name is unsafe
        };
        Kind kind;
        std::error_code error; // for failed

        static Removal failed(int code);
        static Removal removed() { return {Kind::removed, {}}; }
        static Removal absent() { return {Kind::absent, {}}; }
        static Removal changed() { return {Kind::changed, {}}; }

        bool operator==(const Removal &) const = default;
    };

    struct Trim {
        enum class Kind { trimmed, failed, removed, absent, changed };
        Kind kind;
        PartialIdentity identity; // for trimmed: the file as it was left
        std::error_code error;    // for failed

        static Trim trimmed(PartialIdentity identity) { return {Kind::trimmed, identity, {}}; }
        static Trim failed(int code);
        static Trim removed() { return {Kind::removed, {}, {}}; }
        static Trim absent() { return {Kind::absent, {}, {}}; }
        static Trim changed() { return {Kind::changed, {}, {}}; }

        bool operator==(const Trim &) const = default;
    };

    // The ways to move a file without replacing anything, in the order they are tried.
    enum class NoReplaceStep { renameExclusive, hardLink, placeholder };

    using KeepingRule = std::function<std::uint64_t(std::uint64_t currentSize)>;
    using EntryTest = std::function<bool(const struct stat &)>;

    PartialFile() = delete;

    // st_dev as every identity holds it: widened with its sign to 64 bits.
    static std::uint64_t deviceNumber(dev_t device);

    // The identity of an open regular file; none for anything else or when fstat fails.
    static std::optional<PartialIdentity> identity(int of);
    // The identity of the regular file a name holds, without following a link.
    static std::optional<PartialIdentity> identity(const std::filesystem::path &atPath);
    // As identity(of), but a file whose inode number does not last is synced first, so
    // the number read is the one it keeps on disk.
    static std::optional<PartialIdentity> settledIdentity(int of);
    // The same three for a file on a volume already known to keep its inode numbers or
    // not (`lastingInodes`, as an earlier identity of a file there tells): the volume is
    // not asked again, which saves a call for every chunk a download writes.
    static std::optional<PartialIdentity> identity(int of, bool lastingInodes);
    static std::optional<PartialIdentity> identity(const std::filesystem::path &atPath, bool lastingInodes);
    static std::optional<PartialIdentity> settledIdentity(int of, bool lastingInodes);

    // The device of the file system holding a path (links followed).
    static std::optional<std::uint64_t> device(const std::filesystem::path &ofVolumeAt);

    // The UUID of the volume holding an open file, upper case, from the names in
    // `byUUIDFolder` whose block device is that volume's; none when it has none.
    static std::optional<std::string>
    volumeUUID(int ofDescriptor, const std::filesystem::path &byUUIDFolder = "/dev/disk/by-uuid");

    // Opens a folder read-only without following a link at its last component; -1 on
    // failure (errno set). The caller closes it.
    static int openFolder(const std::filesystem::path &path);

    // Removes the file only while the name holds a regular file with the expected device
    // and inode (its size may have changed).
    static Removal remove(const std::filesystem::path &partial, const PartialIdentity &expecting);

    // Shortens the expected file to the length `keeping` gives for its current size;
    // 0 removes it, a length at or beyond the size leaves it as it is.
    static Trim trim(const std::filesystem::path &partial, const PartialIdentity &expecting,
                     const KeepingRule &keeping);

    // Removes one name in an open folder when `ifMatches` accepts its stat record (a link
    // is not followed). Names that could reach outside the folder are refused.
    static Removal remove(int inFolder, const std::string &named, const EntryTest &ifMatches);

    // Moves a file to a name that must not exist yet, by the first way not skipped that
    // the file system supports. Throws std::system_error: EEXIST when the destination
    // exists, ENOTSUP when every usable way is skipped.
    static NoReplaceStep moveWithoutReplacing(const std::filesystem::path &from,
                                              const std::filesystem::path &to,
                                              const std::set<NoReplaceStep> &skipping = {});
};

} // namespace mtpkit
