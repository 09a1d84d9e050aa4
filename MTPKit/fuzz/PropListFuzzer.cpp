#include "MTPKit/PartialObjects.h"
#include "MTPKit/fuzz/ProtocolErrorsOnly.h"

#include <cstdlib>
#include <set>

using namespace mtpkit;

// The input is merged as two lists, split at a place its first byte chooses, so that
// handles seen in both and handles new in the second are merged alike.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    const std::size_t split = std::min<std::size_t>(data[0], input.size());
    PartialObjects objects;
    protocolErrorsOnly([&] { objects.merge(input.first(split)); });
    protocolErrorsOnly([&] { objects.merge(input.subspan(split)); });
    // Every object merged is handed over once.
    std::set<std::uint32_t> seen;
    std::move(objects).takeInOrder([&](std::uint32_t handle, const PartialObject &) {
        if (!seen.insert(handle).second)
            std::abort();
    });
    return 0;
}
