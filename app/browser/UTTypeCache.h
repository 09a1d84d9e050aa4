#pragma once

#include "app/browser/UTType.h"

#include <optional>
#include <string>

namespace corvane {

// The type of each file-name extension, asked of the desktop's MIME catalogue once per
// extension and kept for the life of the process (an answer of no type included). Main
// thread only.
class UTTypeCache {
public:
    UTTypeCache() = delete;

    // `extension` is lower-case without its dot, as MTPObject::fileExtension() gives it.
    // None for an empty extension and for one the catalogue does not know.
    static std::optional<UTType> type(const std::string &extension);
};

} // namespace corvane
