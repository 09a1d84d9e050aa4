/*
 * Turns a device info dataset into an MTPDeviceInfo by reading it front to back with one
 * MTPReader. The fields carry no tags or offsets, so one that is not kept must still be read to
 * bring the position to the next.
 */
#include "MTPKit/codec/detail/MTPDeviceInfo.h"

#include "MTPKit/codec/MTPReader.h"

namespace mtpkit {

namespace {

// Repeated codes and their order are lost; what remains answers whether a code is listed.
std::set<std::uint16_t> asSet(const std::vector<std::uint16_t> &values) {
    return {values.begin(), values.end()};
}

} // namespace

MTPDeviceInfo MTPDeviceInfo::decode(std::span<const std::uint8_t> data) {
    MTPReader reader(data);
    MTPDeviceInfo info;
    reader.u16(); // StandardVersion
    reader.u32(); // VendorExtensionID
    reader.u16(); // VendorExtensionVersion
    info.vendorExtension = reader.string();
    reader.u16(); // FunctionalMode
    info.operations = asSet(reader.u16Array());
    reader.u16Array(); // EventsSupported
    info.deviceProperties = asSet(reader.u16Array());
    reader.u16Array(); // CaptureFormats
    reader.u16Array(); // PlaybackFormats
    info.manufacturer = reader.string();
    info.model = reader.string();
    info.version = reader.string();
    info.serial = reader.string();
    return info;
}

} // namespace mtpkit
