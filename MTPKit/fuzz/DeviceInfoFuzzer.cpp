/*
 * Decodes the raw input as one device info dataset, tolerating no exception but a protocol error.
 */
#include "MTPKit/codec/detail/MTPDeviceInfo.h"
#include "MTPKit/fuzz/ProtocolErrorsOnly.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    protocolErrorsOnly([&] { mtpkit::MTPDeviceInfo::decode({data, size}); });
    return 0;
}
