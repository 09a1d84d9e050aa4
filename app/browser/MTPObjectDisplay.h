#pragma once

#include <QString>

#include "MTPKit/codec/Date.h"
#include "MTPKit/codec/MTPObject.h"

#include <cstdint>

namespace corvane {

// What the list view shows and sorts by for a phone object. MTPKit stays free of Qt, so
// these live here rather than on MTPObject.

// The object's date; an object without one sorts before every dated object.
mtpkit::Date modifiedSortKey(const mtpkit::MTPObject &object);
// A folder counts as empty, whatever size the phone reports for it.
std::uint64_t sizeSortKey(const mtpkit::MTPObject &object);
// "Folder", the catalogue's description of the extension's type, "Document" without an
// extension, else the extension in capitals and " file".
QString kindDescription(const mtpkit::MTPObject &object);

} // namespace corvane
