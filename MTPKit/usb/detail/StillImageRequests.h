#pragma once

#include "MTPKit/codec/Date.h"
#include "MTPKit/device/MTPTransport.h"
#include "MTPKit/runtime/Clock.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace mtpkit {

// The still-image class requests that a phone's MTP interface answers, and how a transport
// uses them to abandon a transaction, whatever carries them to the phone.
namespace StillImageRequests {

// bmRequestType of the class requests: class, to the interface, in each direction.
constexpr std::uint8_t hostToInterface = 0x21;
constexpr std::uint8_t interfaceToHost = 0xA1;
constexpr std::uint8_t cancel = 0x64;
constexpr std::uint8_t deviceReset = 0x66;
constexpr std::uint8_t getDeviceStatus = 0x67;
constexpr std::uint16_t cancelLength = 6;
constexpr std::uint16_t statusLength = 20;
// How long each control request may take.
constexpr Seconds timeout{2.0};

// The data of a Cancel request: the cancellation code, then the transaction's ID.
std::array<std::uint8_t, cancelLength> cancelData(std::uint32_t transactionID);

// Asks for the device status until the phone answers OK, a request fails (`status`
// returns nothing) or answers fewer than 4 bytes, or 30 requests were made 0.1 s apart.
void awaitReady(const std::function<std::optional<std::vector<std::uint8_t>>()> &status, Clock &clock);

// Reads what the phone still had to send, until an empty read, a failure or 64 MiB.
void drain(MTPTransport &transport);

} // namespace StillImageRequests

} // namespace mtpkit
