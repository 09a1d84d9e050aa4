/*
 * Finds the JPEG thumbnail inside a photo's EXIF data by reading just the start of the file. of()
 * loads that head, find() walks the JPEG segments up to the EXIF one, and fromTiff() follows the
 * TIFF directories to the thumbnail's offset and length. Input that is malformed, cut short or
 * without a thumbnail gives an empty vector rather than an error. Each length and offset from the
 * file is checked against the bytes at hand before it is used.
 */
#include "testsupport/phone/ExifThumbnail.h"

#include <algorithm>
#include <optional>

namespace mtpkit::sim {

namespace {

constexpr std::uint8_t markerStart = 0xFF;
constexpr std::uint8_t startOfImage = 0xD8;
constexpr std::uint8_t endOfImage = 0xD9;
constexpr std::uint8_t startOfScan = 0xDA;
constexpr std::uint8_t app1 = 0xE1;

constexpr std::uint16_t tagThumbnailOffset = 0x0201; // JPEGInterchangeFormat
constexpr std::uint16_t tagThumbnailLength = 0x0202; // JPEGInterchangeFormatLength
constexpr std::uint16_t typeShort = 3;
constexpr std::uint16_t typeLong = 4;
constexpr std::size_t ifdEntrySize = 12;

// These markers stand alone, with no length field after them, so the walk must step over just
// their two bytes.
bool isStandalone(std::uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

bool startsWithJpegMarker(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == markerStart && bytes[1] == startOfImage;
}

// Reads TIFF integers in the byte order the TIFF header names, never past the end.
class TiffReader {
public:
    TiffReader(std::span<const std::uint8_t> bytes, bool bigEndian) : bytes(bytes), bigEndian(bigEndian) {}

    // Both widths return 32 bits, so a caller can pick either one for the same variable.
    std::optional<std::uint32_t> u16(std::uint64_t at) const { return number(at, 2); }
    std::optional<std::uint32_t> u32(std::uint64_t at) const { return number(at, 4); }

private:
    std::optional<std::uint32_t> number(std::uint64_t at, std::size_t width) const {
        // The position is compared first, so the subtraction cannot wrap below zero.
        if (at > bytes.size() || bytes.size() - at < width)
            return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            // Bytes are taken from the most significant down: little-endian 2A 00 is read as 00,
            // then 2A, giving 42.
            const std::size_t index = bigEndian ? i : width - 1 - i;
            value = value << 8 | bytes[static_cast<std::size_t>(at) + index];
        }
        return value;
    }

    std::span<const std::uint8_t> bytes;
    bool bigEndian;
};

} // namespace

std::vector<std::uint8_t> ExifThumbnail::of(const ObjectContent &file) {
    // A thumbnail whose EXIF segment runs past headLimit is not found, because find() refuses a
    // segment that the head does not hold whole.
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), headLimit)));
    file.read(0, head);
    return find(head);
}

std::vector<std::uint8_t> ExifThumbnail::find(std::span<const std::uint8_t> head) {
    if (!startsWithJpegMarker(head))
        return {};
    // Every step moves forward by at least one byte, so the walk ends within the head.
    std::size_t at = 2;
    while (at + 2 <= head.size()) {
        if (head[at] != markerStart)
            return {};
        const std::uint8_t marker = head[at + 1];
        if (marker == markerStart) { // a fill byte before the marker
            ++at;
            continue;
        }
        // Compressed picture data follows the start of scan, so the search for segments ends here.
        if (marker == endOfImage || marker == startOfScan)
            return {};
        if (isStandalone(marker)) {
            at += 2;
            continue;
        }
        if (at + 4 > head.size())
            return {};
        // The length is big-endian and counts its own two bytes but not the marker. 00 10 means 14
        // bytes of content, with the next marker 18 bytes after this one.
        const std::size_t length = static_cast<std::size_t>(head[at + 2]) << 8 | head[at + 3];
        if (length < 2 || length > head.size() - at - 2)
            return {};
        const std::span<const std::uint8_t> segment = head.subspan(at + 4, length - 2);
        constexpr std::uint8_t exifName[] = {'E', 'x', 'i', 'f', 0, 0};
        // Other data, such as XMP, also uses APP1, so the name must match too; an APP1 segment
        // without it is skipped. The first EXIF segment settles the result.
        if (marker == app1 && segment.size() >= sizeof exifName &&
            std::ranges::equal(segment.first(sizeof exifName), exifName))
            return fromTiff(segment.subspan(sizeof exifName));
        at += 2 + length;
    }
    return {};
}

// The TIFF structure of the EXIF segment: the first image file directory describes the
// picture, the second one (if any) its thumbnail, whose offset is counted from the TIFF
// header.
std::vector<std::uint8_t> ExifThumbnail::fromTiff(std::span<const std::uint8_t> tiff) {
    // The TIFF header takes 8 bytes: byte order, the number 42 and the offset of the first
    // directory.
    if (tiff.size() < 8)
        return {};
    bool bigEndian = false;
    if (tiff[0] == 'M' && tiff[1] == 'M')
        bigEndian = true;
    else if (tiff[0] != 'I' || tiff[1] != 'I')
        return {};
    const TiffReader reader(tiff, bigEndian);
    // An empty optional never equals 42, so a failed read is refused here as well.
    if (reader.u16(2) != 42u)
        return {};
    // Past the first directory's entries lies the offset of the second.
    auto nextDirectory = [&](std::uint64_t directory) -> std::optional<std::uint32_t> {
        const std::optional<std::uint32_t> count = reader.u16(directory);
        if (!count)
            return std::nullopt;
        // A directory is a 2-byte count, its 12-byte entries, then the next offset. With no
        // entries at offset 8, the next offset is read at 10.
        return reader.u32(directory + 2 + *count * ifdEntrySize);
    };
    const std::optional<std::uint32_t> first = reader.u32(4);
    const std::optional<std::uint32_t> second = first ? nextDirectory(*first) : std::nullopt;
    // A next offset of 0 means there is no further directory.
    const std::optional<std::uint32_t> count = second && *second != 0 ? reader.u16(*second) : std::nullopt;
    if (!count)
        return {};
    std::optional<std::uint32_t> offset;
    std::optional<std::uint32_t> length;
    for (std::uint32_t i = 0; i < *count; ++i) {
        // The sum is made in 64 bits, so an offset near the 32-bit limit lands past the end and
        // reads as empty instead of wrapping round.
        const std::uint64_t entry = std::uint64_t{*second} + 2 + std::uint64_t{i} * ifdEntrySize;
        const std::optional<std::uint32_t> tag = reader.u16(entry);
        const std::optional<std::uint32_t> type = reader.u16(entry + 2);
        const std::optional<std::uint32_t> values = reader.u32(entry + 4);
        if (!tag || !type || !values)
            return {};
        // A single SHORT or LONG fits in the entry's own value field. Entries of other shapes are
        // passed over without ending the search.
        if (*values != 1 || (*type != typeShort && *type != typeLong))
            continue;
        // A SHORT fills the first two bytes of the 4-byte field. Read as four bytes in big-endian
        // order, a 6 would come out as 6 << 16.
        const std::optional<std::uint32_t> value =
            *type == typeShort ? reader.u16(entry + 8) : reader.u32(entry + 8);
        if (*tag == tagThumbnailOffset)
            offset = value;
        else if (*tag == tagThumbnailLength)
            length = value;
    }
    // The length is compared with what remains after the offset, since adding the two could
    // overflow.
    if (!offset || !length || *length == 0 || *offset > tiff.size() || *length > tiff.size() - *offset)
        return {};
    const std::span<const std::uint8_t> thumbnail = tiff.subspan(*offset, *length);
    if (!startsWithJpegMarker(thumbnail))
        return {};
    // Returns a copy, as the span points into the head buffer that of() drops on return.
    return {thumbnail.begin(), thumbnail.end()};
}

} // namespace mtpkit::sim
