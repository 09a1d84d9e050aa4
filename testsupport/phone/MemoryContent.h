/*
 * Keeps a whole file in one vector, which append() extends and read() copies from.
 */
#pragma once

#include "testsupport/phone/ObjectContent.h"

#include <string_view>
#include <vector>

namespace mtpkit::sim {

// File bytes held in memory.
class MemoryContent final : public WritableContent {
public:
    MemoryContent() = default;
    // Copies the text, so the view need not outlive the call.
    explicit MemoryContent(std::string_view text);

    std::uint64_t size() const override;
    void read(std::uint64_t offset, std::span<std::uint8_t> into) const override;
    void append(std::span<const std::uint8_t> bytes) override;

private:
    std::vector<std::uint8_t> bytes;
};

} // namespace mtpkit::sim
