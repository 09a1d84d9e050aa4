#pragma once

#include <cstdint>
#include <vector>

namespace mtpkit::sim {

// One command container as the simulated phone received it.
struct ReceivedCommand {
    std::uint16_t operation = 0;
    std::uint32_t transactionID = 0;
    std::vector<std::uint32_t> parameters;

    bool operator==(const ReceivedCommand &) const = default;
};

} // namespace mtpkit::sim
