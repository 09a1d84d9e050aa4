/*
 * Checks an upload piece by piece against expected content and keeps just a byte count and the
 * first mismatch. Pieces must arrive in order, since append() takes the count so far as the offset
 * of the next piece.
 */
#include "testsupport/phone/CheckedContent.h"

#include <algorithm>
#include <utility>

namespace mtpkit::sim {

CheckedContent::CheckedContent(std::shared_ptr<const ObjectContent> expected)
    : expected(std::move(expected)) {}

std::uint64_t CheckedContent::size() const { return received; }

void CheckedContent::read(std::uint64_t offset, std::span<std::uint8_t> into) const {
    // Bytes that arrived beyond the expected content read as zeros.
    const std::uint64_t known = expected->size() - std::min(expected->size(), offset);
    // With 10 expected bytes, offset 8 and room for 4, known is 2: two bytes are read and two
    // become zeros.
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), known));
    if (count > 0)
        expected->read(offset, into.first(count));
    std::fill(into.begin() + static_cast<std::ptrdiff_t>(count), into.end(), std::uint8_t{0});
}

void CheckedContent::append(std::span<const std::uint8_t> bytes) {
    // Once a mismatch is found, later pieces are counted but not compared, so the first offset
    // stays.
    if (!mismatch) {
        const std::uint64_t comparable =
            std::min<std::uint64_t>(bytes.size(), expected->size() - std::min(expected->size(), received));
        wanted.resize(static_cast<std::size_t>(comparable));
        expected->read(received, wanted);
        const auto differ = std::ranges::mismatch(wanted, bytes.first(wanted.size()));
        // If 5 bytes are expected, 3 have arrived and 4 more come, two are comparable; when both
        // match, the mismatch is at 3 + 2 = 5.
        if (differ.in1 != wanted.end())
            mismatch = received + static_cast<std::uint64_t>(differ.in1 - wanted.begin());
        else if (comparable < bytes.size())
            mismatch = received + comparable;
    }
    received += bytes.size();
}

// An upload that stops short leaves this empty, so completeness must be judged by size().
std::optional<std::uint64_t> CheckedContent::firstMismatch() const { return mismatch; }

} // namespace mtpkit::sim
