#pragma once

#include "MTPKit/device/MTPDevice.h"
#include "MTPKit/usb/MTPInterfaceDescriptor.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace corvane {

// Where the application hears of phones coming and going, so that the app model never
// deals with USB itself. Handlers run on the main thread.
class DeviceDiscovery {
public:
    // Makes the phone's MTPDevice; valid only while the handler it was given to runs.
    using DeviceFactory = std::function<std::shared_ptr<mtpkit::MTPDevice>()>;
    using AttachHandler = std::function<void(const mtpkit::MTPInterfaceDescriptor &, const DeviceFactory &)>;
    using DetachHandler = std::function<void(std::uint64_t registryID)>;

    virtual ~DeviceDiscovery() = default;

    // Called once for each MTP interface that shows up. Replacing it sends later arrivals
    // to the new handler; an empty one drops them.
    AttachHandler onAttach;
    // Called once for each interface that goes away, also for some never reported.
    DetachHandler onDetach;

    // Starts watching. Interfaces already present reach onAttach during the call on USB;
    // the virtual phones' discovery reports them once its first look has ended, so nothing
    // may count on them being attached when this returns.
    virtual void start() = 0;
    // Calls `body` once for each MTP interface present now, with the same factory as an
    // attach would give.
    virtual void forEachCurrentInterface(const AttachHandler &body) = 0;

protected:
    void attached(const mtpkit::MTPInterfaceDescriptor &descriptor, const DeviceFactory &factory) const {
        if (onAttach)
            onAttach(descriptor, factory);
    }
    void detached(std::uint64_t registryID) const {
        if (onDetach)
            onDetach(registryID);
    }
};

} // namespace corvane
