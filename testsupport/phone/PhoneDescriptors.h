#pragma once

#include "testsupport/phone/PhoneIdentity.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace mtpkit::sim {

// The standard USB descriptors of the simulated phone, as its GET_DESCRIPTOR requests
// return them: one configuration with the MTP interface (vendor-specific class, its
// "MTP" string) and its bulk-in, bulk-out and interrupt-in endpoints of 512-byte packets.
namespace PhoneDescriptors {
// The descriptor that wValue asks for (its type in the high byte, its index in the low
// byte); empty for a descriptor the phone does not have (the request stalls).
std::optional<std::vector<std::uint8_t>> get(const PhoneIdentity &identity, std::uint16_t value);
} // namespace PhoneDescriptors

} // namespace mtpkit::sim
