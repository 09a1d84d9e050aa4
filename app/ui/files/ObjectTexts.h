#pragma once

#include <QString>

#include "MTPKit/codec/MTPObject.h"

namespace corvane {

// The texts the file views show for a phone object's date and size.
namespace ObjectTexts {

// The modification date, abbreviated, with the short time, in the user's locale; "--"
// without one.
QString modified(const mtpkit::MTPObject &object);
// The size as file sizes are shown; "--" for a folder.
QString size(const mtpkit::MTPObject &object);

} // namespace ObjectTexts

} // namespace corvane
