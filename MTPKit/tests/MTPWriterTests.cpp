/*
 * Checks the bytes the writer produces against hand-written ones, then gives written strings to
 * the reader to see that the two agree. The string tests go through one helper that returns the
 * finished bytes of a single string. The layout they pin down is a count byte, little-endian
 * UTF-16 units and a closing zero unit that the count includes. An empty string is the exception:
 * a lone zero byte.
 */
#include "MTPKit/codec/MTPReader.h"
#include "MTPKit/codec/MTPWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mtpkit;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes stringBytes(std::string_view text) {
    MTPWriter writer;
    writer.string(text);
    return std::move(writer).bytes();
}

std::string repeated(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

constexpr const char *grinning = "\U0001F600"; // two UTF-16 units

} // namespace

TEST(MTPWriter, WritesLittleEndianScalars) {
    MTPWriter writer;
    writer.u8(0x7F);
    writer.u16(0x1234);
    writer.u32(0x12345678);
    writer.u64(0x0123456789ABCDEF);
    EXPECT_EQ(writer.bytes(), (Bytes{0x7F, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 0x67,
                                     0x45, 0x23, 0x01}));
}

TEST(MTPWriter, Strings) {
    struct Case {
        const char *name;
        std::string text;
        Bytes bytes;
    };
    // The count is in UTF-16 units, not characters or UTF-8 bytes. "ab" gives 2 units plus the
    // closing zero, so 3, and 1 + 3 * 2 = 7 bytes in all. The surrogate pair also counts 3, for
    // 0xD83D, 0xDE00 and zero.
    const Case cases[] = {
        {"empty is one zero byte", "", {0x00}},
        {"ASCII", "ab", {0x03, 0x61, 0x00, 0x62, 0x00, 0x00, 0x00}},
        {"non-ASCII", "\u00E9", {0x02, 0xE9, 0x00, 0x00, 0x00}},
        {"surrogate pair", grinning, {0x03, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0x00}},
        {"NUL inside is kept", std::string("a\0b", 3), {0x04, 'a', 0, 0, 0, 'b', 0, 0, 0}},
        {"ill-formed UTF-8 becomes U+FFFD", "a\xFF", {0x03, 'a', 0, 0xFD, 0xFF, 0, 0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(stringBytes(c.text), c.bytes) << c.name;
}

TEST(MTPWriter, LongStringsAreCutAt254Units) {
    struct Case {
        const char *name;
        std::string text;
        std::string written;
    };
    const std::string x252(252, 'x'), x253(253, 'x'), x254(254, 'x');
    const Case cases[] = {
        {"300 characters", std::string(300, 'x'), x254},
        {"exactly 254", x254, x254},
        {"pair ends at unit 254", x252 + grinning + "yy", x252 + grinning},
        // Cutting at 254 would keep only the first half of the pair.
        {"pair straddles the cut", x253 + grinning, x253},
        {"pair straddles the cut, more after", x253 + grinning + "yyy", x253},
        {"all pairs", repeated(grinning, 200), repeated(grinning, 127)},
    };
    for (const auto &c : cases) {
        const Bytes bytes = stringBytes(c.text);
        // Compares UTF-8 sizes, not units. A size of 253 occurs only where the pair was dropped
        // whole; the other texts hold 254 units in 254, 256 or 508 bytes.
        const std::size_t units = c.written.size() == x253.size() ? 253 : 254;
        // 254 units plus the closing zero make 255, the largest value the count byte can hold.
        EXPECT_EQ(bytes.front(), units + 1) << c.name;
        EXPECT_EQ(bytes.size(), 1 + 2 * (units + 1)) << c.name;
        EXPECT_EQ(MTPReader(bytes).string(), c.written) << c.name;
    }
}

TEST(MTPWriter, StringsReadBackUnchanged) {
    const std::string texts[] = {
        "",
        "a",
        "IMG_20240101_120000.jpg",
        "\u00C5ngstr\u00F6m \u6C34",
        std::string("a\0b", 3),
        std::string("trailing\0", 9),
        repeated(grinning, 127),
        std::string(254, 'q'),
    };
    for (const auto &text : texts) {
        const std::vector<std::uint8_t> bytes = stringBytes(text);
        EXPECT_EQ(MTPReader(bytes).string(), text) << text;
    }
}
