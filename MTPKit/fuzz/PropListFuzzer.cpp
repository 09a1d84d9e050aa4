#include "MTPKit/fuzz/ProtocolErrorsOnly.h"
#include "MTPKit/tests/MTPDeviceProbe.h"

#include <cstdlib>
#include <set>

using namespace mtpkit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    MTPDeviceProbe::PartialObjects objects;
    std::vector<std::uint32_t> order;
    protocolErrorsOnly([&] { MTPDeviceProbe::mergePropList({data, size}, objects, order); });
    // Every object merged is listed once, in the order first seen, even after a failure.
    if (order.size() != objects.size() ||
        std::set<std::uint32_t>(order.begin(), order.end()).size() != order.size())
        std::abort();
    for (std::uint32_t handle : order)
        if (!objects.contains(handle))
            std::abort();
    return 0;
}
