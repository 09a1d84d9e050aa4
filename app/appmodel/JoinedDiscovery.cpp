#include "app/appmodel/JoinedDiscovery.h"

namespace corvane {

JoinedDiscovery::JoinedDiscovery(std::vector<std::unique_ptr<DeviceDiscovery>> parts)
    : parts(std::move(parts)) {}

void JoinedDiscovery::start() {
    for (const std::unique_ptr<DeviceDiscovery> &part : parts) {
        // Read at each report, so that handlers set or replaced later are the ones called.
        part->onAttach = [this](const mtpkit::MTPInterfaceDescriptor &descriptor,
                                const DeviceFactory &factory) { attached(descriptor, factory); };
        part->onDetach = [this](std::uint64_t registryID) { detached(registryID); };
        part->start();
    }
}

void JoinedDiscovery::forEachCurrentInterface(const AttachHandler &body) {
    for (const std::unique_ptr<DeviceDiscovery> &part : parts)
        part->forEachCurrentInterface(body);
}

} // namespace corvane
