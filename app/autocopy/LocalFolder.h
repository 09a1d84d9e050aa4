#pragma once

#include <QString>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corvane {

// A folder of this computer opened for a planning walk. The walk never follows a link
// below the folder it starts at: each subfolder is opened by name without following a
// link, and a subfolder that is one of its own ancestors (a bind mount) is not opened
// again, so a walk always ends. Closes itself. Errors are std::system_error with the
// system's message and the path.
class LocalFolder {
public:
    struct Entry {
        std::string bytes; // the name exactly as this computer has it
        QString name;
    };

    // Opens the folder a walk starts at; a link there is followed.
    static LocalFolder open(const std::filesystem::path &path);

    LocalFolder(LocalFolder &&other) noexcept;
    LocalFolder(const LocalFolder &) = delete;
    LocalFolder &operator=(const LocalFolder &) = delete;
    ~LocalFolder();

    const std::filesystem::path &path() const { return path_; }

    // Every name in the folder, hidden ones included, in NameOrder.
    std::vector<Entry> entries() const;
    // The facts of an entry, a link's own rather than its target's.
    struct stat facts(const Entry &entry) const;
    // Whether the folder with these facts is this one or one above it in the walk: a bind
    // mount of an ancestor, which the walk passes over like a link.
    bool encloses(const struct stat &facts) const;
    // Opens the subfolder `entry`, never through a link.
    LocalFolder subfolder(const Entry &entry) const;

private:
    struct FileID {
        dev_t device;
        ino_t inode;
        bool operator==(const FileID &) const = default;
    };

    LocalFolder(int descriptor, std::filesystem::path path, std::vector<FileID> lineage);
    static int openAt(int at, const std::filesystem::path &name, const std::filesystem::path &path,
                      int flags);

    int descriptor;
    std::filesystem::path path_;
    // This folder and the folders above it in the walk, from the first down.
    std::vector<FileID> lineage;
};

} // namespace corvane
