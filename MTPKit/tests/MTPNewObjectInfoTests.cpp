/*
 * Checks the bytes that announce a new file or folder to the phone. A folder's dataset is compared
 * byte for byte, a file's fields are picked out at their fixed offsets, and the file's bytes are
 * then decoded by MTPObject to show that both sides agree. The fixed part is 52 bytes long, and
 * the strings follow it.
 */
#include "MTPKit/codec/MTPNewObjectInfo.h"

#include "MTPKit/codec/MTPObject.h"
#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/tests/TimeZoneScope.h"
#include "MTPKit/tests/UTCDate.h"

#include <gtest/gtest.h>

using namespace mtpkit;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian read; offset + 3 must lie within bytes. The cast before the last shift keeps a top
// byte of 0x80 or more out of the sign bit of int.
std::uint32_t u32At(const Bytes &bytes, std::size_t offset) {
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
           std::uint32_t(bytes[offset + 3]) << 24;
}

std::uint16_t u16At(const Bytes &bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

} // namespace

TEST(MTPNewObjectInfo, FolderAtTheRoot) {
    const Bytes bytes =
        MTPNewObjectInfo{.storageID = 0x00010001, .parent = MTPRootHandle, .name = "A", .format = 0x3001}
            .encoded();
    // Built in order of offset, because resize fills with zeros up to the next field and insert
    // appends there. Moving a step would shift what comes after it.
    Bytes expected = {0x01, 0x00, 0x01, 0x00, 0x01, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    expected.resize(38);                                // the thumbnail and image block, all 0
    expected.insert(expected.end(), {0, 0, 0, 0});      // ParentObject 0 for the root
    expected.insert(expected.end(), {1, 0});            // AssociationType: generic folder
    // The 44 bytes so far grow to 52, which leaves 8 zero bytes for the two 4-byte fields.
    expected.resize(52);                                // AssociationDesc, SequenceNumber
    // The count 2 covers the letter and its closing NUL, in units of two bytes.
    expected.insert(expected.end(), {2, 'A', 0, 0, 0}); // Filename
    expected.insert(expected.end(), {0, 0, 0});         // DateCreated, DateModified, Keywords
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(bytes.size(), 60u);
}

TEST(MTPNewObjectInfo, FileFields) {
    // The modification date is written and read back in the local zone, so the zone is fixed
    // before encoding and holds until the decoding is done.
    TimeZoneScope zone(centralEurope);
    const MTPNewObjectInfo info{.storageID = 0x00020001,
                                .parent = 0x42,
                                .name = "clip.mp4",
                                .format = 0xB982,
                                .size = 5ull << 30,
                                .modified = utcDate(2024, 7, 15, 10, 0, 0)};
    const Bytes bytes = info.encoded();
    EXPECT_EQ(u32At(bytes, 0), 0x00020001u);
    EXPECT_EQ(u16At(bytes, 4), 0xB982);
    EXPECT_EQ(u32At(bytes, 8), 0xFFFFFFFFu); // 5 GiB does not fit in 32 bits
    EXPECT_EQ(u32At(bytes, 38), 0x42u);
    EXPECT_EQ(u16At(bytes, 42), 0);

    // The phone's view of the same bytes: what it decodes is what was announced.
    const MTPObject decoded = MTPObject::decode(9, bytes);
    EXPECT_EQ(decoded.name, "clip.mp4");
    EXPECT_EQ(decoded.parent, 0x42u);
    EXPECT_EQ(decoded.modified, info.modified);
    // The name takes 1 + 9 * 2 = 19 bytes with its NUL, and the 15-character date 1 + 16 * 2 = 33.
    // The two single bytes are the empty creation date and keywords.
    EXPECT_EQ(bytes.size(), 52u + 19 + 1 + 33 + 1);
}

TEST(MTPNewObjectInfo, SizesUpTo32Bits) {
    // 0xFFFFFFFF stands for itself and for anything larger, so a reader of the dataset cannot tell
    // the two apart.
    for (const auto &[size, announced] : {std::pair<std::uint64_t, std::uint32_t>{0, 0},
                                          {0xFFFFFFFE, 0xFFFFFFFE},
                                          {0xFFFFFFFF, 0xFFFFFFFF},
                                          {0x100000000, 0xFFFFFFFF}})
        EXPECT_EQ(u32At(MTPNewObjectInfo{.size = size}.encoded(), 8), announced) << size;
}
