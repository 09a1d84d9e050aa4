#pragma once

#include "MTPKit/device/MTPDevice.h"

namespace mtpkit {

// Reaches the private transaction core of an MTPDevice, which tests and the fuzzer drive
// directly. Called on the device's queue, like the operations that use it.
struct MTPDeviceProbe {
    using Response = MTPDevice::Response;

    static Response transact(MTPDevice &device, std::uint16_t op, const std::vector<std::uint32_t> &params,
                             MTPDevice::Outgoing *send = nullptr, const MTPDevice::Sink &receive = {},
                             Seconds timeout = Seconds(30)) {
        return device.transact(op, params, send, receive, timeout);
    }
    static std::vector<std::uint8_t> fetch(MTPDevice &device, std::uint16_t op,
                                           const std::vector<std::uint32_t> &params) {
        return device.fetch(op, params, Seconds(30));
    }
    static std::uint64_t fetchPropertyU64(MTPDevice &device, std::uint32_t handle, std::uint16_t property) {
        return device.fetchPropertyU64(handle, property);
    }
    static void ensureReady(MTPDevice &device) { device.ensureReady(); }
    // Makes a transport as open() does, without a session.
    static void attach(MTPDevice &device) { device.transport = device.transportFactory(device.activity_); }
    static Response parseResponse(std::span<const std::uint8_t> bytes) {
        return MTPDevice::parseResponse(bytes);
    }
    static void setDatasetLimit(MTPDevice &device, std::size_t bytes) { device.datasetLimit = bytes; }
    static void setLastTransactionID(MTPDevice &device, std::uint32_t tid) { device.transactionID = tid; }
};

} // namespace mtpkit
