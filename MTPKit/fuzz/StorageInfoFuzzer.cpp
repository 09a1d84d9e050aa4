/*
 * Decodes the input as a storage with a fixed ID, then builds its display name from whatever was
 * decoded.
 */
#include "MTPKit/codec/MTPStorage.h"
#include "MTPKit/fuzz/ProtocolErrorsOnly.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    protocolErrorsOnly([&] { mtpkit::MTPStorage::decode(0x00010001, {data, size}).displayName(); });
    return 0;
}
