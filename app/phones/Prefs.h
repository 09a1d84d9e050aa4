#pragma once

#include <QString>

#include <filesystem>
#include <optional>
#include <vector>

namespace corvane {

// The settings several parts of the program read, each key with its type and default in
// one place. Reads never fail: a missing value, or one of another type, reads as its
// default. Phone-keyed settings are dictionaries under one key, indexed by the phone's
// history key.
class Prefs {
public:
    Prefs() = delete;

    // "downloadFolder" when it holds a non-empty path (whether or not the folder exists),
    // else the user's Downloads folder, else the home folder.
    static std::filesystem::path downloadFolderURL();
    // "downloadFolder" when it holds a non-empty path: the folder the person chose.
    static std::optional<std::filesystem::path> chosenDownloadFolder();
    // The person chose `folder` for downloads: it is kept with the file system it is on
    // now, as a tool's folder is, so that downloads there while that drive is away are
    // refused instead of landing in the empty folder it leaves.
    static void setDownloadFolder(const std::filesystem::path &folder);
    // "resumeTransfers" and "openWhenReady": on unless stored as the Bool false.
    static bool resumesTransfers();
    static bool opensWhenReady();

    // A location is the storage's display name followed by the folder names from its root.
    static std::optional<std::vector<QString>> browserLocation(const QString &historyKey);
    static void setBrowserLocation(const std::vector<QString> &location, const QString &historyKey);

    static std::optional<QString> nickname(const QString &historyKey);
    // Every phone's nickname; none when the dictionary is unreadable.
    static std::vector<QString> nicknames();
    // No nickname removes the phone's entry.
    static void setNickname(const std::optional<QString> &nickname, const QString &historyKey);
};

} // namespace corvane
