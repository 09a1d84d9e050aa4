#include "testsupport/phone/PhoneObject.h"

#include "MTPKit/MTPObjectFormat.h"

namespace mtpkit::sim {

bool PhoneObject::isFolder() const { return format == MTPObjectFormat::association; }

} // namespace mtpkit::sim
