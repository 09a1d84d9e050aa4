#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace corvane {

// The signed first line of an update file: what the archive after it is and holds.
struct UpdateManifest {
    enum class Type { file, dir, link };
    struct Entry {
        Type type = Type::file;
        std::uint32_t mode = 0;
        std::uint64_t size = 0;
        std::string sha256; // lower-case hex, files only
        std::string target; // links only
        bool operator==(const Entry &) const = default;
    };

    QString identifier;
    QString version;
    QString arch;
    std::uint64_t archiveSize = 0;
    std::string archiveSHA256;
    bool beta = false;
    // By path: "Corvane" and the paths under "Corvane/".
    std::map<std::string, Entry> files;

    // The manifest's JSON, strictly: "format" 1, "kind" "corvane-update", every key of its
    // type. None otherwise.
    static std::optional<UpdateManifest> decode(const QByteArray &json);

    // A path an update may write: "Corvane" or below it, no empty, "." or ".." part.
    static bool isSafePath(const std::string &path);
    // A link at `path` whose relative `target` stays inside the top folder.
    static bool isSafeLink(const std::string &path, const std::string &target);

    // The top folder every update holds.
    static constexpr const char *top = "Corvane";
};

} // namespace corvane
