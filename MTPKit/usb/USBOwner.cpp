/*
 * Recognises two mounter daemons by exact name and shows both under one label.
 */
#include "MTPKit/usb/USBOwner.h"

namespace mtpkit {

bool USBOwner::isSystemDaemon() const { return name == "gvfsd-mtp" || name == "gvfsd-gphoto2"; }

std::string USBOwner::displayName() const { return isSystemDaemon() ? "File Manager" : name; }

} // namespace mtpkit
