/*
 * Stands in for USB discovery by keeping a map of plugged-in simulated phones and reporting
 * changes to it as attaches and detaches. Each attach carries a descriptor and a factory, which
 * builds an MTPDevice on the phone's loopback transport. Interface holds live in a separate
 * shared, locked table, because devices read it from their own queues.
 */
#include "testsupport/phones/TestPhoneDiscovery.h"

#include "testsupport/phone/FakeClock.h"

#include "MTPKit/runtime/MTPError.h"

namespace corvane::test {

// Inside the parentheses `clock` is the parameter, not the member being initialised.
TestPhoneDiscovery::TestPhoneDiscovery(std::shared_ptr<mtpkit::Clock> clock)
    : clock(clock ? std::move(clock) : std::make_shared<mtpkit::sim::FakeClock>()) {}

void TestPhoneDiscovery::start() {
    if (started)
        return;
    // Set before the walk: a phone plugged in by a handler is missing from the walk's copy, so
    // plugIn() has to report it itself.
    started = true;
    forEachCurrentInterface([this](const mtpkit::MTPInterfaceDescriptor &descriptor,
                                   const DeviceFactory &make) { attached(descriptor, make); });
}

void TestPhoneDiscovery::forEachCurrentInterface(const AttachHandler &body) {
    // A copy, so that a handler that plugs or unplugs phones does not upset the walk.
    const auto phones = plugged;
    for (const auto &[id, phone] : phones)
        body(describe(*phone, id), factory(phone, id));
}

std::uint64_t TestPhoneDiscovery::plugIn(std::shared_ptr<mtpkit::sim::SimulatedPhone> phone) {
    unplug(*phone);
    phone->plugIn();
    const std::uint64_t id = nextID++;
    // Entered before it is reported, so a handler can already look up the phone's registry ID.
    plugged.emplace(id, phone);
    if (started)
        attached(describe(*phone, id), factory(phone, id));
    return id;
}

void TestPhoneDiscovery::unplug(const mtpkit::sim::SimulatedPhone &phone) {
    const std::optional<std::uint64_t> id = registryID(phone);
    if (!id)
        return;
    // The map may hold the last reference to the phone, and `phone` would dangle after the erase
    // without this one.
    const std::shared_ptr<mtpkit::sim::SimulatedPhone> kept = plugged.at(*id);
    plugged.erase(*id);
    kept->unplug();
    if (started)
        detached(*id);
}

void TestPhoneDiscovery::holdInterface(const mtpkit::sim::SimulatedPhone &phone,
                                       std::optional<mtpkit::USBOwner> owner) {
    const std::lock_guard guard(holds->lock);
    holds->owners[&phone] = std::move(owner);
}

// The outer optional tells whether the interface is held, the inner one whether the holder can be
// named.
std::optional<std::optional<mtpkit::USBOwner>>
TestPhoneDiscovery::Holds::of(const mtpkit::sim::SimulatedPhone &phone) {
    const std::lock_guard guard(lock);
    const auto found = owners.find(&phone);
    if (found == owners.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::uint64_t> TestPhoneDiscovery::registryID(const mtpkit::sim::SimulatedPhone &phone) const {
    for (const auto &[id, each] : plugged)
        if (each.get() == &phone)
            return id;
    return std::nullopt;
}

mtpkit::MTPInterfaceDescriptor TestPhoneDiscovery::describe(const mtpkit::sim::SimulatedPhone &phone,
                                                            std::uint64_t registryID) {
    const mtpkit::sim::PhoneIdentity &identity = phone.identity();
    return {.registryID = registryID,
            .productName = identity.model,
            .vendorName = identity.manufacturer,
            .serial = identity.serial,
            .vendorID = identity.vendorID,
            .productID = identity.productID,
            .isPTP = false};
}

DeviceDiscovery::DeviceFactory
TestPhoneDiscovery::factory(const std::shared_ptr<mtpkit::sim::SimulatedPhone> &phone,
                            std::uint64_t registryID) const {
    // Captures shared pointers and not `this`, so devices made here keep working after the
    // discovery is gone.
    return [phone, registryID, clock = clock, holds = holds] {
        // The factory holds the phone, so the phone outlives every transport made to it.
        mtpkit::MTPTransportFactory transports = [phone, holds, inner = phone->transportFactory()](
                                                     std::shared_ptr<mtpkit::LinkActivity> activity) {
            // Looked up each time a transport is made, so a hold set after the device was built
            // still blocks its next opening.
            if (const auto owner = holds->of(*phone))
                throw mtpkit::MTPError::deviceInUse(*owner);
            return inner(std::move(activity));
        };
        mtpkit::MTPDevice::OwnerLookup owner = [phone, holds] {
            // An interface that is free and one held by an unnamed program both come out as no
            // owner.
            return holds->of(*phone).value_or(std::nullopt);
        };
        return std::make_shared<mtpkit::MTPDevice>(registryID, std::move(transports), std::move(owner),
                                                   clock);
    };
}

} // namespace corvane::test
