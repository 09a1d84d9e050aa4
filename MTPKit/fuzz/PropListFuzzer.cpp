#include "MTPKit/codec/MTPReader.h"
#include "MTPKit/files/detail/PartialObjects.h"
#include "MTPKit/fuzz/ProtocolErrorsOnly.h"

#include <cstdlib>
#include <set>
#include <vector>

using namespace mtpkit;

namespace {

// The handles of a whole dataset in the order first seen, added to `order` and `seen`; a
// dataset cut short adds none.
void noteHandles(std::span<const std::uint8_t> dataset, std::vector<std::uint32_t> &order,
                 std::set<std::uint32_t> &seen) {
    std::vector<std::uint32_t> found;
    try {
        MTPReader reader(dataset);
        const std::uint32_t count = reader.u32();
        for (std::uint32_t i = 0; i < count; ++i) {
            found.push_back(reader.u32());
            reader.u16();
            reader.skipValue(reader.u16());
        }
    } catch (const MTPError &) {
        return;
    }
    for (const std::uint32_t handle : found)
        if (seen.insert(handle).second)
            order.push_back(handle);
}

} // namespace

// The input is merged as two lists, split at a place its first byte chooses, so that
// handles seen in both and handles new in the second are merged alike.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    const std::size_t split = std::min<std::size_t>(data[0], input.size());
    PartialObjects objects;
    std::vector<std::uint32_t> expected;
    std::set<std::uint32_t> seen;
    for (const std::span<const std::uint8_t> list : {input.first(split), input.subspan(split)}) {
        protocolErrorsOnly([&] { objects.merge(list); });
        noteHandles(list, expected, seen);
    }
    // Every handle merged is handed over once, in the order first seen.
    std::vector<std::uint32_t> handed;
    objects.takeInOrder([&](std::uint32_t handle, const PartialObject &) { handed.push_back(handle); });
    if (handed != expected)
        std::abort();
    return 0;
}
