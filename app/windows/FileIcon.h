#pragma once

#include <QIcon>

#include "MTPKit/MTPObject.h"

namespace corvane {

// The picture of a phone object in the file views: the folder symbol for folders, else a
// symbol for the family of the type its extension names (pictures, films, sound, text,
// laid-out documents), else a plain document. One icon per extension, made once.
namespace FileIcon {

QIcon typeIcon(const mtpkit::MTPObject &object);

} // namespace FileIcon

} // namespace corvane
