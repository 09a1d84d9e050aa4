#pragma once

#include <QString>

#include <exception>
#include <string>

namespace corvane {

// Why a folder pair could not be planned, in words for the pair's status line.
class FolderSyncError : public std::exception {
public:
    enum class Kind {
        macFolderMissing, // carries the computer folder's path
        notAFolder        // carries the phone path
    };

    static FolderSyncError macFolderMissing(QString path) {
        return FolderSyncError(Kind::macFolderMissing, std::move(path));
    }
    static FolderSyncError notAFolder(QString path) {
        return FolderSyncError(Kind::notAFolder, std::move(path));
    }

    Kind kind() const { return kind_; }
    const QString &path() const { return path_; }

    QString description() const;
    const char *what() const noexcept override { return what_.c_str(); }

private:
    FolderSyncError(Kind kind, QString path);

    Kind kind_;
    QString path_;
    std::string what_;
};

} // namespace corvane
