#pragma once

// A phone that is attached but never opened, for the transfer engine's benchmarks whose
// stand-in copy takes nothing from it.

#include "app/phones/ConnectedDevice.h"
#include "testsupport/phone/SimulatedPhone.h"

#include <cstdint>
#include <memory>

namespace bench {

struct AttachedPhone {
    static constexpr std::uint64_t id = 7;

    mtpkit::sim::SimulatedPhone simulated;
    corvane::ConnectedDevice device{
        mtpkit::MTPInterfaceDescriptor{.registryID = id, .productName = "Pixel 7", .vendorName = "Google"},
        std::make_shared<mtpkit::MTPDevice>(id, simulated.transportFactory())};
};

} // namespace bench
