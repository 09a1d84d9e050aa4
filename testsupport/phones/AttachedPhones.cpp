/*
 * Builds a simulated phone and the ConnectedDevice that faces it, and keeps both in a map under
 * the registry ID.
 */
#include "testsupport/phones/AttachedPhones.h"

namespace corvane::test {

ConnectedDevice &AttachedPhones::attach(std::uint64_t id, const std::string &name) {
    Phone &phone = phones[id];
    phone.simulated = std::make_unique<mtpkit::sim::SimulatedPhone>();
    auto mtp = std::make_shared<mtpkit::MTPDevice>(id, phone.simulated->transportFactory());
    // Attaching under an ID already in use destroys the earlier ConnectedDevice, so references
    // returned for it become invalid.
    phone.device = std::make_unique<ConnectedDevice>(
        mtpkit::MTPInterfaceDescriptor{.registryID = id, .productName = name, .vendorName = "Google"},
        std::move(mtp));
    return *phone.device;
}

ConnectedDevice *AttachedPhones::find(std::uint64_t id) const {
    const auto found = phones.find(id);
    return found == phones.end() ? nullptr : found->second.device.get();
}

} // namespace corvane::test
