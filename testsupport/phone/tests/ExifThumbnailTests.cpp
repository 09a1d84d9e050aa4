/*
 * Checks the thumbnail parser against JPEG files that ExifJpeg builds, first sound ones and then
 * broken ones. A case changes single fields of an otherwise valid file, so a failure points at the
 * one check concerned. Later tests go through all cut lengths and many damaged header bytes, and
 * the last one goes through of(), which takes a content object where find() takes bytes.
 */
#include "testsupport/phone/ExifThumbnail.h"

#include "testsupport/phone/ExifJpeg.h"
#include "testsupport/phone/MemoryContent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

using namespace mtpkit::sim;

namespace {

std::vector<std::uint8_t> thumbnailIn(const std::vector<std::uint8_t> &file) {
    return ExifThumbnail::find(file);
}

TEST(ExifThumbnail, FindsTheThumbnailTheExifDataNames) {
    struct Case {
        const char *name;
        ExifJpeg file;
    };
    // An empty initializer is the builder's default file. In TIFF, type 3 is a 16-bit SHORT, so
    // that case needs the offset read at its own width and not as a 32-bit LONG.
    const std::vector<Case> cases{
        {"little-endian", {}},
        {"big-endian", {.bigEndian = true}},
        {"after a JFIF header", {.segmentsBefore = {ExifJpeg::otherSegment(0xE0, 18)}}},
        {"after an APP1 that is not EXIF", {.segmentsBefore = {ExifJpeg::otherSegment(0xE1, 40)}}},
        {"offset as a SHORT", {.offsetType = 3}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(thumbnailIn(c.file.bytes()), ExifJpeg::smallThumbnail()) << c.name;
}

// A phone's files may hold anything: whatever is wrong with one, the parser answers "no
// thumbnail" without reading outside the bytes it was given.
TEST(ExifThumbnail, AMalformedFileHasNoThumbnail) {
    struct Case {
        const char *name;
        std::vector<std::uint8_t> bytes;
    };
    // Starts from a valid file, lets the case spoil it and returns the encoded bytes, so that
    // built cases and handwritten ones share one table.
    auto built = [](std::function<void(ExifJpeg &)> change) {
        ExifJpeg file;
        change(file);
        return file.bytes();
    };
    // The lengths sit just on the wrong side of a rule. A segment length counts its own two bytes,
    // so 1 is impossible; a length of 10 covers those two, the six of "Exif" with its zeros, and
    // only two of the eight bytes of a TIFF header. TIFF type 2 is text, so it can't give an
    // offset.
    const std::vector<Case> cases{
        {"empty", {}},
        {"not a JPEG", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
        {"only the start marker", {0xFF, 0xD8}},
        {"a marker without its length", {0xFF, 0xD8, 0xFF, 0xE1, 0x00}},
        {"a segment length below two", {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01, 'E', 'x', 'i', 'f', 0, 0}},
        {"no marker where one belongs", {0xFF, 0xD8, 0x00, 0xE1, 0x00, 0x08}},
        {"nothing but fill bytes", std::vector<std::uint8_t>(1000, 0xFF)},
        {"the picture before any EXIF data", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9}},
        {"an EXIF segment longer than the file", built([](ExifJpeg &f) { f.segmentLength = 0xFFFF; })},
        {"an EXIF segment too short for its TIFF header", built([](ExifJpeg &f) { f.segmentLength = 10; })},
        {"an unknown byte order", built([](ExifJpeg &f) { f.byteOrder = "IM"; })},
        {"a wrong TIFF magic number", built([](ExifJpeg &f) { f.magic = 43; })},
        {"the first directory beyond the segment", built([](ExifJpeg &f) { f.firstDirectory = 0xFFFFFFF0; })},
        {"no second directory", built([](ExifJpeg &f) { f.secondDirectory = 0; })},
        {"the second directory beyond the segment",
         built([](ExifJpeg &f) { f.secondDirectory = 0x7FFFFFFF; })},
        {"more entries than the segment holds", built([](ExifJpeg &f) { f.secondCount = 0xFFFF; })},
        {"a thumbnail offset beyond the segment", built([](ExifJpeg &f) { f.thumbnailOffset = 0xFFFFFF00; })},
        {"an offset and length that wrap around 32 bits", built([](ExifJpeg &f) {
             // In 32 bits 0xFFFFFFF0 + 0x20 comes to 0x10, a small end that would pass a plain
             // comparison with the segment's size.
             f.thumbnailOffset = 0xFFFFFFF0;
             f.thumbnailLength = 0x20;
         })},
        {"a thumbnail running past the segment", built([](ExifJpeg &f) { f.thumbnailLength = 4096; })},
        {"a thumbnail of no bytes", built([](ExifJpeg &f) { f.thumbnailLength = 0; })},
        {"a thumbnail that is not a JPEG", built([](ExifJpeg &f) {
             f.thumbnail = {1, 2, 3, 4};
         })},
        {"an offset of a type that holds no number", built([](ExifJpeg &f) { f.offsetType = 2; })},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(thumbnailIn(c.bytes).empty()) << c.name;
}

TEST(ExifThumbnail, AFileCutShortHasNoThumbnailUntilTheWholeExifSegmentIsThere) {
    const std::vector<std::uint8_t> file = ExifJpeg{}.bytes();
    // The length follows two bytes of start marker and two of segment marker, high byte first, and
    // counts from its own position, 4. Bytes 0x01 and 0x10 would mean 272, so the segment would
    // end at 276.
    const std::size_t segmentEnd = 4 + (std::size_t{file[4]} << 8 | file[5]);
    // The upper bound is included so that the whole file is tried too. From segmentEnd on the
    // answer must stay the same, as the picture data after the segment plays no part.
    for (std::size_t length = 0; length <= file.size(); ++length) {
        const std::vector<std::uint8_t> found = ExifThumbnail::find(std::span(file).first(length));
        if (length < segmentEnd)
            EXPECT_TRUE(found.empty()) << length;
        else
            EXPECT_EQ(found, ExifJpeg::smallThumbnail()) << length;
    }
}

// Every byte of the headers set to values that break lengths, offsets and counts: the
// parser ends, and what it finds is a JPEG taken from the file itself.
TEST(ExifThumbnail, AnyDamagedHeaderByteEndsInNothingOrBytesOfTheFile) {
    for (const bool bigEndian : {false, true}) {
        const std::vector<std::uint8_t> file = ExifJpeg{.bigEndian = bigEndian}.bytes();
        for (std::size_t at = 0; at < ExifJpeg::tiffStart + 68; ++at) {
            for (const std::uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF}) {
                // A fresh copy for each value keeps the damage to one byte at a time.
                std::vector<std::uint8_t> damaged = file;
                damaged[at] = value;
                const std::vector<std::uint8_t> found = ExifThumbnail::find(damaged);
                // Finding nothing is a valid outcome here; only a thumbnail that was found has
                // more to prove.
                if (found.empty())
                    continue;
                EXPECT_EQ(found[0], 0xFF) << at << " " << int(value);
                // The bytes must occur as one run in the damaged file, which rules out a result
                // put together from elsewhere.
                EXPECT_NE(std::search(damaged.begin(), damaged.end(), found.begin(), found.end()),
                          damaged.end())
                    << at << " " << int(value);
            }
        }
    }
}

TEST(ExifThumbnail, OnlyTheFirstBytesOfAFileAreRead) {
    auto fileWith = [](int fullSegmentsBefore) {
        ExifJpeg file;
        // 0xFFFF is the largest length a segment can state, and its marker adds two bytes, so each
        // of these pushes the EXIF data back by 65,537 bytes. Two of them put 131,074 bytes in
        // front of it.
        for (int i = 0; i < fullSegmentsBefore; ++i)
            file.segmentsBefore.push_back(ExifJpeg::otherSegment(0xE0, 2 + 0xFFFF));
        const std::vector<std::uint8_t> bytes = file.bytes();
        return MemoryContent(std::string(bytes.begin(), bytes.end()));
    };
    EXPECT_EQ(ExifThumbnail::of(fileWith(0)), ExifJpeg::smallThumbnail());
    EXPECT_EQ(ExifThumbnail::of(fileWith(1)), ExifJpeg::smallThumbnail());
    EXPECT_TRUE(ExifThumbnail::of(fileWith(2)).empty()); // the EXIF segment starts past the limit
    EXPECT_TRUE(ExifThumbnail::of(MemoryContent("")).empty());
}

} // namespace
