/*
 * Turns a kind and a path into the one sentence that explains a failed planning, built at
 * construction so that what() only returns stored text.
 */
#include "app/foldersync/FolderSyncError.h"

#include "app/platform/Convert.h"
#include "app/platform/Paths.h"
#include "app/platform/ShownText.h"

namespace corvane {

// description() reads kind_ and path_, so what_ must stay declared after both.
FolderSyncError::FolderSyncError(Kind kind, QString path)
    : kind_(kind), path_(std::move(path)), what_(Convert::toStdString(description())) {}

QString FolderSyncError::description() const {
    switch (kind_) {
    case Kind::macFolderMissing:
        return QStringLiteral("The folder “%1” on this computer isn't there. If it's on an external drive, "
                              "connect the drive.")
            .arg(Paths::homeRelative(path_));
    case Kind::notAFolder:
        return QStringLiteral("“%1” on the phone isn't a folder.").arg(ShownText::of(path_));
    }
    return {};
}

} // namespace corvane
