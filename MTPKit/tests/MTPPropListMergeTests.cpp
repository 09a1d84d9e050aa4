/*
 * Checks how PartialObjects gathers the properties of many objects from ObjectPropList datasets.
 * PropList writes such a dataset, merge reads it into the collection, and taken empties the
 * collection into a Merged that the tests can compare. Further lists may add to objects that are
 * already there, so some tests merge several before taking the result. The last tests limit the
 * memory used and cover lists that are longer or shorter than their count says.
 */
#include "MTPKit/codec/MTPObjectProperty.h"
#include "MTPKit/codec/MTPWriter.h"
#include "MTPKit/files/detail/PartialObjects.h"
#include "MTPKit/runtime/MTPError.h"
#include "MTPKit/tests/AllocationPeak.h"
#include "MTPKit/tests/ProtocolErrorOf.h"

#include <gmock/gmock.h>

#include <functional>
#include <map>

using namespace mtpkit;
using namespace mtpkit::test;
using ::testing::ElementsAre;

namespace {

// Datatype codes as they stand in the dataset. The type tells the reader how many bytes the value
// takes, so it must match what the value function writes.
constexpr std::uint16_t u8Type = 0x0002;
constexpr std::uint16_t u16Type = 0x0004;
constexpr std::uint16_t u32Type = 0x0006;
constexpr std::uint16_t u64Type = 0x0008;
constexpr std::uint16_t stringType = 0xFFFF;

// One ObjectPropList dataset built element by element.
class PropList {
public:
    // Appends one element: an 8-byte header with handle, property code and type, then whatever
    // value writes. It returns the list itself so that calls can be chained.
    PropList &element(std::uint32_t handle, std::uint16_t code, std::uint16_t type,
                      const std::function<void(MTPWriter &)> &value) {
        ++count;
        body.u32(handle);
        body.u16(code);
        body.u16(type);
        value(body);
        return *this;
    }
    // The length bytes() would have, with 4 for the leading count. It lets a loop fill a list up
    // to a given size without building the dataset each time.
    std::size_t size() const { return 4 + body.bytes().size(); }
    std::vector<std::uint8_t> bytes() const {
        MTPWriter dataset;
        dataset.u32(count);
        // The count comes first in the dataset but is known last, which is why the elements are
        // kept in a body of their own and copied in behind it. The list stays usable afterwards.
        std::vector<std::uint8_t> all = std::move(dataset).bytes();
        all.insert(all.end(), body.bytes().begin(), body.bytes().end());
        return all;
    }

private:
    std::uint32_t count = 0;
    MTPWriter body;
};

// What the merged lists hand over, in order.
struct Merged {
    std::map<std::uint32_t, PartialObject> objects;
    // The map sorts by handle, so the order of arrival needs its own list. A handle that was
    // handed over twice would show up twice here.
    std::vector<std::uint32_t> order;
};

// Uses up the collection, so callers have to move it in and merge all their lists before.
Merged taken(PartialObjects &&merged) {
    Merged result;
    merged.takeInOrder([&](std::uint32_t handle, PartialObject object) {
        result.order.push_back(handle);
        result.objects.emplace(handle, std::move(object));
    });
    return result;
}

Merged merge(const std::vector<std::uint8_t> &data) {
    PartialObjects merged;
    merged.merge(data);
    return taken(std::move(merged));
}

// One property value as the phone may send it, and the whole object that must come out of it.
struct ValueCase {
    const char *name;
    std::uint16_t code;
    std::uint16_t type;
    std::function<void(MTPWriter &)> value;
    PartialObject expected;
};

// Runs the same test for all the value cases listed further down.
class MergedValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(MergedValue, IsReadByItsType) {
    const ValueCase &c = GetParam();
    // The object is compared as a whole, so a value that landed in the wrong field fails too. Even
    // an element with nothing usable in it must still produce handle 7.
    const Merged merged = merge(PropList().element(7, c.code, c.type, c.value).bytes());
    EXPECT_THAT(merged.order, ElementsAre(7u));
    EXPECT_EQ(merged.objects.at(7), c.expected);
}

PartialObject withFormat(std::uint16_t format) { return {.format = format}; }
PartialObject withSize(std::uint64_t size) { return {.size = size}; }
PartialObject withParent(std::uint32_t parent) { return {.parent = parent}; }
PartialObject withStorage(std::uint32_t storage) { return {.storage = storage}; }
PartialObject withName(std::string name) { return {.name = std::move(name)}; }

// A value of an unexpected type is read past and never fails the list. Integers of other widths
// are accepted, but what does not fit differs by field: format 0x13801 becomes 0 and not 0x3801,
// while parent 1 << 40 becomes 0xFFFFFFFF. Strings in place of numbers give 0, a number in place
// of a name gives an empty name, and an unreadable date changes nothing. The names at the front
// become test names, so gtest needs them unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    PropList, MergedValue,
    ::testing::Values(ValueCase{"formatU16", MTPObjectProperty::objectFormat, u16Type,
                                [](MTPWriter &w) { w.u16(0x3801); }, withFormat(0x3801)},
                      ValueCase{"formatAbove16Bits", MTPObjectProperty::objectFormat, u32Type,
                                [](MTPWriter &w) { w.u32(0x13801); }, withFormat(0)},
                      ValueCase{"formatAsString", MTPObjectProperty::objectFormat, stringType,
                                [](MTPWriter &w) { w.string("jpeg"); }, withFormat(0)},
                      ValueCase{"sizeU64", MTPObjectProperty::objectSize, u64Type,
                                [](MTPWriter &w) { w.u64(5ull << 30); }, withSize(5ull << 30)},
                      ValueCase{"sizeU8", MTPObjectProperty::objectSize, u8Type,
                                [](MTPWriter &w) { w.u8(200); }, withSize(200)},
                      ValueCase{"sizeAsString", MTPObjectProperty::objectSize, stringType,
                                [](MTPWriter &w) { w.string("1"); }, withSize(0)},
                      ValueCase{"parent", MTPObjectProperty::parentObject, u32Type,
                                [](MTPWriter &w) { w.u32(42); }, withParent(42)},
                      ValueCase{"parentAbove32Bits", MTPObjectProperty::parentObject, u64Type,
                                [](MTPWriter &w) { w.u64(1ull << 40); }, withParent(0xFFFFFFFF)},
                      ValueCase{"parentAsString", MTPObjectProperty::parentObject, stringType,
                                [](MTPWriter &w) { w.string("x"); }, withParent(0)},
                      ValueCase{"storage", MTPObjectProperty::storageID, u32Type,
                                [](MTPWriter &w) { w.u32(0x00020001); }, withStorage(0x00020001)},
                      ValueCase{"name", MTPObjectProperty::objectFileName, stringType,
                                [](MTPWriter &w) { w.string("IMG_1.jpg"); }, withName("IMG_1.jpg")},
                      ValueCase{"nameAsInteger", MTPObjectProperty::objectFileName, u32Type,
                                [](MTPWriter &w) { w.u32(9); }, withName("")},
                      ValueCase{"dateAsInteger", MTPObjectProperty::dateModified, u32Type,
                                [](MTPWriter &w) { w.u32(9); }, PartialObject{}},
                      ValueCase{"unreadableDate", MTPObjectProperty::dateModified, stringType,
                                [](MTPWriter &w) { w.string("yesterday"); }, PartialObject{}},
                      ValueCase{"otherProperty", 0xDC44, stringType, [](MTPWriter &w) { w.string("Title"); },
                                PartialObject{}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PropListMerge, KeepsFirstSeenOrderAndTheLatestValue) {
    PartialObjects objects;
    // The text is captured by copy, because the function runs later, inside element.
    const auto name = [](std::string text) { return [text](MTPWriter &w) { w.string(text); }; };
    objects.merge(PropList()
                      .element(9, MTPObjectProperty::objectFileName, stringType, name("b"))
                      .element(3, MTPObjectProperty::objectFileName, stringType, name("a"))
                      .element(9, MTPObjectProperty::objectFileName, stringType, name("c"))
                      .bytes());
    // A second list that brings just the size must leave the name from the first list in place.
    objects.merge(PropList()
                      .element(3, MTPObjectProperty::objectSize, u64Type, [](MTPWriter &w) { w.u64(10); })
                      .bytes());
    const Merged merged = taken(std::move(objects));
    // Handle 9 came first and keeps its place when it returns after 3; its later name "c" replaces
    // "b".
    EXPECT_THAT(merged.order, ElementsAre(9u, 3u));
    EXPECT_EQ(merged.objects.at(9).name, "c");
    EXPECT_EQ(merged.objects.at(3), (PartialObject{.size = 10, .name = "a"}));
}

// Handles first seen in later lists, coming back within one list and in falling order.
TEST(PropListMerge, KeepsTheOrderOverListsThatBringNewHandles) {
    const auto name = [](std::string text) { return [text](MTPWriter &w) { w.string(text); }; };
    const auto u32 = [](std::uint32_t value) { return [value](MTPWriter &w) { w.u32(value); }; };
    PartialObjects objects;
    // Handle 50 returns after another handle has come in between, so its size has to find the
    // earlier object again.
    objects.merge(PropList()
                      .element(50, MTPObjectProperty::objectFileName, stringType, name("fifty"))
                      .element(10, MTPObjectProperty::objectFormat, u32Type, u32(0x3001))
                      .element(50, MTPObjectProperty::objectSize, u32Type, u32(5))
                      .bytes());
    // Handle 10 is known from the first list, while 7, 99 and 3 are new. Handle 7 comes back after
    // two others.
    objects.merge(PropList()
                      .element(7, MTPObjectProperty::parentObject, u32Type, u32(1))
                      .element(10, MTPObjectProperty::objectFileName, stringType, name("ten"))
                      .element(99, MTPObjectProperty::objectFileName, stringType, name("n"))
                      .element(7, MTPObjectProperty::objectFileName, stringType, name("seven"))
                      .element(3, MTPObjectProperty::objectSize, u32Type, u32(3))
                      .bytes());
    // One name is replaced by a longer text and one by a shorter, so neither may keep a rest of
    // the old text or spill into its neighbour.
    objects.merge(PropList()
                      .element(99, MTPObjectProperty::objectFileName, stringType, name("a longer name"))
                      .element(50, MTPObjectProperty::objectFileName, stringType, name("5"))
                      .element(1, MTPObjectProperty::storageID, u32Type, u32(0x00010001))
                      .bytes());
    const Merged merged = taken(std::move(objects));
    // The lists bring 50 and 10, then 7, 99 and 3, then 1. Handles that were already known add
    // nothing to the order.
    EXPECT_THAT(merged.order, ElementsAre(50u, 10u, 7u, 99u, 3u, 1u));
    EXPECT_EQ(merged.objects.at(50), (PartialObject{.size = 5, .name = "5"}));
    EXPECT_EQ(merged.objects.at(10), (PartialObject{.format = 0x3001, .name = "ten"}));
    EXPECT_EQ(merged.objects.at(7), (PartialObject{.parent = 1, .name = "seven"}));
    EXPECT_EQ(merged.objects.at(99), (PartialObject{.name = "a longer name"}));
    EXPECT_EQ(merged.objects.at(3), (PartialObject{.size = 3}));
    EXPECT_EQ(merged.objects.at(1), (PartialObject{.storage = 0x00010001}));
}

// A phone decides how many elements it sends: what is kept must follow the bytes.
TEST(PropListMerge, KeepsAFewTimesTheBytesItWasSentAtMost) {
    // 256 KiB, so that small fixed costs hardly count against a limit that is a multiple of the
    // list.
    constexpr std::size_t listBytes = 256 << 10;
    struct Case {
        const char *name;
        std::function<void(PropList &, std::uint32_t)> element;
    };
    const Case cases[] = {
        {"a new handle in every element of the smallest kind",
         [](PropList &list, std::uint32_t i) {
             // The smallest element takes 8 + 1 = 9 bytes, which makes about 29,000 objects in one
             // list. Multiplying by an odd number spreads the handles without repeating one, even
             // where it wraps past 32 bits.
             list.element(i * 7919, 0xDC44, u8Type, [](MTPWriter &w) { w.u8(1); });
         }},
        {"one short name each",
         [](PropList &list, std::uint32_t i) {
             // Inverting the bits makes the handles fall from 0xFFFFFFFF, the reverse of a growing
             // order.
             list.element(~i, MTPObjectProperty::objectFileName, stringType,
                          [](MTPWriter &w) { w.string("a"); });
         }},
        {"the longest names, that grow as UTF-8",
         [](PropList &list, std::uint32_t i) {
             list.element(i, MTPObjectProperty::objectFileName, stringType, [](MTPWriter &w) {
                 std::string text;
                 // 254 characters and the closing NUL are the 255 units that the count byte can
                 // hold. The character takes 2 bytes in the dataset but 3 in UTF-8, so 508 bytes
                 // of text grow to 762.
                 for (int unit = 0; unit < 254; ++unit)
                     text += "\u6C34";
                 w.string(text);
             });
         }},
        {"one handle over and over",
         [](PropList &list, std::uint32_t) {
             // Thousands of elements for a single object: repeats must not pile up in memory.
             list.element(5, MTPObjectProperty::dateModified, stringType,
                          [](MTPWriter &w) { w.string("20240101T000000"); });
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PropList list;
        for (std::uint32_t i = 0; list.size() < listBytes; ++i)
            c.element(list, i);
        // Built before the measuring starts, so that the memory of the list itself is not counted.
        const std::vector<std::uint8_t> dataset = list.bytes();
        std::size_t peak = 0;
        {
            // Declared before the collection so that its allocations are counted from the first
            // one. The peak is read while the collection is still alive.
            const AllocationPeak measured;
            PartialObjects objects;
            objects.merge(dataset);
            peak = measured.bytes();
        }
        // For the 9-byte elements this leaves about 45 bytes for each object, bookkeeping
        // included.
        EXPECT_LE(peak, 5 * dataset.size())
            << static_cast<double>(peak) / static_cast<double>(dataset.size()) << " times the list";
    }
}

TEST(PropListMerge, IgnoresBytesAfterTheLastElement) {
    std::vector<std::uint8_t> data =
        PropList().element(1, MTPObjectProperty::objectSize, u32Type, [](MTPWriter &w) { w.u32(5); }).bytes();
    // The count of 1 ends the reading, so these bytes are not taken for the start of another
    // element.
    data.insert(data.end(), {1, 2, 3});
    EXPECT_EQ(merge(data).objects.at(1).size, 5u);
    // A count of 0 is a valid list without objects.
    EXPECT_TRUE(merge({0, 0, 0, 0}).order.empty());
}

TEST(PropListMerge, ACutDatasetIsAProtocolError) {
    const std::vector<std::uint8_t> whole =
        PropList()
            .element(1, MTPObjectProperty::objectFileName, stringType, [](MTPWriter &w) { w.string("name"); })
            .bytes();
    // The whole is 4 + 8 + 11 = 23 bytes. The cuts fall inside the count, right after it, between
    // property code and type, and one byte before the end of the name.
    for (std::size_t cut : {std::size_t{2}, std::size_t{4}, std::size_t{10}, whole.size() - 1}) {
        const std::vector<std::uint8_t> data(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(protocolErrorOf([&] { merge(data); }), "Dataset truncated") << cut;
    }
    // A count far beyond what arrived allocates nothing for it.
    EXPECT_EQ(protocolErrorOf([] { merge({0xFF, 0xFF, 0xFF, 0xFF}); }), "Dataset truncated");
}

} // namespace
