#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mtpkit::sim {

// Builds a JPEG file whose EXIF data names a thumbnail: the start marker, optional segments
// before the EXIF one, the APP1 segment with a TIFF structure of two directories (the
// second names the thumbnail by offset and length), then the picture's own data. Each
// field a malformed file could get wrong can be set. The sample phone's photos are made
// with it too.
struct ExifJpeg {
    std::vector<std::uint8_t> thumbnail = smallThumbnail();
    // What follows the start marker in a JPEG file of the picture; a stand-in by default.
    std::vector<std::uint8_t> picture = {0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34, 0x56, 0xFF, 0xD9};
    std::vector<std::vector<std::uint8_t>> segmentsBefore;
    bool bigEndian = false;
    std::string byteOrder; // "II" or "MM" from bigEndian when empty
    std::uint16_t magic = 42;
    std::optional<std::uint32_t> firstDirectory;  // 8
    std::optional<std::uint32_t> secondDirectory; // right after the first
    std::optional<std::uint16_t> secondCount;     // 3 entries
    std::uint16_t offsetType = 4;                 // LONG
    std::optional<std::uint32_t> thumbnailOffset; // right after the second directory
    std::optional<std::uint32_t> thumbnailLength; // the thumbnail's size
    std::optional<std::uint16_t> segmentLength;   // the APP1 segment's length field

    // The offset of the TIFF header in the file when nothing comes before the segment.
    static constexpr std::size_t tiffStart = 2 + 2 + 2 + 6;

    static std::vector<std::uint8_t> smallThumbnail() {
        return {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x03, 0x01, 0xFF, 0xD9};
    }
    // A segment of `length` bytes in all (marker included) that is not EXIF.
    static std::vector<std::uint8_t> otherSegment(std::uint8_t marker, std::size_t length) {
        std::vector<std::uint8_t> bytes(length, 0x20);
        const std::size_t field = length - 2;
        bytes[0] = 0xFF;
        bytes[1] = marker;
        bytes[2] = static_cast<std::uint8_t>(field >> 8);
        bytes[3] = static_cast<std::uint8_t>(field);
        return bytes;
    }

    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> tiff;
        auto put = [&](std::uint64_t value, int width) {
            for (int i = 0; i < width; ++i) {
                const int shift = bigEndian ? 8 * (width - 1 - i) : 8 * i;
                tiff.push_back(static_cast<std::uint8_t>(value >> shift));
            }
        };
        const std::string order = byteOrder.empty() ? (bigEndian ? "MM" : "II") : byteOrder;
        tiff.insert(tiff.end(), order.begin(), order.end());
        put(magic, 2);
        const std::uint32_t first = firstDirectory.value_or(8);
        put(first, 4);
        put(0, 2); // the first directory has no entries
        const std::uint32_t second = 8 + 2 + 4;
        put(secondDirectory.value_or(second), 4);
        const std::uint32_t afterSecond = second + 2 + 3 * 12 + 4;
        put(secondCount.value_or(3), 2);
        auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
            put(tag, 2);
            put(type, 2);
            put(1, 4);
            if (type == 3) {
                put(value, 2);
                put(0, 2);
            } else {
                put(value, 4);
            }
        };
        entry(0x0103, 3, 6); // compression: JPEG
        entry(0x0201, offsetType, thumbnailOffset.value_or(afterSecond));
        entry(0x0202, 4, thumbnailLength.value_or(static_cast<std::uint32_t>(thumbnail.size())));
        put(0, 4); // no third directory
        tiff.insert(tiff.end(), thumbnail.begin(), thumbnail.end());

        std::vector<std::uint8_t> file{0xFF, 0xD8};
        for (const std::vector<std::uint8_t> &segment : segmentsBefore)
            file.insert(file.end(), segment.begin(), segment.end());
        const std::size_t length = segmentLength.value_or(static_cast<std::uint16_t>(2 + 6 + tiff.size()));
        file.insert(file.end(), {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
                                 static_cast<std::uint8_t>(length), 'E', 'x', 'i', 'f', 0, 0});
        file.insert(file.end(), tiff.begin(), tiff.end());
        file.insert(file.end(), picture.begin(), picture.end());
        return file;
    }
};

} // namespace mtpkit::sim
