#include "MTPKit/codec/MTPNewObjectInfo.h"
#include "MTPKit/codec/MTPObject.h"
#include "MTPKit/codec/UTF16.h"
#include "MTPKit/fuzz/ProtocolErrorsOnly.h"

#include <cstdlib>

using namespace mtpkit;

namespace {

// A listed object announced back to a phone must decode to the same name, format and storage.
void checkAnnouncedBack(const MTPObject &object) {
    if (UTF16::fromUTF8(object.name).size() > 254)
        return; // the writer cuts such a name
    const MTPNewObjectInfo info{object.storageID, object.parent, object.name, object.format, object.size, {}};
    const MTPObject announced = MTPObject::decode(object.handle, info.encoded());
    if (announced.name != object.name || announced.format != object.format ||
        announced.storageID != object.storageID)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    protocolErrorsOnly([&] {
        const MTPObject object = MTPObject::decode(1, {data, size});
        object.mayHaveThumbnail();
        object.isVideo();
        checkAnnouncedBack(object);
    });
    return 0;
}
