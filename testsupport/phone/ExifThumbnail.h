#pragma once

#include "testsupport/phone/ObjectContent.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mtpkit::sim {

// The thumbnail a JPEG file carries in its EXIF data, as a phone serves it with GetThumb.
// A phone's files may hold anything: every offset and length is checked against the
// bytes read, only the first bytes of a file are read, and a malformed file has no
// thumbnail.
class ExifThumbnail {
public:
    // The EXIF segment of a camera's file follows the start marker, at most one other
    // segment of the largest size (a JFIF header) comes before it.
    static constexpr std::size_t headLimit = 2 + 2 * (2 + 0xFFFF);

    // The thumbnail's bytes, or nothing when the file has none.
    static std::vector<std::uint8_t> of(const ObjectContent &file);
    // The same, from a file's first bytes.
    static std::vector<std::uint8_t> find(std::span<const std::uint8_t> head);

private:
    static std::vector<std::uint8_t> fromTiff(std::span<const std::uint8_t> tiff);
};

} // namespace mtpkit::sim
