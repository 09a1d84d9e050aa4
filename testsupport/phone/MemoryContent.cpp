/*
 * Serves and extends file bytes held in a vector, with plain copies both ways.
 */
#include "testsupport/phone/MemoryContent.h"

#include <algorithm>

namespace mtpkit::sim {

MemoryContent::MemoryContent(std::string_view text) : bytes(text.begin(), text.end()) {}

std::uint64_t MemoryContent::size() const { return bytes.size(); }

// The caller keeps the range within size(): nothing is clamped or zero-filled here, unlike in
// FileContent.
void MemoryContent::read(std::uint64_t offset, std::span<std::uint8_t> into) const {
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
}

void MemoryContent::append(std::span<const std::uint8_t> more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

} // namespace mtpkit::sim
