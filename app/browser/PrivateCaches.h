#pragma once

#include <QFile>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace corvane {

// The folders in the program's cache where passing copies of phone files are made:
// "Preview", "Thumbnails" and "Drag Out". Their names inside are predictable (the
// phone's history key, the object's handle and name), so each folder is made for this
// user alone and checked to be our own before anything goes into it: nobody else can
// read a phone file there or plant a link for us to write through.
class PrivateCaches {
public:
    PrivateCaches() = delete;

    // Room a copy's name leaves for its temporary form, "." + name + ".part".
    static constexpr int partRoom = 6;

    // The cache folder of this name, made private when missing. Throws std::system_error
    // when it cannot be made or something that is not our own private folder holds a
    // name on the way.
    static std::filesystem::path folder(const char *name);
    // A folder of one object of one phone: the history key made safe, "-", the handle,
    // then `tail`.
    static QString objectFolderName(const QString &historyKey, std::uint32_t handle,
                                    const QString &tail = QString());
    // The name of an object's copy: the phone's name made safe, fitted so that its
    // temporary name still fits the file system.
    static QString copyName(const std::string &phoneName);
    // Makes a new private folder named by `pattern` with its trailing "XXXXXX" replaced so
    // that no folder has the name yet. Throws std::system_error.
    static std::filesystem::path freshFolder(const std::filesystem::path &pattern);
    // Removes a cache folder with everything in it, following no link; a missing folder
    // or a failure is not reported.
    static void remove(const char *name);
    // A file of ours in a cache folder, opened for reading without following a link in
    // its place; a null pointer when it cannot be opened.
    static std::unique_ptr<QFile> openForReading(const std::filesystem::path &file);
};

} // namespace corvane
