#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mtpkit::sim {

// The 12-byte header that starts every container on the bulk pipes, as the phone reads
// and writes it.
struct ContainerHeader {
    enum Type : std::uint16_t { command = 1, data = 2, response = 3 };
    static constexpr std::size_t size = 12;
    // What a data container announces when it does not give its length.
    static constexpr std::uint32_t unknownLength = 0xFFFFFFFF;

    std::uint32_t length = 0;
    std::uint16_t type = 0;
    std::uint16_t code = 0;
    std::uint32_t transactionID = 0;

    // Empty when fewer than 12 bytes are given.
    static std::optional<ContainerHeader> decode(std::span<const std::uint8_t> bytes);
    void appendTo(std::vector<std::uint8_t> &bytes) const;

    // A whole command or response container: the header and its parameters.
    static std::vector<std::uint8_t> withParameters(Type type, std::uint16_t code,
                                                    std::uint32_t transactionID,
                                                    std::span<const std::uint32_t> parameters);

    bool operator==(const ContainerHeader &) const = default;
};

} // namespace mtpkit::sim
