#pragma once

#include <QString>

#include "MTPKit/codec/MTPObject.h"

#include <vector>

namespace corvane {

// One titled group of objects the browser shows; the title is unique within one grouping.
struct FileGroup {
    QString title;
    std::vector<mtpkit::MTPObject> items;

    bool operator==(const FileGroup &) const = default;
};

} // namespace corvane
