/*
 * Checks the reader that takes MTP values off a byte buffer from front to back. All the reads
 * share one position, which moves past a value once it has been read, so many tests put a marker
 * byte behind a value and read it next to see that neither too much nor too little was consumed.
 * Scalars come first, then strings and arrays, then values whose type is known only at run time.
 * Input that is too short must end in a protocol error.
 */
#include "MTPKit/codec/MTPReader.h"

#include "MTPKit/tests/AllocationPeak.h"
#include "MTPKit/tests/ProtocolErrorOf.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mtpkit;
using namespace mtpkit::test;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appended after a value so a test can see that exactly that value was consumed.
constexpr std::uint8_t marker = 0xA5;

// Takes its own copy, so the table rows stay as they are.
Bytes withMarker(Bytes bytes) {
    bytes.push_back(marker);
    return bytes;
}

} // namespace

TEST(MTPReader, ReadsLittleEndianScalars) {
    const Bytes bytes{0x7F, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xEF,
                      0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};
    MTPReader reader(bytes);
    EXPECT_EQ(reader.u8(), 0x7F);
    EXPECT_EQ(reader.u16(), 0x1234);
    EXPECT_EQ(reader.u32(), 0x12345678u);
    EXPECT_EQ(reader.u64(), 0x0123456789ABCDEFull);
    // The four values use up the 1 + 2 + 4 + 8 = 15 bytes exactly, so even one more byte is too
    // much.
    EXPECT_EQ(protocolErrorOf([&] { reader.u8(); }), "Dataset truncated");
}

TEST(MTPReader, ReadsTheBytesWhereTheyAreWithoutACopy) {
    const Bytes dataset(1 << 20, 7);
    // Starts after the dataset was filled, so its 1 MiB is not counted and any allocation seen
    // here comes from the reader.
    const AllocationPeak peak;
    MTPReader reader(dataset);
    reader.skip(dataset.size() - 4);
    EXPECT_EQ(reader.u32(), 0x07070707u);
    EXPECT_EQ(peak.bytes(), 0u);
}

// A failed read leaves the position alone: after u32 and skip(4) fail on three bytes, u16 still
// gets the first two, and after u64 fails u8 still gets the third.
TEST(MTPReader, ShortReadThrowsAndDoesNotMove) {
    const Bytes bytes{1, 2, 3};
    MTPReader reader(bytes);
    EXPECT_EQ(protocolErrorOf([&] { reader.u32(); }), "Dataset truncated");
    EXPECT_EQ(protocolErrorOf([&] { reader.skip(4); }), "Dataset truncated");
    EXPECT_EQ(reader.u16(), 0x0201);
    EXPECT_EQ(protocolErrorOf([&] { reader.u64(); }), "Dataset truncated");
    EXPECT_EQ(reader.u8(), 3);
}

TEST(MTPReader, Strings) {
    struct Case {
        const char *name;
        Bytes bytes;
        std::string text;
    };
    // The first byte counts 16-bit units, with the closing NUL among them. One NUL at the very end
    // is dropped and any others stay, so those texts are given with a length, since a plain
    // literal would end at its first NUL. D83D followed by DE00 is one character, while a
    // surrogate without its partner becomes U+FFFD and does not fail the string.
    const Case cases[] = {
        {"empty is one zero byte", {0x00}, ""},
        {"terminated", {3, 'a', 0, 'b', 0, 0, 0}, "ab"},
        {"without terminator", {2, 'a', 0, 'b', 0}, "ab"},
        {"only the last NUL is dropped", {4, 'a', 0, 0, 0, 'b', 0, 0, 0}, std::string("a\0b", 3)},
        {"trailing NULs beyond the last stay", {3, 'a', 0, 0, 0, 0, 0}, std::string("a\0", 2)},
        {"a lone NUL unit", {1, 0, 0}, ""},
        {"non-ASCII", {3, 0xE9, 0x00, 0x34, 0x6C, 0, 0}, "\u00E9\u6C34"},
        {"surrogate pair", {3, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}, "\U0001F600"},
        {"lone high surrogate", {3, 0x3D, 0xD8, 'x', 0, 0, 0}, "\uFFFDx"},
        {"lone low surrogate", {2, 0x00, 0xDE, 0, 0}, "\uFFFD"},
        {"pair in the wrong order", {3, 0x00, 0xDE, 0x3D, 0xD8, 0, 0}, "\uFFFD\uFFFD"},
        {"high surrogate cut by the end", {2, 'a', 0, 0x3D, 0xD8}, "a\uFFFD"},
    };
    for (const auto &c : cases) {
        // Kept in a variable because the reader works on these bytes in place and they must
        // outlive it.
        const Bytes bytes = withMarker(c.bytes);
        MTPReader reader(bytes);
        EXPECT_EQ(reader.string(), c.text) << c.name;
        EXPECT_EQ(reader.u8(), marker) << c.name;
    }
}

TEST(MTPReader, LongestString) {
    Bytes bytes{255};
    for (int i = 0; i < 255; ++i)
        bytes.insert(bytes.end(), {'z', 0});
    // All 255 units are letters here, so with no NUL at the end nothing may be dropped.
    EXPECT_EQ(MTPReader(bytes).string(), std::string(255, 'z'));
}

TEST(MTPReader, TruncatedStrings) {
    // No count at all, or fewer bytes than it asks for: 3 units need 6 bytes, and the second row
    // has 5.
    const Bytes cases[] = {
        {}, {3, 'a', 0, 'b', 0, 0}, {3, 'a', 0}, {1}, {255, 'a', 0},
    };
    for (const auto &bytes : cases)
        EXPECT_EQ(protocolErrorOf([&] { MTPReader(bytes).string(); }), "Dataset truncated") << bytes.size();
}

TEST(MTPReader, Arrays) {
    // Arrays start with a 32-bit count. The empty one in the middle must still consume its 4 count
    // bytes, or the next array would start too early.
    const Bytes bytes{2,     0, 0, 0, 0x01, 0x10, 0x02, 0x10, //
                      0,     0, 0, 0,                         //
                      1,     0, 0, 0, 0x04, 0x03, 0x02, 0x01, //
                      marker};
    MTPReader reader(bytes);
    EXPECT_EQ(reader.u16Array(), (std::vector<std::uint16_t>{0x1001, 0x1002}));
    EXPECT_EQ(reader.u32Array(), std::vector<std::uint32_t>{});
    EXPECT_EQ(reader.u32Array(), std::vector<std::uint32_t>{0x01020304});
    EXPECT_EQ(reader.u8(), marker);
}

TEST(MTPReader, TruncatedArrays) {
    struct Case {
        const char *name;
        bool wide;
        Bytes bytes;
        const char *error;
    };
    // The message tells where the data ended: a broken count is a truncated dataset, and a count
    // larger than the rest is a truncated array. Three 32-bit elements need 12 bytes, and the
    // first row has 8.
    const Case cases[] = {
        {"u32 count 3 with 8 bytes", true, {3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}, "Array truncated"},
        {"u16 count 2 with 3 bytes", false, {2, 0, 0, 0, 1, 0, 2}, "Array truncated"},
        // A count the bytes cannot back must fail before anything is allocated for it.
        {"u32 count 0xFFFFFFFF", true, {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}, "Array truncated"},
        {"u16 count 0xFFFFFFFF", false, {0xFF, 0xFF, 0xFF, 0xFF}, "Array truncated"},
        {"count cut short", true, {1, 0, 0}, "Dataset truncated"},
        {"no count", false, {}, "Dataset truncated"},
    };
    for (const auto &c : cases) {
        MTPReader reader(c.bytes);
        // The casts to void give both branches the same type, which the conditional operator needs
        // as the two arrays differ.
        EXPECT_EQ(protocolErrorOf([&] { c.wide ? (void)reader.u32Array() : (void)reader.u16Array(); }),
                  c.error)
            << c.name;
    }
}

TEST(MTPReader, SkipValue) {
    struct Case {
        const char *name;
        std::uint16_t type;
        Bytes bytes;
        const char *error; // nullptr: the whole of `bytes` is skipped
    };
    // Adding 0x4000 to a type makes it an array of that type, so 0x4006 is a count and then 4
    // bytes per element. Errors name the element type: 0x4011 reports 0x0011. Arrays of strings
    // are refused, and 0x4FFF is reported as 0x0FFF. An array that is cut short gives "Dataset
    // truncated" here, unlike in the array reads above.
    const Case cases[] = {
        {"INT8", 0x0001, {0xFF}, nullptr},
        {"UINT16", 0x0004, {1, 2}, nullptr},
        {"INT64", 0x0007, Bytes(8, 1), nullptr},
        {"INT128", 0x0009, Bytes(16, 1), nullptr},
        {"UINT128", 0x000A, Bytes(16, 1), nullptr},
        {"string", 0xFFFF, {2, 'a', 0, 0, 0}, nullptr},
        {"UINT32 array of 2", 0x4006, {2, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}, nullptr},
        {"UINT128 array of 1", 0x400A, {1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, nullptr},
        {"empty array", 0x4002, {0, 0, 0, 0}, nullptr},
        {"unknown scalar", 0x0011, {1, 2, 3, 4}, "Unknown datatype 0x0011"},
        {"type 0", 0x0000, {1}, "Unknown datatype 0x0000"},
        {"array of unknown elements names the element", 0x4011, {1, 0, 0, 0, 1}, "Unknown datatype 0x0011"},
        {"array of strings", 0x4FFF, {1, 0, 0, 0, 0}, "Unknown datatype 0x0FFF"},
        {"UINT32 array cut short", 0x4006, {2, 0, 0, 0, 1, 1, 1, 1}, "Dataset truncated"},
        {"huge array count", 0x400A, {0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, "Dataset truncated"},
        {"INT128 cut short", 0x0009, Bytes(15, 1), "Dataset truncated"},
        {"string cut short", 0xFFFF, {2, 'a', 0}, "Dataset truncated"},
    };
    for (const auto &c : cases) {
        if (c.error) {
            // No marker is added to failing input, because it could supply the missing byte: 15
            // bytes of an INT128 would become 16 and pass.
            MTPReader reader(c.bytes);
            EXPECT_EQ(protocolErrorOf([&] { reader.skipValue(c.type); }), c.error) << c.name;
        } else {
            const Bytes bytes = withMarker(c.bytes);
            MTPReader reader(bytes);
            reader.skipValue(c.type);
            EXPECT_EQ(reader.u8(), marker) << c.name;
        }
    }
}

TEST(MTPReader, Integer) {
    struct Case {
        const char *name;
        std::uint16_t type;
        Bytes bytes;
        // Empty when the value is not an integer of up to 64 bits.
        std::optional<std::uint64_t> value;
    };
    // Signed types give their bare bits, so INT8 0xFF is 255 and not a huge number. Values that do
    // not fit the result are still consumed, which lets a caller go on with the next one.
    const Case cases[] = {
        {"INT8 is not sign-extended", 0x0001, {0xFF}, 255},
        {"UINT8", 0x0002, {0x7F}, 0x7F},
        {"INT16", 0x0003, {0xFE, 0xFF}, 0xFFFE},
        {"UINT16", 0x0004, {0x34, 0x12}, 0x1234},
        {"INT32", 0x0005, {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu},
        {"UINT32", 0x0006, {1, 2, 3, 4}, 0x04030201u},
        {"INT64", 0x0007, Bytes(8, 0xFF), 0xFFFFFFFFFFFFFFFFull},
        {"UINT64", 0x0008, {1, 2, 3, 4, 5, 6, 7, 8}, 0x0807060504030201ull},
        {"string is skipped", 0xFFFF, {2, 'a', 0, 0, 0}, std::nullopt},
        {"UINT128 is skipped", 0x000A, Bytes(16, 7), std::nullopt},
        {"array is skipped", 0x4004, {1, 0, 0, 0, 9, 9}, std::nullopt},
    };
    for (const auto &c : cases) {
        const Bytes bytes = withMarker(c.bytes);
        MTPReader reader(bytes);
        EXPECT_EQ(reader.integer(c.type), c.value) << c.name;
        EXPECT_EQ(reader.u8(), marker) << c.name;
    }
    const Bytes two{1, 2}, three{1, 2, 3};
    // An unknown type is an error and not an empty result, since its length is unknown and the
    // reader could not find the next value.
    EXPECT_EQ(protocolErrorOf([&] { MTPReader(two).integer(0x0011); }), "Unknown datatype 0x0011");
    EXPECT_EQ(protocolErrorOf([&] { MTPReader(three).integer(0x0006); }), "Dataset truncated");
}
