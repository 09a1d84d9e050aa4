/*
 * Gives each opened phone file a path of its own under one folder, which removeAll() clears as a
 * whole. fileFor() makes the folders but not the file; filling it is the caller's part.
 */
#include "app/browser/OpenCopies.h"

#include "app/browser/PrivateCaches.h"
#include "app/platform/Convert.h"
#include "app/platform/Folders.h"
#include "app/transfers/LocalName.h"

#include <system_error>

namespace corvane {

std::filesystem::path OpenCopies::folder() { return Folders::temporary() / "Open"; }

std::filesystem::path OpenCopies::fileFor(const QString &historyKey, const mtpkit::MTPObject &object) {
    const std::filesystem::path open = folder();
    Folders::makePrivateFolder(open);
    const std::filesystem::path copies =
        open / Convert::toPath(PrivateCaches::objectFolderName(historyKey, object.handle));
    Folders::makePrivateFolder(copies);
    return copies / Convert::toPath(LocalName::safe(Convert::toQString(object.name)));
}

void OpenCopies::removeAll() {
    try {
        std::error_code ignored;
        // The error code takes failures of the removal itself, while the catch below is for
        // folder(), which is evaluated first.
        std::filesystem::remove_all(folder(), ignored);
    } catch (const std::system_error &) {
        // No private temporary folder of ours: no copies either.
    }
}

} // namespace corvane
