#pragma once

#include <QByteArray>
#include <QString>

#include "app/services/UpdateManifest.h"

#include <filesystem>

namespace corvane {

// An update file and the tree it unpacks to. Line 1 is the signed manifest, the rest a tar
// archive of the one folder "Corvane". Nothing of the archive is unpacked before the
// manifest's signature, the archive's size and its hash hold, and nothing is written that
// the manifest does not list. Runs on a worker thread: every call blocks; failures throw
// UpdateError (or the file system's error).
class UpdatePackage {
public:
    struct Expected {
        QByteArray key; // the update key, 32 bytes
        QString identifier;
        QString arch;
        QString version;
    };

    static constexpr qsizetype largestManifest = 1024 * 1024;

    explicit UpdatePackage(Expected expected) : expected(std::move(expected)) {}

    // Checks `file` and unpacks it into `staging` (an empty folder); returns the unpacked
    // "Corvane" folder. The manifest line is kept as `staging`/"manifest".
    std::filesystem::path unpack(const std::filesystem::path &file,
                                 const std::filesystem::path &staging) const;

    // Whether `tree` is exactly what the signed `manifestLine` lists, and its app-info.json
    // names this application at the expected version; throws otherwise.
    void check(const std::filesystem::path &tree, const QByteArray &manifestLine) const;

    // The manifest of a signed first line; throws when it does not verify or read, or names
    // another application, arch or version.
    UpdateManifest manifest(const QByteArray &line) const;

    // The machine name of this computer, as update files are named by it.
    static QString machine();

private:
    Expected expected;
};

} // namespace corvane
