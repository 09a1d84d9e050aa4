#pragma once

#include <QString>

#include "MTPKit/codec/MTPObject.h"

namespace corvane {

// The texts the file views show for a phone object's name, date and size.
namespace ObjectTexts {

// The object's name as it is shown: with the characters that could make it pose as
// another made visible.
QString name(const mtpkit::MTPObject &object);

// The modification date, abbreviated, with the short time, in the user's locale; "--"
// without one.
QString modified(const mtpkit::MTPObject &object);
// The size as file sizes are shown; "--" for a folder.
QString size(const mtpkit::MTPObject &object);

} // namespace ObjectTexts

} // namespace corvane
