/*
 * Checks what a simulated phone does with objects sent to it, first in memory and then with a
 * storage that is a real folder on disk. An upload takes two steps: an announcement carrying the
 * name, parent and size, which the phone accepts or refuses, and then the bytes, which belong to
 * the object announced last. Folders are complete after the first step. Results are read from the
 * phone's object tree or from the disk, not just from response codes. The last tests cover content
 * that compares uploaded bytes with an expected source instead of storing them.
 */
#include "testsupport/phone/tests/PhoneTest.h"

#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/codec/MTPWriter.h"
#include "MTPKit/tests/TemporaryFolder.h"
#include "testsupport/phone/CheckedContent.h"
#include "testsupport/phone/GeneratedContent.h"
#include "testsupport/phone/MemoryContent.h"

#include <filesystem>

using namespace mtpkit;
using namespace mtpkit::sim;
using namespace mtpkit::sim::test;

namespace {

constexpr std::uint32_t internal = PhoneStorage::internalID;

// GoogleTest builds a new fixture for each test, so every test starts with its own phone, an open
// session and an empty Documents folder in `docs`.
class SimulatedPhoneUploads : public PhoneTest {
protected:
    SimulatedPhoneUploads() {
        docs = phone.addFolder(internal, MTPRootHandle, "Documents");
        open();
    }
    std::uint32_t docs = 0;
};

TEST_F(SimulatedPhoneUploads, StoresTheBytesOfANewFile) {
    // 500 bytes and the 12-byte MTP container header make 512. A USB bulk transfer that ends on a
    // packet boundary has no short packet to mark its end, which makes this length an edge case.
    const std::vector<std::uint8_t> bytes(500, 0x5A); // with its header, exactly one packet
    const std::uint32_t handle = upload(internal, docs, "notes.txt", bytes);
    ASSERT_TRUE(phone.object(handle));
    EXPECT_EQ(phone.object(handle)->parent, docs);
    EXPECT_EQ(phone.object(handle)->format, MTPObjectFormat::undefined);
    EXPECT_EQ(phone.bytes(handle), bytes);
    EXPECT_EQ(phone.find(internal, "Documents/notes.txt"), handle);
}

TEST_F(SimulatedPhoneUploads, ANewFolderNeedsNoSendObject) {
    const auto response = announce(internal, MTPRootHandle, "Music", 0, MTPObjectFormat::association);
    ASSERT_EQ(response.code, MTPResponseCode::ok);
    // The response to an announcement carries the storage, the parent and the new handle, in that
    // order, so the handle is at index 2.
    const std::uint32_t folder = response.params.at(2);
    EXPECT_TRUE(phone.object(folder)->isFolder());
    // An object announced under MTPRootHandle reports 0 as its parent.
    EXPECT_EQ(phone.object(folder)->parent, 0u);
    EXPECT_EQ(upload(internal, folder, "a.mp3", bytesOf("la")), phone.children(internal, folder).at(0));
}

TEST_F(SimulatedPhoneUploads, RefusesNamesThatClashOrCannotBeAFileName) {
    phone.addFile(internal, docs, "Report.pdf", "x");
    std::string tooLong; // 200 characters, but 400 bytes: more than a file name may hold
    for (int i = 0; i < 200; ++i)
        tooLong += "\u00e9";
    // The first name differs from Report.pdf in case alone, so names are compared without regard
    // to case. The explicit length 3 keeps the NUL inside the string; without it the name would
    // end there and be a plain "a", which is valid.
    const std::vector<std::string> refused{"report.PDF",           "",     ".", "..", "a/b",
                                           std::string("a\0b", 3), tooLong};
    for (const std::string &name : refused)
        EXPECT_EQ(announce(internal, docs, name, 1).code, MTPResponseCode::generalError) << name;
    // Just Report.pdf is left: a refused announcement must not leave an object behind.
    EXPECT_EQ(phone.children(internal, docs).size(), 1u);
}

TEST_F(SimulatedPhoneUploads, RefusesWhatCannotBeStored) {
    constexpr std::uint32_t small = 0x00030001, readOnly = 0x00040001;
    phone.addStorage({small, "Small", "", 3, 0, 100, std::nullopt});
    phone.addStorage({readOnly, "Read-only", "", 1, 1, 100, std::nullopt});
    // The storage holds 100 bytes, so 101 is refused at the announcement, before any data is sent,
    // while exactly 100 still fits.
    EXPECT_EQ(announce(small, MTPRootHandle, "big.bin", 101).code, MTPResponseCode::storeFull);
    EXPECT_EQ(announce(small, MTPRootHandle, "fits.bin", 100).code, MTPResponseCode::ok);
    EXPECT_EQ(announce(readOnly, MTPRootHandle, "x.bin", 1).code, 0x200E);
    const std::uint32_t file = phone.addFile(internal, docs, "file.txt", "x");
    EXPECT_EQ(announce(internal, file, "x.bin", 1).code, 0x201A); // not a folder
    EXPECT_EQ(announce(internal, 0xFFFF, "x.bin", 1).code, MTPResponseCode::invalidObjectHandle); // no object
    // No storage was added under this ID, so the announcement fails even though the parent is the
    // root.
    EXPECT_EQ(announce(0x00050001, MTPRootHandle, "x.bin", 1).code, 0x2008);
}

TEST_F(SimulatedPhoneUploads, ASendObjectNeedsAnAnnouncedObjectOfThatSize) {
    // Nothing has been announced in this session yet, so the phone has no object to put these
    // bytes in.
    EXPECT_EQ(send(MTPOp::sendObject, {}, bytesOf("abc")).code, 0x2015);
    ASSERT_EQ(announce(internal, docs, "a.txt", 5).code, MTPResponseCode::ok);
    // Fewer bytes than announced: what arrived stays, and the phone says so.
    EXPECT_EQ(send(MTPOp::sendObject, {}, bytesOf("abc")).code, 0x2007);
    EXPECT_EQ(phone.bytes(*phone.find(internal, "Documents/a.txt")), bytesOf("abc"));
}

// A phone whose internal storage is a folder on disk, with a link out of it.
class FolderPhone : public ::testing::Test {
protected:
    FolderPhone() {
        // Creates the storage folder as well as DCIM, so it has to come before the files and the
        // link are written.
        std::filesystem::create_directories(root / "DCIM");
        mtpkit::test::TemporaryFolder::write(root / "DCIM" / "a.jpg", "picture");
        mtpkit::test::TemporaryFolder::write(base / "secret.txt", "outside");
        std::filesystem::create_symlink(base / "secret.txt", root / "escape");
    }

    mtpkit::test::TemporaryFolder base;
    // Built from `base`, so it must stay declared after it: members are initialised in the order
    // of their declaration.
    const std::filesystem::path root = base / "storage";
};

TEST_F(FolderPhone, ServesAndChangesTheFolderWithoutFollowingLinksOut) {
    auto clock = std::make_shared<FakeClock>();
    SimulatedPhone phone(PhoneIdentity{}, clock);
    phone.addStorage(PhoneStorage::internal(root));
    // This handle is taken before the folder is renamed and used again afterwards, to show that it
    // stays valid.
    const std::optional<std::uint32_t> picture = phone.find(internal, "DCIM/a.jpg");
    ASSERT_TRUE(picture);
    EXPECT_EQ(phone.bytes(*picture), (std::vector<std::uint8_t>{'p', 'i', 'c', 't', 'u', 'r', 'e'}));
    EXPECT_FALSE(phone.find(internal, "escape")); // a symbolic link is not served

    auto device = std::make_shared<MTPDevice>(1, phone.transportFactory(), MTPDevice::OwnerLookup{}, clock);
    // The ASSERT macros in this lambda return from the lambda and not from the test, so the checks
    // on the disk below run even after one of them fails.
    device->queue().runSync([&] {
        device->open();
        const std::uint32_t dcim = *phone.find(internal, "DCIM");
        // Sends the announcement directly, so that the phone's own answer to a bad name can be
        // checked. `info` is passed by pointer and has to live until transact() returns.
        auto announce = [&](const std::string &name, std::uint64_t size, std::uint16_t format) {
            MTPDevice::Outgoing info(
                MTPNewObjectInfo{internal, dcim, name, format, size, std::nullopt}.encoded());
            return MTPDeviceProbe::transact(*device, MTPOp::sendObjectInfo, {internal, dcim}, &info);
        };
        EXPECT_EQ(announce("../outside.txt", 3, 0x3000).code, MTPResponseCode::generalError);
        EXPECT_EQ(announce("..", 0, MTPObjectFormat::association).code, MTPResponseCode::generalError);
        ASSERT_EQ(announce("new.txt", 3, 0x3000).code, MTPResponseCode::ok);
        MTPDevice::Outgoing bytes(std::vector<std::uint8_t>{'a', 'b', 'c'});
        // SendObject names no object; the bytes go to new.txt because it was the last one
        // announced. Announcing Sub before this line would break that link.
        EXPECT_EQ(MTPDeviceProbe::transact(*device, MTPOp::sendObject, {}, &bytes).code, MTPResponseCode::ok);
        ASSERT_EQ(announce("Sub", 0, MTPObjectFormat::association).code, MTPResponseCode::ok);

        MTPWriter name;
        name.string("Photos");
        MTPDevice::Outgoing value(std::move(name).bytes());
        // Writing this property renames DCIM on disk. It comes after the uploads, so the new file
        // and Sub have to move along with the old picture.
        EXPECT_EQ(MTPDeviceProbe::transact(*device, MTPOp::setObjectPropValue, {dcim, 0xDC07}, &value).code,
                  MTPResponseCode::ok);
    });
    EXPECT_TRUE(std::filesystem::is_directory(root / "Photos" / "Sub"));
    EXPECT_EQ(mtpkit::test::TemporaryFolder::read(root / "Photos" / "new.txt"), "abc");
    // The renamed folder's files are read from their new place.
    EXPECT_EQ(phone.bytes(*picture).size(), 7u);
    // From DCIM, "../outside.txt" would land in the storage folder itself; the level above is
    // checked too, in case the name were resolved from the storage's root.
    EXPECT_FALSE(std::filesystem::exists(root / "outside.txt"));
    EXPECT_FALSE(std::filesystem::exists(base / "outside.txt"));

    device->queue().runSync([&] {
        // Photos still holds a.jpg, new.txt and Sub, so a single DeleteObject has to remove a
        // whole tree from the disk.
        EXPECT_EQ(
            MTPDeviceProbe::transact(*device, MTPOp::deleteObject, {*phone.find(internal, "Photos"), 0}).code,
            MTPResponseCode::ok);
    });
    EXPECT_FALSE(std::filesystem::exists(root / "Photos"));
    EXPECT_TRUE(std::filesystem::exists(base / "secret.txt"));
}

} // namespace

namespace {

TEST(CheckedContent, FindsTheFirstByteThatDiffersFromWhatWasExpected) {
    struct Case {
        const char *name;
        std::vector<std::string> pieces;
        std::optional<std::uint64_t> mismatch;
    };
    // Offsets count across all the pieces: in "wOrld" the O is the second byte after the six of
    // "hello ", so the mismatch is at 7. Content that stops early is no mismatch, while the first
    // byte past the expected 11 is one, at 11.
    const std::vector<Case> cases{
        {"same", {"hello ", "world"}, std::nullopt},
        {"shorter", {"hello"}, std::nullopt},
        {"differs", {"hello ", "wOrld"}, 7},
        {"longer", {"hello world", "!"}, 11},
    };
    for (const Case &c : cases) {
        CheckedContent checked(std::make_shared<MemoryContent>("hello world"));
        std::uint64_t sent = 0;
        for (const std::string &piece : c.pieces) {
            checked.append(std::span(reinterpret_cast<const std::uint8_t *>(piece.data()), piece.size()));
            sent += piece.size();
        }
        // The size counts every byte appended, including those after a mismatch, so the "longer"
        // case gives 12.
        EXPECT_EQ(checked.size(), sent) << c.name;
        EXPECT_EQ(checked.firstMismatch(), c.mismatch) << c.name;
    }
}

TEST_F(SimulatedPhoneUploads, UploadsCanBeCheckedInsteadOfKept) {
    auto checked = std::make_shared<CheckedContent>(std::make_shared<GeneratedContent>(5000, 4));
    phone.makeUploadsWith([&](const std::string &name) -> std::shared_ptr<WritableContent> {
        EXPECT_EQ(name, "big.bin");
        return checked;
    });
    std::vector<std::uint8_t> bytes(5000);
    // A second source made with the same arguments yields the same bytes, so the upload matches
    // what `checked` expects.
    GeneratedContent(5000, 4).read(0, bytes);
    const std::uint32_t handle = upload(internal, docs, "big.bin", bytes);
    // The size needs its own check because an upload cut short would report no mismatch.
    EXPECT_EQ(phone.object(handle)->size, 5000u);
    EXPECT_FALSE(checked->firstMismatch());
}

} // namespace
