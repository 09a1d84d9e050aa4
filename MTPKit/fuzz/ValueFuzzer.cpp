#include "MTPKit/codec/MTPReader.h"
#include "MTPKit/fuzz/ProtocolErrorsOnly.h"

// The input is a sequence of requests: a data type code, a byte choosing the read, then
// whatever the read consumes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    protocolErrorsOnly([&] {
        mtpkit::MTPReader reader({data, size});
        for (;;) {
            const std::uint16_t type = reader.u16();
            switch (reader.u8() % 4) {
            case 0:
                reader.integer(type);
                break;
            case 1:
                reader.skipValue(type);
                break;
            case 2:
                reader.u16Array();
                break;
            default:
                reader.u32Array();
                break;
            }
        }
    });
    return 0;
}
