#pragma once

#include <QIcon>

#include "app/browser/UTType.h"

#include "MTPKit/codec/MTPObject.h"

#include <optional>
#include <string>

namespace corvane {

// The type of each file-name extension, asked of the desktop's MIME catalogue once per
// extension and kept for the life of the process (an answer of no type included), and
// the icon drawn for each extension, and for folders, kept the same way. Main thread
// only.
class UTTypeCache {
public:
    UTTypeCache() = delete;

    // `extension` is lower-case without its dot, as MTPObject::fileExtension() gives it.
    // None for an empty extension and for one the catalogue does not know.
    static std::optional<UTType> type(const std::string &extension);
    // The desktop theme's icon of the object's type, else of its type's generic kind,
    // else the program's own file or folder icon. Never a null icon.
    static QIcon icon(const mtpkit::MTPObject &object);
};

} // namespace corvane
