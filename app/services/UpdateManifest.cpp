/*
 * Decodes the JSON of an update manifest and judges its paths and links by their text alone.
 * decode() refuses the whole manifest at the first key that is missing or of the wrong type, and
 * reads each listed file through entry(). It does not look at whether paths are safe: isSafePath()
 * and isSafeLink() are separate steps that a caller must run before using a path.
 */
#include "app/services/UpdateManifest.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace corvane {

namespace {

using nlohmann::json;

// Splits at every slash and keeps empty pieces: "a//b" gives "a", "", "b", and "" gives one empty
// piece. The result therefore has at least one element, which the front() and pop_back() calls
// below rely on.
std::vector<std::string> parts(const std::string &path) {
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    for (;;) {
        const auto slash = path.find('/', start);
        // Without another slash, `slash` is npos and the count is still far too large, so substr
        // stops at the end of the string.
        pieces.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos)
            return pieces;
        start = slash + 1;
    }
}

// The pointer leads into `object` and is good only as long as that lives unchanged. A value that
// is not an object has no members, so it gives null too.
const json *member(const json &object, const char *key, json::value_t type) {
    const auto found = object.find(key);
    if (found == object.end())
        return nullptr;
    const bool matches =
        type == json::value_t::number_unsigned ? found->is_number_unsigned() : found->type() == type;
    return matches ? &*found : nullptr;
}

bool text(const json &object, const char *key, std::string &into) {
    const json *found = member(object, key, json::value_t::string);
    if (found == nullptr)
        return false;
    into = found->get<std::string>();
    return true;
}

// SHA-256 is 32 bytes, hence 64 digits. Upper case is refused because digests are later compared
// as plain strings with lower-case ones.
bool isHexDigest(const std::string &digest) {
    return digest.size() == 64 && digest.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::optional<UpdateManifest::Entry> entry(const json &file, std::string &path) {
    UpdateManifest::Entry read;
    std::string type;
    const json *mode = member(file, "mode", json::value_t::number_unsigned);
    if (!file.is_object() || !text(file, "path", path) || !text(file, "type", type) || mode == nullptr)
        return std::nullopt;
    // JSON has no octal, so the manifest writes 0644 as 420 and 0755 as 493.
    read.mode = static_cast<std::uint32_t>(mode->get<std::uint64_t>());
    if (type == "file") {
        read.type = UpdateManifest::Type::file;
        const json *size = member(file, "size", json::value_t::number_unsigned);
        // Just these two modes are accepted, so a set-user-ID mode such as 04755 refuses the
        // manifest.
        if (size == nullptr || !text(file, "sha256", read.sha256) || !isHexDigest(read.sha256) ||
            (read.mode != 0644 && read.mode != 0755))
            return std::nullopt;
        read.size = size->get<std::uint64_t>();
    } else if (type == "dir") {
        read.type = UpdateManifest::Type::dir;
        if (read.mode != 0755)
            return std::nullopt;
    } else if (type == "link") {
        // A link must carry a "mode" as well, but its value is not checked.
        read.type = UpdateManifest::Type::link;
        if (!text(file, "target", read.target))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    return read;
}

} // namespace

std::optional<UpdateManifest> UpdateManifest::decode(const QByteArray &bytes) {
    const json manifest = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!manifest.is_object())
        return std::nullopt;
    const json *format = member(manifest, "format", json::value_t::number_unsigned);
    std::string kind, identifier, version, arch;
    const json *size = member(manifest, "archiveSize", json::value_t::number_unsigned);
    const json *files = member(manifest, "files", json::value_t::array);
    UpdateManifest read;
    if (format == nullptr || format->get<std::uint64_t>() != 1 || !text(manifest, "kind", kind) ||
        kind != "corvane-update" || !text(manifest, "identifier", identifier) ||
        !text(manifest, "version", version) || !text(manifest, "arch", arch) || size == nullptr ||
        !text(manifest, "archiveSHA256", read.archiveSHA256) || !isHexDigest(read.archiveSHA256) ||
        files == nullptr)
        return std::nullopt;
    // A missing "beta" means false; one that is present must be a boolean.
    if (manifest.contains("beta")) {
        const json *beta = member(manifest, "beta", json::value_t::boolean);
        if (beta == nullptr)
            return std::nullopt;
        read.beta = beta->get<bool>();
    }
    read.identifier = QString::fromStdString(identifier);
    read.version = QString::fromStdString(version);
    read.arch = QString::fromStdString(arch);
    read.archiveSize = size->get<std::uint64_t>();
    for (const json &file : *files) {
        std::string path;
        std::optional<Entry> listed = entry(file, path);
        // emplace reports false for a path already listed, so a duplicate refuses the manifest and
        // neither entry silently wins.
        if (!listed || !read.files.emplace(path, std::move(*listed)).second)
            return std::nullopt;
    }
    return read;
}

bool UpdateManifest::isSafePath(const std::string &path) {
    const std::vector<std::string> pieces = parts(path);
    if (pieces.front() != top)
        return false;
    // An empty piece comes from a doubled or trailing slash: "Corvane/bin/" is refused,
    // "Corvane/bin" is not.
    for (const std::string &piece : pieces)
        if (piece.empty() || piece == "." || piece == "..")
            return false;
    return true;
}

bool UpdateManifest::isSafeLink(const std::string &path, const std::string &target) {
    if (target.empty() || target.front() == '/')
        return false;
    // A relative target starts from the folder that holds the link, so the link's own name is
    // dropped first.
    std::vector<std::string> at = parts(path);
    at.pop_back();
    // Walks the target piece by piece. For "Corvane/lib/a", the target "../bin/b" goes from
    // Corvane/lib to Corvane and ends at Corvane/bin/b, which is accepted. "../../Corvane/x" is
    // refused at the second "..", although it would come back in.
    for (const std::string &piece : parts(target)) {
        if (piece.empty() || piece == ".")
            continue;
        if (piece == "..") {
            at.pop_back();
            // Above the top folder is outside the tree.
            if (at.empty())
                return false;
        } else {
            at.push_back(piece);
        }
    }
    return !at.empty();
}

} // namespace corvane
