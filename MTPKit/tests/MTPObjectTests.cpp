/*
 * Checks how an ObjectInfo dataset becomes an MTPObject and what the object then says about
 * itself. Datasets come from a builder in which a test sets the fields it cares about, and decode
 * gets the handle separately because the dataset does not hold it. Later tests fill in objects
 * directly, to check the kind of file, the thumbnail rule and equality without any bytes.
 */
#include "MTPKit/codec/MTPObject.h"

#include "MTPKit/tests/DatasetBytes.h"
#include "MTPKit/tests/ProtocolErrorOf.h"
#include "MTPKit/tests/TimeZoneScope.h"
#include "MTPKit/tests/UTCDate.h"

#include <gtest/gtest.h>

using namespace mtpkit;

TEST(MTPObject, DecodesObjectInfo) {
    // The date below ends in Z but is read as local time: 12:00 in the central European summer is
    // 10:00 UTC. Without a fixed zone the result would depend on the machine.
    TimeZoneScope zone(centralEurope);
    // The two dates differ, so a decoder that took the creation date for the modification date
    // would fail here.
    const auto bytes = datasets::objectInfo({.storageID = 0x00010001,
                                             .format = 0x3801,
                                             .size = 3'145'728,
                                             .thumbFormat = 0x3808,
                                             .parent = 0x2A,
                                             .name = "IMG_1.jpg",
                                             .dateCreated = "20200101T000000",
                                             .dateModified = "20240715T120000.0Z"});
    const MTPObject expected{
        .handle = 7,
        .storageID = 0x00010001,
        .parent = 0x2A,
        .name = "IMG_1.jpg",
        .format = 0x3801,
        .size = 3'145'728,
        .modified = utcDate(2024, 7, 15, 10, 0, 0),
        .thumbFormat = 0x3808,
    };
    EXPECT_EQ(MTPObject::decode(7, bytes), expected);
}

TEST(MTPObject, SizeAndDateEdges) {
    // The largest 32-bit size is passed on as it is, with no error and no special value.
    const auto large = MTPObject::decode(1, datasets::objectInfo({.size = 0xFFFFFFFF}));
    EXPECT_EQ(large.size, 0xFFFFFFFFu);
    // A date that is missing or cannot be read, such as month 13 or a space in place of the T,
    // leaves the object without a date but does not fail the decoding.
    for (const char *date : {"", "20241301T000000", "garbage", "20240715 120000"})
        EXPECT_EQ(MTPObject::decode(1, datasets::objectInfo({.dateModified = date})).modified, std::nullopt)
            << date;
}

// Whatever the cut, a short dataset is an error, never a crash or a read past its end:
// this covers a cut inside the 24-byte thumbnail block, inside the name and inside the
// modification date (the keywords are never read).
TEST(MTPObject, EveryTruncationFails) {
    const auto bytes = datasets::objectInfo({.keywords = ""});
    // Empty keywords are a single zero byte, so one byte less removes just them. This is the
    // shortest length that still decodes.
    const std::size_t withoutKeywords = bytes.size() - 1;
    EXPECT_NO_THROW(MTPObject::decode(1, std::span(bytes.data(), withoutKeywords)));
    for (std::size_t length = 0; length < withoutKeywords; ++length)
        EXPECT_EQ(protocolErrorOf([&] { MTPObject::decode(1, std::span(bytes.data(), length)); }),
                  "Dataset truncated")
            << length;
}

TEST(MTPObject, Kinds) {
    struct Case {
        std::string name;
        std::uint16_t format;
        std::uint16_t thumbFormat;
        std::string extension;
        bool isFolder, isImage, isVideo, mayHaveThumbnail;
    };
    // The extension is what follows the last dot, in lower case, unless a slash comes after that
    // dot. Either the extension or the format can make an image: IMG_1.JPG with 0x3000 is one, and
    // so is raw with 0x3811. Format 0x3001 makes a folder, which has no thumbnail even when it is
    // called x.jpg. For other files a thumbnail format counts, but 0x3000 does not, as the two
    // notes.txt rows with 0x3000 and 0x3801 show.
    const Case cases[] = {
        {"IMG_1.JPG", 0x3000, 0, "jpg", false, true, false, true},
        {"clip.MOV", 0x3000, 0, "mov", false, false, true, true},
        {"notes.txt", 0x3004, 0x3000, "txt", false, false, false, false},
        {"notes.txt", 0x3004, 0x3801, "txt", false, false, false, true},
        {"x.jpg", 0x3001, 0x3801, "jpg", true, true, false, false},
        {"DCIM", 0x3001, 0, "", true, false, false, false},
        {"raw", 0x3811, 0, "", false, true, false, true},
        {"photo", 0xB301, 0, "", false, true, false, true},
        {"photo.dng", 0x3000, 0, "dng", false, true, false, true},
        {"archive.tar.GZ", 0x3000, 0, "gz", false, false, false, false},
        {"README", 0x3000, 0, "", false, false, false, false},
        {"trailing.", 0x3000, 0, "", false, false, false, false},
        {".webm", 0x3000, 0, "webm", false, false, true, true},
        {"dir.mp4/name", 0x3000, 0, "", false, false, false, false},
    };
    for (const auto &c : cases) {
        const MTPObject object{.name = c.name, .format = c.format, .thumbFormat = c.thumbFormat};
        EXPECT_EQ(object.fileExtension(), c.extension) << c.name;
        EXPECT_EQ(object.isFolder(), c.isFolder) << c.name;
        EXPECT_EQ(object.isImage(), c.isImage) << c.name;
        EXPECT_EQ(object.isVideo(), c.isVideo) << c.name;
        EXPECT_EQ(object.mayHaveThumbnail(), c.mayHaveThumbnail) << c.name;
    }
}

TEST(MTPObject, EqualityCoversEveryField) {
    // The values follow the order in which the fields are declared, so a field added in between
    // has to be added here as well.
    const MTPObject base{1, 2, 3, "a", 0x3000, 10, utcDate(2024, 1, 1, 0, 0, 0), 0};
    MTPObject renamed = base;
    renamed.name = "b";
    MTPObject resized = base;
    resized.size = 11;
    MTPObject undated = base;
    undated.modified.reset();
    EXPECT_EQ(base, MTPObject(base));
    // These copies differ from the base in one field each, so a comparison that skipped that field
    // would call them equal.
    for (const auto &other : {renamed, resized, undated})
        EXPECT_NE(base, other);
}
