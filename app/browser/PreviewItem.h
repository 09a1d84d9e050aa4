#pragma once

#include <QString>

#include "MTPKit/codec/MTPObject.h"

#include <filesystem>
#include <optional>

namespace corvane {

// One phone file the preview steps through: what it shows (nothing yet, the placeholder
// picture, or the fetched copy) and the title above it.
struct PreviewItem {
    mtpkit::MTPObject object;
    std::optional<std::filesystem::path> url;
    QString title;
};

} // namespace corvane
