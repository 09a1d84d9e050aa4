/*
 * Checks how a simulated phone lists, describes, reads, renames and deletes objects that were
 * added to it by calls. The fixture puts a small tree on two storages, opens the device and keeps
 * the handles, and the tests compare the phone's answers with them. Requests go through the
 * helpers of PhoneTest, or through a probe on the device queue where the response is needed along
 * with the data. Some tests also use the phone object directly, to set a thumbnail, cap reads,
 * swap a file's content or see what is left.
 */
#include "testsupport/phone/tests/PhoneTest.h"

#include "MTPKit/codec/MTPObject.h"
#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/codec/MTPWriter.h"
#include "testsupport/phone/GeneratedContent.h"
#include "testsupport/phone/MemoryContent.h"

using namespace mtpkit;
using namespace mtpkit::sim;
using namespace mtpkit::sim::test;

namespace {

constexpr std::uint32_t internal = PhoneStorage::internalID;
constexpr std::uint32_t card = PhoneStorage::sdCardID;
// More than a 32-bit size field can hold: 5,368,709,120 against at most 4,294,967,295. The ull
// suffix makes the shift a 64-bit one.
constexpr std::uint64_t fiveGiB = 5ull << 30;

class SimulatedPhoneObjects : public PhoneTest {
protected:
    // Parents are added first, since an add takes its parent's handle, and the tree is complete
    // before open(). The handle lists expected in the tests follow this order of adding.
    SimulatedPhoneObjects() {
        dcim = phone.addFolder(internal, MTPRootHandle, "DCIM");
        camera = phone.addFolder(internal, dcim, "Camera");
        // Ten bytes, which the partial reads below split at offset 5.
        photo = phone.addFile(internal, camera, "IMG_1.jpg", "jpeg bytes");
        movie = phone.addFile(internal, MTPRootHandle, "movie.mp4",
                              std::make_shared<GeneratedContent>(fiveGiB, 3));
        music = phone.addFolder(card, MTPRootHandle, "Music");
        open();
    }

    MTPObject info(std::uint32_t handle) {
        return MTPObject::decode(handle, fetch(MTPOp::getObjectInfo, {handle}));
    }

    std::uint32_t dcim = 0, camera = 0, photo = 0, movie = 0, music = 0;
};

TEST_F(SimulatedPhoneObjects, ListsHandlesByParentAsAndroidDoes) {
    struct Case {
        std::uint32_t storage;
        std::uint32_t parent;
        std::vector<std::uint32_t> handles;
    };
    // Vectors are compared, so the order of the handles counts too. Parent 0 covers a storage at
    // its full depth, MTPRootHandle just its top level.
    const std::vector<Case> cases{
        {internal, MTPRootHandle, {dcim, movie}},          // the root
        {internal, 0, {dcim, camera, photo, movie}},       // every object of the storage
        {0xFFFFFFFF, MTPRootHandle, {dcim, movie, music}}, // the roots of every storage
        {internal, camera, {photo}},
        {card, MTPRootHandle, {music}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(u32Array(fetch(MTPOp::getObjectHandles, {c.storage, 0, c.parent})), c.handles)
            << c.storage << " " << c.parent;
    // The photo is a file and cannot be a parent; the second request names a storage the phone
    // does not have.
    EXPECT_EQ(codeOf(MTPOp::getObjectHandles, {internal, 0, photo}), 0x201A);
    EXPECT_EQ(codeOf(MTPOp::getObjectHandles, {0x00030001, 0, MTPRootHandle}), 0x2008);
}

TEST_F(SimulatedPhoneObjects, DescribesObjectsWithRootParentZeroAndCappedSizes) {
    // A host asks for the root's children with MTPRootHandle, but an object at the root reports
    // its parent as 0.
    const MTPObject root = info(dcim);
    EXPECT_EQ(root.parent, 0u);
    EXPECT_TRUE(root.isFolder());
    EXPECT_EQ(root.name, "DCIM");

    const MTPObject picture = info(photo);
    EXPECT_EQ(picture.parent, camera);
    EXPECT_EQ(picture.size, 10u);
    EXPECT_EQ(picture.format, MTPObjectFormat::jpeg);
    // The phone shares the fake clock with the test, so the date can be compared exactly.
    EXPECT_EQ(picture.modified, clock->now());

    // 4 GiB or more: the 32-bit field says 0xFFFFFFFF, the size property has it all.
    EXPECT_EQ(info(movie).size, 0xFFFFFFFFu);
    EXPECT_EQ(onQueue([&] { return MTPDeviceProbe::fetchPropertyU64(*device, movie, 0xDC04); }), fiveGiB);
    EXPECT_EQ(codeOf(MTPOp::getObjectInfo, {999}), MTPResponseCode::invalidObjectHandle);
}

// One ObjectPropList element: handle, property, type, then a UInt32 value or a string.
struct Element {
    std::uint32_t handle;
    std::uint16_t property;
    std::uint16_t type;
};

// The data starts with the number of elements. After each header skipValue() steps over the value
// according to the type just read; without it the next element would be read from the middle of
// this value.
std::vector<Element> elementsOf(const std::vector<std::uint8_t> &data) {
    MTPReader reader(data);
    std::vector<Element> elements(reader.u32());
    for (Element &element : elements) {
        element.handle = reader.u32();
        element.property = reader.u16();
        element.type = reader.u16();
        reader.skipValue(element.type);
    }
    return elements;
}

TEST_F(SimulatedPhoneObjects, PropertyListsCoverTheQueriedLevel) {
    struct Case {
        std::uint32_t handle;
        std::uint32_t depth;
        std::vector<std::uint32_t> handles;
    };
    const std::vector<Case> cases{
        {0, 1, {dcim, movie, music}}, // the root of every storage
        {0, 0, {dcim, movie, music}},
        {0xFFFFFFFF, 0, {dcim, camera, photo, movie, music}}, // every object
        {dcim, 0, {dcim}},
        {dcim, 1, {dcim, camera}}, // the folder itself comes first
    };
    // A single property is asked for, the name, so an object yields one element and the handles
    // show which objects the query covered, and in what order.
    for (const Case &c : cases) {
        std::vector<std::uint32_t> handles;
        for (const Element &element :
             elementsOf(fetch(MTPOp::getObjectPropList, {c.handle, 0, 0xDC07, 0, c.depth})))
            handles.push_back(element.handle);
        EXPECT_EQ(handles, c.handles) << c.handle << " depth " << c.depth;
    }
    // A depth of 2 and an unknown property are refused with different codes.
    EXPECT_EQ(codeOf(MTPOp::getObjectPropList, {dcim, 0, 0xDC07, 0, 2}), 0xA808);
    EXPECT_EQ(codeOf(MTPOp::getObjectPropList, {dcim, 0, 0x1234, 0, 1}), 0xA801);
}

TEST_F(SimulatedPhoneObjects, PropertyValuesHaveTheirTypes) {
    // Here 0xFFFFFFFF asks for all properties, and depth 0 keeps the answer to the movie itself.
    const std::vector<Element> all =
        elementsOf(fetch(MTPOp::getObjectPropList, {movie, 0, 0xFFFFFFFF, 0, 0}));
    // Gives 0 for a missing property, which matches no expected type. That 0 is written as a
    // uint16_t because the return statements of a lambda must agree on one type.
    auto typeOf = [&](std::uint16_t property) {
        for (const Element &element : all)
            if (element.property == property)
                return element.type;
        return std::uint16_t{0};
    };
    EXPECT_EQ(typeOf(0xDC01), 0x0006); // storage
    EXPECT_EQ(typeOf(0xDC02), 0x0004); // format
    EXPECT_EQ(typeOf(0xDC04), 0x0008); // size, 64 bits
    EXPECT_EQ(typeOf(0xDC07), 0xFFFF); // name
    EXPECT_EQ(typeOf(0xDC09), 0xFFFF); // date modified
    EXPECT_EQ(typeOf(0xDC0B), 0x0006); // parent

    const std::vector<std::uint8_t> name = fetch(MTPOp::getObjectPropValue, {movie, 0xDC07});
    EXPECT_EQ(MTPReader(name).string(), "movie.mp4");
    const std::vector<std::uint8_t> parent = fetch(MTPOp::getObjectPropValue, {photo, 0xDC0B});
    EXPECT_EQ(MTPReader(parent).u32(), camera);
}

TEST_F(SimulatedPhoneObjects, PartialReadsServeRangesBeyondFourGiB) {
    // The offset 5,368,709,020 is sent as two halves, 1,073,741,724 and 1. If the high half were
    // dropped, more than 4 GiB would remain after the offset and 1000 bytes would come instead of
    // 100.
    const std::uint64_t offset = fiveGiB - 100;
    std::vector<std::uint8_t> received;
    const auto response = onQueue([&] {
        return MTPDeviceProbe::transact(
            *device, MTPOp::getPartialObject64,
            {movie, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(offset >> 32), 1000},
            nullptr, [&](std::span<const std::uint8_t> bytes) {
                received.insert(received.end(), bytes.begin(), bytes.end());
            });
    });
    // Only 100 bytes are left; the response says how many were sent.
    EXPECT_EQ(response.code, MTPResponseCode::ok);
    EXPECT_EQ(response.params, std::vector<std::uint32_t>{100});
    ASSERT_EQ(received.size(), 100u);
    for (std::size_t i = 0; i < received.size(); ++i)
        ASSERT_EQ(received[i], GeneratedContent::byteAt(3, offset + i)) << i;

    EXPECT_EQ(fetch(MTPOp::getPartialObject, {photo, 5, 100}), bytesOf("bytes"));
    // With the cap the same request yields three bytes instead of five. The read after it starts
    // behind the file's ten bytes and gets nothing.
    phone.faults().capPartialReads(3);
    EXPECT_EQ(fetch(MTPOp::getPartialObject, {photo, 5, 100}), bytesOf("byt"));
    EXPECT_TRUE(fetch(MTPOp::getPartialObject, {photo, 50, 100}).empty());
}

TEST_F(SimulatedPhoneObjects, ThumbnailsOnlyWhereTheTestGaveOne) {
    phone.setThumbnail(photo, {0xFF, 0xD8, 0xFF});
    EXPECT_EQ(fetch(MTPOp::getThumb, {photo}), (std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF}));
    EXPECT_EQ(info(photo).thumbFormat, MTPObjectFormat::jpeg);
    EXPECT_EQ(codeOf(MTPOp::getThumb, {movie}), 0x2010);
}

TEST_F(SimulatedPhoneObjects, DeletingAFolderDeletesWhatItHolds) {
    EXPECT_EQ(codeOf(MTPOp::deleteObject, {dcim, 0}), MTPResponseCode::ok);
    EXPECT_FALSE(phone.object(dcim));
    EXPECT_FALSE(phone.object(camera));
    EXPECT_FALSE(phone.object(photo));
    // With parent 0 the listing would show a nested object that outlived its folder; just the
    // movie may remain.
    EXPECT_EQ(u32Array(fetch(MTPOp::getObjectHandles, {internal, 0, 0})), std::vector<std::uint32_t>{movie});
    EXPECT_EQ(codeOf(MTPOp::deleteObject, {dcim, 0}), MTPResponseCode::invalidObjectHandle);
}

TEST_F(SimulatedPhoneObjects, ATestCanChangeAFileBetweenTheChunksOfADownload) {
    phone.onCommand([&](const ReceivedCommand &command) {
        // Parameter 1 is the offset, so the content is swapped when the second chunk is asked for,
        // before it is served. The operation is compared first, as other commands may have fewer
        // parameters.
        if (command.operation == MTPOp::getPartialObject && command.parameters[1] == 5)
            phone.replaceContent(photo, std::make_shared<MemoryContent>("jpeg BYTES!"));
    });
    EXPECT_EQ(fetch(MTPOp::getPartialObject, {photo, 0, 5}), bytesOf("jpeg "));
    // The new content has 11 bytes, so six are left from offset 5, one more than the old file had.
    EXPECT_EQ(fetch(MTPOp::getPartialObject, {photo, 5, 100}), bytesOf("BYTES!"));
}

TEST_F(SimulatedPhoneObjects, RenamesRefuseClashesIgnoringCase) {
    // A rename sets the name property, with the new name as an encoded string in the data phase.
    auto rename = [&](std::uint32_t handle, const std::string &name) {
        MTPWriter value;
        value.string(name);
        return send(MTPOp::setObjectPropValue, {handle, 0xDC07}, std::move(value).bytes()).code;
    };
    // This differs from the folder DCIM beside it by case alone, which is enough of a clash.
    EXPECT_EQ(rename(movie, "dcim"), MTPResponseCode::generalError);
    EXPECT_EQ(rename(movie, "Movie.MP4"), MTPResponseCode::ok); // its own name in other case
    EXPECT_EQ(rename(movie, "film.mp4"), MTPResponseCode::ok);
    EXPECT_EQ(phone.object(movie)->name, "film.mp4");
    // The handle outlives the rename: the new name leads to the same object.
    EXPECT_EQ(phone.find(internal, "film.mp4"), movie);
}

} // namespace
