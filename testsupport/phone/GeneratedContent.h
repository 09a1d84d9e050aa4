#pragma once

#include "testsupport/phone/ObjectContent.h"

namespace mtpkit::sim {

// A file of any size whose bytes are computed from their offset, so a file of 4 GiB or
// more costs no memory. The pattern does not repeat at any power of two, so a piece
// delivered at the wrong offset shows.
class GeneratedContent final : public ObjectContent {
public:
    explicit GeneratedContent(std::uint64_t size, std::uint64_t seed = 0);

    std::uint64_t size() const override;
    void read(std::uint64_t offset, std::span<std::uint8_t> into) const override;

    // The byte that a content made with `seed` holds at `offset`.
    static std::uint8_t byteAt(std::uint64_t seed, std::uint64_t offset);

private:
    std::uint64_t length;
    std::uint64_t seed;
};

} // namespace mtpkit::sim
