/*
 * Tells folders from files by the object's format code alone.
 */
#include "testsupport/phone/PhoneObject.h"

#include "MTPKit/codec/MTPObjectFormat.h"

namespace mtpkit::sim {

bool PhoneObject::isFolder() const { return format == MTPObjectFormat::association; }

} // namespace mtpkit::sim
