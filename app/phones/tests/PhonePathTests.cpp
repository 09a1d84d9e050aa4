/*
 * Checks how a ConnectedDevice turns a slash-separated path into an MTP object handle, and how it
 * makes the folders a path lacks. SetUp fills a simulated phone directly, then connects a device
 * to it, so a test can compare what the device answers with what the phone holds. Calls on the
 * device go through finish, which yields an Outcome with a value or an error. Cost is checked as
 * well: the phone records the commands it receives, and tests take a count beforehand and compare
 * the difference, because connecting may already have sent some.
 */
#include "app/phones/ConnectedDevice.h"
#include "app/phones/FolderListings.h"
#include "app/phones/PhonePathError.h"
#include "app/phones/tests/PhoneFixture.h"
#include "app/platform/Caught.h"

#include "MTPKit/codec/MTPObjectProperty.h"
#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPResponseCode.h"
#include "MTPKit/codec/MTPRootHandle.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using mtpkit::MTPRootHandle;
using mtpkit::sim::PhoneStorage;

namespace {

constexpr std::uint32_t internal = PhoneStorage::internalID;

// Internal shared storage: DCIM/Camera/photo.jpg, notes.txt, a file "BACKUP" listed
// before a folder "backup". A second storage carries the same name and a folder "Card".
class PhonePathTest : public PhoneTest {
protected:
    // The order matters twice. The fixture has already given the phone its internal storage, so
    // the twin comes second and a lookup by their common name has to settle on the first. "BACKUP"
    // is added before "backup" so that a match ignoring case meets the file first.
    void SetUp() override {
        PhoneStorage twin = PhoneStorage::sdCard();
        twin.description = "Internal shared storage";
        phone->addStorage(twin);
        dcim = phone->addFolder(internal, MTPRootHandle, "DCIM");
        camera = phone->addFolder(internal, dcim, "Camera");
        photo = phone->addFile(internal, camera, "photo.jpg", "jpeg");
        notes = phone->addFile(internal, MTPRootHandle, "notes.txt", "text");
        phone->addFile(internal, MTPRootHandle, "BACKUP", "a file");
        backup = phone->addFolder(internal, MTPRootHandle, "backup");
        phone->addFolder(PhoneStorage::sdCardID, MTPRootHandle, "Card");
        attach();
        connect();
        // A fatal failure in SetUp keeps gtest from running the test body, which may rely on
        // storages()[0] being there.
        ASSERT_EQ(device->storages().size(), 2u);
    }

    // Sums the commands that list, describe or create objects. Other operations are left out, so
    // an unchanged sum says nothing about them.
    int phoneCalls() const {
        int calls = 0;
        for (const std::uint16_t operation :
             {mtpkit::MTPOp::getObjectHandles, mtpkit::MTPOp::getObjectPropList, mtpkit::MTPOp::getObjectInfo,
              mtpkit::MTPOp::sendObjectInfo})
            calls += commandsOf(operation);
        return calls;
    }

    // Copies the error out of the exception. Another kind of error gives an empty optional, which
    // compares unequal to an expected PhonePathError, so the check fails with a readable mismatch.
    static std::optional<PhonePathError> pathError(const std::exception_ptr &error) {
        const auto *pathError = caught<PhonePathError>(error);
        return pathError ? std::optional(*pathError) : std::nullopt;
    }

    // Handles the phone gave out in SetUp; 0 until then, which is also the value that stands for a
    // storage's root.
    std::uint32_t dcim = 0;
    std::uint32_t camera = 0;
    std::uint32_t photo = 0;
    std::uint32_t notes = 0;
    std::uint32_t backup = 0;
};

} // namespace

TEST_F(PhonePathTest, LocateMatchesEveryNameExactly) {
    struct Case {
        const char *path;
        std::optional<std::uint32_t> handle; // empty: not found
    };
    // Empty parts between slashes are skipped, so "//Internal shared storage//DCIM/" still leads
    // to DCIM. Case counts in the storage name as well as in folder names, and a file cannot have
    // anything below it. "SD card" matches nothing because SetUp gave the second storage the first
    // one's name.
    const Case cases[] = {
        {"Internal shared storage/DCIM/Camera/photo.jpg", photo},
        {"//Internal shared storage//DCIM/", dcim},
        {"Internal shared storage/notes.txt", notes},
        {"Internal shared storage/dcim", std::nullopt},
        {"internal shared storage/DCIM", std::nullopt},
        {"Internal shared storage/notes.txt/more", std::nullopt},
        {"Internal shared storage/Card", std::nullopt}, // on the second storage of that name
        {"SD card/Card", std::nullopt},
        {"", std::nullopt},
        {"/", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const Outcome<ConnectedDevice::Location> found = finish(device->locate(c.path));
        if (c.handle) {
            ASSERT_TRUE(found.value);
            EXPECT_EQ(found.value->storage.id, internal);
            EXPECT_EQ(found.value->handle, *c.handle);
            ASSERT_TRUE(found.value->object);
            EXPECT_EQ(found.value->object->handle, *c.handle);
        } else {
            // The error carries the path exactly as passed in, so "" and "/" give different errors
            // although both name nothing.
            EXPECT_EQ(pathError(found.error), PhonePathError::notFound(c.path));
        }
    }
}

TEST_F(PhonePathTest, LookUpsOfOneBatchListEachFolderOnceUntilTheBatchChangesAName) {
    // Each listing asks the phone for its objects' names once.
    const auto listings = [this] {
        const std::vector<mtpkit::sim::ReceivedCommand> received = phone->commands();
        return std::count_if(received.begin(), received.end(),
                             [](const mtpkit::sim::ReceivedCommand &command) {
                                 // The third parameter of GetObjectPropList is the property asked
                                 // for. Requests for other properties are not counted, or one
                                 // folder could count more than once.
                                 return command.operation == mtpkit::MTPOp::getObjectPropList &&
                                        command.parameters.at(2) == mtpkit::MTPObjectProperty::objectFileName;
                             });
    };
    FolderListings batch;
    const FolderListings::Folder inCamera{internal, camera};
    // The handle of the object named so in Camera, 0 for none.
    const auto inCameraNamed = [&](const std::string &name) {
        // Two layers of optional: the outer one is empty when the call failed, and value() then
        // throws and fails the test. The inner one is empty when the folder has no such name, and
        // that alone becomes 0.
        const std::optional<mtpkit::MTPObject> found =
            finish(device->child(inCamera, name, batch)).value.value();
        return found ? found->handle : 0;
    };
    const auto before = listings();
    EXPECT_EQ(finish(device->locate("Internal shared storage/DCIM/Camera/photo.jpg", batch)).value->handle,
              photo);
    EXPECT_EQ(listings(), before + 3) << "the root, DCIM and Camera";
    // Camera is found by its name in the listing of DCIM, which the batch already holds.
    EXPECT_EQ(finish(device->locate("Internal shared storage/DCIM/Camera", batch)).value->handle, camera);
    EXPECT_EQ(inCameraNamed("photo.jpg"), photo);
    // A miss is answered from the kept listing too; a missing name is no reason to ask the phone
    // again.
    EXPECT_EQ(pathError(finish(device->locate("Internal shared storage/DCIM/Trips", batch)).error),
              PhonePathError::notFound("Internal shared storage/DCIM/Trips"));
    EXPECT_EQ(listings(), before + 3) << "each folder once for the batch";

    // Added on the phone itself, so the batch has no word of it until touch is called.
    const std::uint32_t made = phone->addFile(internal, camera, "new.jpg", "new");
    EXPECT_EQ(inCameraNamed("new.jpg"), 0u) << "as the batch listed the folder";
    batch.touch(inCamera, "new.jpg");
    EXPECT_EQ(inCameraNamed("new.jpg"), made);
    // Three listings from the first walk plus one: the two lookups of "new.jpg" cost a single
    // listing between them, made after the touch.
    EXPECT_EQ(listings(), before + 4) << "a name the batch changed is looked up afresh";
}

TEST_F(PhonePathTest, AStorageAloneIsItsRootWithoutAskingThePhone) {
    const int calls = phoneCalls();
    for (const char *path : {"Internal shared storage", "/Internal shared storage/"}) {
        SCOPED_TRACE(path);
        const Outcome<ConnectedDevice::Location> found = finish(device->locate(path));
        ASSERT_TRUE(found.value);
        // A storage's root is not an object, so the location has the root handle and no object.
        EXPECT_EQ(*found.value,
                  (ConnectedDevice::Location{device->storages()[0], MTPRootHandle, std::nullopt}));
        EXPECT_EQ(finish(device->makeFolders(path)).value, MTPRootHandle);
    }
    EXPECT_EQ(phoneCalls(), calls);
}

TEST_F(PhonePathTest, NotFoundNamesThePathAsGiven) {
    EXPECT_EQ(PhonePathError::notFound("").description(), "“” is no longer on the phone");
    // The small "i" is what fails here: makeFolders ignores case in folder names but not in the
    // storage's name.
    const Outcome<std::uint32_t> made = finish(device->makeFolders("/internal shared storage/x"));
    ASSERT_TRUE(pathError(made.error));
    EXPECT_EQ(pathError(made.error)->description(), "“/internal shared storage/x” is no longer on the phone");
    EXPECT_STREQ(pathError(made.error)->what(), "“/internal shared storage/x” is no longer on the phone");
}

TEST_F(PhonePathTest, MakeFoldersMatchesIgnoringCaseAndCreatesOnlyWhatIsMissing) {
    const int created = commandsOf(mtpkit::MTPOp::sendObjectInfo);
    EXPECT_EQ(finish(device->makeFolders("Internal shared storage/dcim/CAMERA")).value, camera);
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::sendObjectInfo), created);

    const Outcome<std::uint32_t> made =
        finish(device->makeFolders("Internal shared storage/DCIM/Trips/Alps"));
    ASSERT_TRUE(made.value);
    // DCIM exists already, so the two requests are for Trips and Alps.
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::sendObjectInfo), created + 2);
    const std::optional<std::uint32_t> alps = phone->find(internal, "DCIM/Trips/Alps");
    EXPECT_EQ(made.value, alps);
    ASSERT_TRUE(phone->object(*alps));
    EXPECT_TRUE(phone->object(*alps)->isFolder());

    EXPECT_EQ(finish(device->makeFolders("Internal shared storage/dcim/trips/alps")).value, alps);
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::sendObjectInfo), created + 2) << "nothing made the second time";

    // Of two storages with one name, the first is used.
    EXPECT_TRUE(finish(device->makeFolders("Internal shared storage/Card")).value);
    // The second storage has a "Card" already; finding one on the internal storage shows that the
    // walk stayed on the first and made its own.
    EXPECT_TRUE(phone->find(internal, "Card"));
}

TEST_F(PhonePathTest, MakeFoldersStopsAtAFileWhereAFolderIsNeeded) {
    const int created = commandsOf(mtpkit::MTPOp::sendObjectInfo);
    for (const char *path : {"Internal shared storage/backup/2026", "Internal shared storage/notes.txt/x"}) {
        SCOPED_TRACE(path);
        // "BACKUP", a file, is the first name that matches "backup".
        EXPECT_EQ(pathError(finish(device->makeFolders(path)).error), PhonePathError::notFound(path));
    }
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::sendObjectInfo), created);
    // The walk ends at the file and does not go on to the later folder "backup", though that one
    // would fit.
    EXPECT_TRUE(phone->children(internal, backup).empty());
}

TEST_F(PhonePathTest, APhoneThatRefusesAFolderGivesItsOwnError) {
    // The refusal meets the first missing folder, "New". The phone's response code must reach the
    // caller as an MTPError, not be turned into a "not found" path error.
    phone->faults().answer(mtpkit::MTPOp::sendObjectInfo, mtpkit::MTPResponseCode::storeFull);
    const Outcome<std::uint32_t> made = finish(device->makeFolders("Internal shared storage/New/Inner"));
    const auto *error = caught<mtpkit::MTPError>(made.error);
    ASSERT_NE(error, nullptr) << "another error";
    EXPECT_EQ(error->responseCode(), mtpkit::MTPResponseCode::storeFull);
    EXPECT_FALSE(phone->find(internal, "New"));
}

// Handle 0 names the storage's root: the walk must not go on there, making "Trips/Alps"
// into "/Alps".
TEST_F(PhonePathTest, AFolderThePhoneDidNotNameEndsTheWalk) {
    const int created = commandsOf(mtpkit::MTPOp::sendObjectInfo);
    // The phone now reports success without saying which object it made, so the walk has no handle
    // for "Trips" to go on with.
    phone->faults().answer(mtpkit::MTPOp::sendObjectInfo, mtpkit::MTPResponseCode::ok);
    const Outcome<std::uint32_t> made = finish(device->makeFolders("Internal shared storage/Trips/Alps"));
    EXPECT_FALSE(phone->find(internal, "Alps"));
    const auto *error = caught<mtpkit::MTPError>(made.error);
    ASSERT_NE(error, nullptr) << "another error";
    EXPECT_EQ(*error, mtpkit::MTPError::protocolError("The phone did not say which object it made"));
    // One request, for "Trips". A second would mean the walk had gone on to "Alps" without a
    // parent.
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::sendObjectInfo), created + 1);
}
