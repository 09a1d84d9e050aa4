/*
 * Runs device calls against a simulated phone and checks both what they return and which commands
 * the phone received for them. A test fills the phone, may plant a fault or a command handler,
 * calls the device through onQueue, and then reads the commands recorded since markCommands; the
 * mark therefore has to come after the setup and right before the call being measured. Much of the
 * code is about listing a folder, which the device does either by property lists or by object
 * handles, and about when it moves from the first way to the second. The rest covers storages,
 * battery level, object sizes, listing times and thumbnails.
 */
#include "MTPKit/codec/MTPObjectFormat.h"
#include "MTPKit/codec/MTPObjectProperty.h"
#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPResponseCode.h"
#include "MTPKit/runtime/AnswerTooLarge.h"
#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/MTPError.h"
#include "MTPKit/tests/MTPErrorOf.h"
#include "MTPKit/tests/PhoneDeviceTest.h"
#include "testsupport/phone/GeneratedContent.h"

#include <gmock/gmock.h>

#include <set>

using namespace mtpkit;
using namespace mtpkit::test;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

namespace {

// 5,368,709,120 bytes, more than the 4,294,967,295 a 32-bit size can hold, so a correct result
// proves that a 64-bit size was read. The ull suffix matters: 5 << 30 does not fit a 32-bit int.
constexpr std::uint64_t fiveGiB = 5ull << 30;

// Keeps the order of the listing, so that ElementsAre on the result checks the order as well as
// the names.
std::vector<std::string> namesOf(const std::vector<MTPObject> &objects) {
    std::vector<std::string> names;
    for (const MTPObject &object : objects)
        names.push_back(object.name);
    return names;
}

// Duplicates collapse in the set, so a result of exactly one ID means that no listed object lies
// on another storage.
std::set<std::uint32_t> storagesOf(const std::vector<MTPObject> &objects) {
    std::set<std::uint32_t> ids;
    for (const MTPObject &object : objects)
        ids.insert(object.storageID);
    return ids;
}

class Storages : public PhoneDeviceTest {};

TEST_F(Storages, SkipsASlotWithoutAMediumWithoutAskingForIt) {
    // The low 16 bits of an MTP storage ID are its logical part, and 0 there marks a slot with no
    // medium. The ID alone is thus enough to skip the slot.
    sim::PhoneStorage emptySlot;
    emptySlot.id = 0x00030000;
    phone.addStorage(emptySlot);
    markCommands();
    const std::vector<MTPStorage> storages = onQueue([this] { return device->storages(); });
    ASSERT_EQ(storages.size(), 2u);
    EXPECT_EQ(storages[0].id, internal);
    EXPECT_EQ(storages[1].id, sdCard);
    for (const sim::ReceivedCommand &command : commandsSinceMark())
        if (command.operation == MTPOp::getStorageInfo)
            EXPECT_NE(command.parameters.at(0), 0x00030000u);
}

TEST_F(Storages, StorageInfoRefusedIsRecordedAndThrown) {
    // Without a count the fault answers a single command, which is why the request for the SD card
    // at the end of this test gets through.
    phone.faults().answer(MTPOp::getStorageInfo, MTPResponseCode::accessDenied);
    EXPECT_EQ(mtpErrorOf([this] { onQueue([this] { device->storageInfo(internal); }); }),
              MTPError::response(MTPOp::getStorageInfo, MTPResponseCode::accessDenied));
    // Read before any further storage request, so that the last recorded error is the refusal just
    // thrown.
    EXPECT_EQ(onQueue([this] { return device->diagnostics(); }).recentErrors.back().responseCode,
              MTPResponseCode::accessDenied);
    EXPECT_EQ(onQueue([this] { return device->storageInfo(sdCard); }).id, sdCard);
}

class Battery : public PhoneDeviceTest {};

// The level is read in the width the phone sends it; a value beyond 0 to 100 is no level.
TEST_F(Battery, ReadsThePercentageInTheTypeThePhoneSendsAndNothingOutsideZeroTo100) {
    constexpr std::uint16_t uint8 = 0x0002, uint16 = 0x0004, uint32 = 0x0006;
    struct Case {
        std::uint16_t type;
        std::uint32_t reported;
        std::optional<int> expected;
    };
    // Both edges of the range are here, 100 and 101. 0x0100, 0x8000 and 0x80000000 have a low byte
    // of 0, so a reader that took one byte whatever the type would wrongly report a level of 0 for
    // them.
    const Case cases[] = {
        {uint8, 0, 0},      {uint8, 57, 57},          {uint8, 100, 100},       {uint8, 101, {}},
        {uint8, 0xFF, {}},  {uint16, 80, 80},         {uint16, 0x8000, {}},    {uint16, 0x0100, {}},
        {uint32, 100, 100}, {uint32, 0x80000000, {}}, {uint32, 0x00000005, 5},
    };
    for (const Case &c : cases) {
        phone.setBatteryValue(c.type, c.reported);
        EXPECT_EQ(onQueue([this] { return device->batteryLevel(); }), c.expected)
            << "type " << c.type << ", value " << c.reported;
    }
}

class PhoneWithoutBattery : public PhoneDeviceTest {
protected:
    // Static because the result is an argument of the base constructor, which runs before this
    // object exists.
    static sim::PhoneIdentity identity() {
        sim::PhoneIdentity identity;
        identity.deviceProperties.clear();
        return identity;
    }
    PhoneWithoutBattery() : PhoneDeviceTest(identity()) {}
};

TEST_F(PhoneWithoutBattery, HasNoLevelAndIsNotAsked) {
    markCommands();
    // With no device properties announced, the answer has to come from what the device already
    // knows: the next check allows no command at all, not even one that is refused.
    EXPECT_EQ(onQueue([this] { return device->batteryLevel(); }), std::nullopt);
    EXPECT_TRUE(operationsSinceMark().empty());
}

class ObjectInfo : public PhoneDeviceTest {};

TEST_F(ObjectInfo, TakesThe64BitSizeOfALargeObject) {
    const std::uint32_t video =
        phone.addFile(internal, MTPRootHandle, "film.mp4", std::make_shared<sim::GeneratedContent>(fiveGiB));
    const MTPObject object = onQueue([&] { return device->objectInfo(video); });
    EXPECT_EQ(object.size, fiveGiB);
    EXPECT_EQ(object.name, "film.mp4");
    EXPECT_EQ(object.storageID, internal);
}

TEST_F(ObjectInfo, KeepsTheMarkerSizeWhenThe64BitSizeIsRefused) {
    const std::uint32_t video =
        phone.addFile(internal, MTPRootHandle, "film.mp4", std::make_shared<sim::GeneratedContent>(fiveGiB));
    // The count of 1000 keeps the refusal in force for the whole test, through both the single
    // object and the listing.
    phone.faults().answer(MTPOp::getObjectPropValue, MTPResponseCode::operationNotSupported, 1000);
    // 0xFFFFFFFF is what the 32-bit size field carries for an object too large for it. When the
    // 64-bit size cannot be had, that value is kept and the call still succeeds.
    EXPECT_EQ(onQueue([&] { return device->objectInfo(video); }).size, 0xFFFFFFFFu);
    EXPECT_EQ(onQueue([&] { return device->children(internal, MTPRootHandle); }).at(0).size, fiveGiB)
        << "a property list carries the 64-bit size itself";
}

// Both ways of listing, for the behaviour they share.
enum class Way { propertyLists, handles };

class BothWays : public PhoneDeviceTest, public ::testing::WithParamInterface<Way> {
protected:
    // The way is chosen by what the phone offers, not by a switch on the device: without
    // getObjectPropList it has to list by handles. GetParam can be used this early because gtest
    // sets the parameter before it constructs the fixture.
    BothWays()
        : PhoneDeviceTest(GetParam() == Way::handles ? phoneWithout({MTPOp::getObjectPropList})
                                                     : sim::PhoneIdentity{}) {}

    std::vector<MTPObject> list(std::uint32_t storage, std::uint32_t parent) {
        return onQueue([&] { return device->children(storage, parent); });
    }
};

TEST_P(BothWays, ListsAFolderInThePhonesOrderWithWhatItSays) {
    const Date modified = Date(std::chrono::seconds(1700000000));
    // The children are added as b.jpg, Camera, a.mp4, which is neither alphabetical nor folders
    // first, so any sorting by the device would show in the checks by index.
    const std::uint32_t dcim = phone.addFolder(internal, MTPRootHandle, "DCIM");
    const std::uint32_t photo = phone.addFile(internal, dcim, "b.jpg", "jpeg bytes", modified);
    const std::uint32_t folder = phone.addFolder(internal, dcim, "Camera");
    const std::uint32_t big =
        phone.addFile(internal, dcim, "a.mp4", std::make_shared<sim::GeneratedContent>(fiveGiB), modified);

    const std::vector<MTPObject> listed = list(internal, dcim);
    ASSERT_EQ(listed.size(), 3u);
    // The size of 10 is the length of "jpeg bytes". Comparing the whole object also covers the
    // storage, parent, format and date.
    EXPECT_EQ(listed[0], (MTPObject{photo, internal, dcim, "b.jpg", MTPObjectFormat::jpeg, 10, modified, 0}));
    EXPECT_EQ(listed[1].handle, folder);
    EXPECT_TRUE(listed[1].isFolder());
    EXPECT_EQ(listed[2].handle, big);
    EXPECT_EQ(listed[2].size, fiveGiB);
}

// A phone with an SD card answers a query at the root with the roots of both storages.
TEST_P(BothWays, KeepsEachRootObjectOnItsOwnStorage) {
    // The additions alternate between the storages, so objects of one do not form a single run
    // that could be split off by position.
    phone.addFolder(internal, MTPRootHandle, "DCIM");
    phone.addFile(sdCard, MTPRootHandle, "card.txt", "on the card");
    phone.addFolder(sdCard, MTPRootHandle, "Music");
    phone.addFile(internal, MTPRootHandle, "notes.txt", "internal");

    const std::vector<MTPObject> internalRoot = list(internal, MTPRootHandle);
    const std::vector<MTPObject> cardRoot = list(sdCard, MTPRootHandle);
    EXPECT_THAT(namesOf(internalRoot), ElementsAre("DCIM", "notes.txt"));
    EXPECT_THAT(storagesOf(internalRoot), ElementsAre(internal));
    EXPECT_THAT(namesOf(cardRoot), ElementsAre("card.txt", "Music"));
    EXPECT_THAT(storagesOf(cardRoot), ElementsAre(sdCard));
}

INSTANTIATE_TEST_SUITE_P(Listing, BothWays, ::testing::Values(Way::propertyLists, Way::handles),
                         [](const auto &info) {
                             // gtest appends this to the test name, where it must be unique and
                             // made of letters and digits.
                             return info.param == Way::handles ? std::string("Handles")
                                                               : std::string("PropertyLists");
                         });

class PropertyListListing : public PhoneDeviceTest {
protected:
    std::vector<MTPObject> list(std::uint32_t storage, std::uint32_t parent) {
        return onQueue([&] { return device->children(storage, parent); });
    }
    // Gives the property code of each property-list query since the mark, in the order sent. The
    // code is the third parameter, after the object handle and the format.
    std::vector<std::uint32_t> queriedProperties() const {
        std::vector<std::uint32_t> properties;
        for (const sim::ReceivedCommand &command : commandsSinceMark())
            if (command.operation == MTPOp::getObjectPropList)
                properties.push_back(command.parameters.at(2));
        return properties;
    }
};

TEST_F(PropertyListListing, AFolderTakesFiveQueriesWhateverItHolds) {
    const std::uint32_t folder = phone.addFolder(internal, MTPRootHandle, "Download");
    // Fifty files against five operations: a cost that grew with the number of children would show
    // at once.
    for (int i = 0; i < 50; ++i)
        phone.addFile(internal, folder, "file" + std::to_string(i) + ".txt", "x");
    markCommands();
    EXPECT_EQ(list(internal, folder).size(), 50u);
    EXPECT_EQ(operationsSinceMark().size(), 5u);
    // The parameters are handle, format, property, group and depth. Only the property differs
    // between queries; depth 1 asks for the direct children.
    for (const sim::ReceivedCommand &command : commandsSinceMark())
        EXPECT_THAT(command.parameters, ElementsAre(folder, 0, ::testing::_, 0, 1));
}

TEST_F(PropertyListListing, TheRootIsAskedAs0AndItsObjectsCarryParent0) {
    phone.addFile(internal, MTPRootHandle, "a.txt", "a");
    markCommands();
    const std::vector<MTPObject> listed = list(internal, MTPRootHandle);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].parent, 0u);
    // The filter is needed because a root listing may also send getObjectHandles, whose first
    // parameter is a storage and not an object.
    for (const sim::ReceivedCommand &command : commandsSinceMark())
        if (command.operation == MTPOp::getObjectPropList)
            EXPECT_EQ(command.parameters.at(0), 0u);
}

// The storage's root handles tell its root objects from the other storages' and from
// deeper ones, so neither each object's storage nor its parent is asked.
TEST_F(PropertyListListing, TheRootTakesFiveQueriesOnAPhoneWithACard) {
    phone.addFolder(internal, MTPRootHandle, "DCIM");
    phone.addFile(internal, MTPRootHandle, "notes.txt", "internal");
    phone.addFolder(sdCard, MTPRootHandle, "Music");
    markCommands();
    EXPECT_THAT(namesOf(list(internal, MTPRootHandle)), ElementsAre("DCIM", "notes.txt"));
    // The total includes the one getObjectHandles, which leaves four property lists where an
    // ordinary folder takes five.
    EXPECT_EQ(operationsSinceMark().size(), 5u);
    EXPECT_EQ(countSinceMark(MTPOp::getObjectHandles), 1u);
    EXPECT_THAT(queriedProperties(), Not(Contains(MTPObjectProperty::storageID)));
}

TEST_F(PropertyListListing, ARootWhoseHandlesAreRefusedIsToldApartByEachObjectsStorage) {
    phone.addFolder(internal, MTPRootHandle, "DCIM");
    phone.addFolder(sdCard, MTPRootHandle, "Music");
    // Without the handles the device has no list of the storage's root objects, so it must fetch
    // the storage and parent of each object and filter by them. Music, on the card, has to drop
    // out that way.
    phone.faults().answer(MTPOp::getObjectHandles, MTPResponseCode::operationNotSupported);
    markCommands();
    EXPECT_THAT(namesOf(list(internal, MTPRootHandle)), ElementsAre("DCIM"));
    EXPECT_THAT(queriedProperties(), Contains(MTPObjectProperty::storageID));
    EXPECT_THAT(queriedProperties(), Contains(MTPObjectProperty::parentObject));
}

TEST_F(PropertyListListing, LeavesOutTheFolderItselfAndNamelessObjects) {
    const std::uint32_t folder = phone.addFolder(internal, MTPRootHandle, "Folder");
    // The empty name is what excludes this file. The folder is excluded by its handle, since a
    // query for its children can bring back its own properties too.
    phone.addFile(internal, folder, "", "no name");
    const std::uint32_t named = phone.addFile(internal, folder, "named.txt", "x");
    const std::vector<MTPObject> listed = list(internal, folder);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].handle, named);
}

TEST_F(PropertyListListing, ARefusedQueryFallsBackToHandlesOnceAndForGood) {
    const std::uint32_t folder = phone.addFolder(internal, MTPRootHandle, "Folder");
    phone.addFile(internal, folder, "a.txt", "a");
    // The last two arguments are how many commands to refuse and how many to let through first:
    // queries one and two succeed and the third is refused, hence the count of 3 below. The names
    // gathered by then must not be listed twice.
    phone.faults().answer(MTPOp::getObjectPropList, MTPResponseCode::operationNotSupported, 1, 2);
    markCommands();
    EXPECT_THAT(namesOf(list(internal, folder)), ElementsAre("a.txt"));
    EXPECT_EQ(countSinceMark(MTPOp::getObjectPropList), 3u);
    EXPECT_EQ(countSinceMark(MTPOp::getObjectHandles), 1u);

    // The single refusal is used up by now, so a property list would succeed again. That none is
    // sent shows that the device remembers the earlier refusal.
    markCommands();
    EXPECT_THAT(namesOf(list(internal, folder)), ElementsAre("a.txt"));
    EXPECT_THAT(operationsSinceMark(), Not(Contains(MTPOp::getObjectPropList)));
}

// Some responders answer a property-list query for the folder alone, whatever the depth.
TEST_F(PropertyListListing, AResponderThatIgnoresTheDepthIsListedByHandlesFromThenOn) {
    const std::uint32_t empty = phone.addFolder(internal, MTPRootHandle, "Empty");
    const std::uint32_t dcim = phone.addFolder(internal, MTPRootHandle, "DCIM");
    const std::uint32_t photo = phone.addFile(internal, dcim, "a.jpg", "jpeg");
    const std::uint32_t camera = phone.addFolder(internal, dcim, "Camera");
    phone.faults().ignoreListingDepth(true);

    markCommands();
    // An empty property list is ambiguous, so the device checks it against the folder's handles.
    // Here both are empty, which says nothing about the phone, and property lists stay in use.
    EXPECT_TRUE(list(internal, empty).empty()) << "truly empty: nothing learned yet";
    EXPECT_EQ(countSinceMark(MTPOp::getObjectHandles), 1u);

    markCommands();
    // This time the property lists name no child while the handles name two. That contradiction is
    // what makes the device change to handles for good.
    const std::vector<MTPObject> listed = list(internal, dcim);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].handle, photo);
    EXPECT_EQ(listed[0].parent, dcim);
    EXPECT_EQ(listed[1].handle, camera);
    EXPECT_TRUE(listed[1].isFolder());
    EXPECT_EQ(countSinceMark(MTPOp::getObjectHandles), 1u) << "the handles asked once serve the listing";

    markCommands();
    EXPECT_THAT(namesOf(list(internal, MTPRootHandle)), ElementsAre("Empty", "DCIM"));
    EXPECT_THAT(operationsSinceMark(), Not(Contains(MTPOp::getObjectPropList)));
}

TEST_F(PropertyListListing, ListsThatAgreeAreCheckedOnlyUntilOneNamesAChild) {
    const std::uint32_t empty = phone.addFolder(internal, MTPRootHandle, "Empty");
    const std::uint32_t full = phone.addFolder(internal, MTPRootHandle, "Full");
    phone.addFile(internal, full, "a.txt", "a");
    markCommands();
    EXPECT_TRUE(list(internal, empty).empty());
    EXPECT_THAT(namesOf(list(internal, full)), ElementsAre("a.txt"));
    EXPECT_TRUE(list(internal, empty).empty());
    // Three listings of five queries each. Once the listing of Full has named a child, property
    // lists are known to work, and the second look at Empty is no longer checked by handles.
    EXPECT_EQ(countSinceMark(MTPOp::getObjectPropList), 15u);
    EXPECT_EQ(countSinceMark(MTPOp::getObjectHandles), 1u) << "only for the first, empty listing";
    EXPECT_EQ(countSinceMark(MTPOp::getObjectInfo), 0u);
}

TEST_F(PropertyListListing, AnEmptyListStandsWhenThePhoneRefusesItsHandles) {
    const std::uint32_t empty = phone.addFolder(internal, MTPRootHandle, "Empty");
    // The check of an empty list may itself be refused. That counts neither as an error of the
    // listing nor as a reason to leave property lists.
    phone.faults().answer(MTPOp::getObjectHandles, MTPResponseCode::operationNotSupported);
    EXPECT_TRUE(list(internal, empty).empty());
    // Added only after the first listing, so that the second has a child to find and shows which
    // way is still used.
    phone.addFile(internal, empty, "a.txt", "a");
    markCommands();
    EXPECT_THAT(namesOf(list(internal, empty)), ElementsAre("a.txt"));
    EXPECT_EQ(countSinceMark(MTPOp::getObjectPropList), 5u);
}

TEST_F(PropertyListListing, ALinkFailureIsThrownAndTheWayIsKept) {
    const std::uint32_t folder = phone.addFolder(internal, MTPRootHandle, "Folder");
    phone.addFile(internal, folder, "a.txt", "a");
    // The cut applies from byte 0, so the first answer already fails to arrive and the listing
    // ends in a timeout.
    phone.link().cutAfter(sim::PhoneLink::Direction::toHost, 0, sim::PhoneLink::Cut::timeout);
    const std::optional<MTPError> timedOut = mtpErrorOf([&] { list(internal, folder); });
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->kind(), MTPError::Kind::transport);
    markCommands();
    EXPECT_THAT(namesOf(list(internal, folder)), ElementsAre("a.txt"));
    // A transport error says nothing about what the phone supports, so unlike a refusal it must
    // not move the device to handles.
    EXPECT_EQ(countSinceMark(MTPOp::getObjectPropList), 5u);
    EXPECT_EQ(countSinceMark(MTPOp::getObjectHandles), 0u);
}

TEST_F(PropertyListListing, CancellationBetweenQueriesIsTheStandardError) {
    const std::uint32_t folder = phone.addFolder(internal, MTPRootHandle, "Folder");
    std::stop_source stop;
    // The stop is requested while the first query is being served, so it can only take effect
    // after that command. The count of 1 below shows that it is noticed before a second one goes
    // out.
    phone.onCommand([&](const sim::ReceivedCommand &command) {
        if (command.operation == MTPOp::getObjectPropList)
            stop.request_stop();
    });
    markCommands();
    EXPECT_THROW(onQueue([&] { device->children(internal, folder); }, stop.get_token()), CancellationError);
    EXPECT_EQ(countSinceMark(MTPOp::getObjectPropList), 1u);
}

TEST_F(PropertyListListing, AListingCutShortLeavesNothingToTheNext) {
    const std::uint32_t first = phone.addFolder(internal, MTPRootHandle, "First");
    phone.addFile(internal, first, "a.txt", "a");
    const std::uint32_t second = phone.addFolder(internal, MTPRootHandle, "Second");
    phone.addFile(internal, second, "b.txt", "b");
    std::stop_source stop;
    phone.onCommand([&](const sim::ReceivedCommand &command) {
        if (command.operation == MTPOp::getObjectPropList)
            stop.request_stop();
    });
    EXPECT_THROW(onQueue([&] { device->children(internal, first); }, stop.get_token()), CancellationError);
    // Removes the handler, so the next listing runs undisturbed. Anything kept from the
    // interrupted listing of First would show up among the names of Second.
    phone.onCommand({});
    EXPECT_THAT(namesOf(list(internal, second)), ElementsAre("b.txt"));
}

class HandlesListing : public PhoneDeviceTest {
protected:
    // Not offering the operation at all, rather than refusing it, makes the device list by handles
    // from its first listing.
    HandlesListing() : PhoneDeviceTest(phoneWithout({MTPOp::getObjectPropList})) {}
};

TEST_F(HandlesListing, TheRootIsAskedByTheRootHandle) {
    phone.addFile(sdCard, MTPRootHandle, "a.txt", "a");
    markCommands();
    const std::vector<MTPObject> listed = onQueue([&] { return device->children(sdCard, MTPRootHandle); });
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].parent, 0u) << "as the phone reports it";
    // The parameters are storage, format and parent. Here the root goes out as MTPRootHandle,
    // whereas a property-list query asks for it as 0.
    EXPECT_THAT(commandsSinceMark().at(0).parameters, ElementsAre(sdCard, 0, MTPRootHandle));
}

TEST_F(HandlesListing, SkipsAnObjectDeletedMidwayAndFailsOnOtherRefusals) {
    const std::uint32_t folder = phone.addFolder(internal, MTPRootHandle, "Folder");
    phone.addFile(internal, folder, "a.txt", "a");
    const std::uint32_t doomed = phone.addFile(internal, folder, "b.txt", "b");
    phone.addFile(internal, folder, "c.txt", "c");
    // The file goes away at the first getObjectInfo, when its handle has already been handed out,
    // so the device asks for an object that no longer exists. The test for phone.object keeps
    // later commands from removing it again.
    phone.onCommand([&](const sim::ReceivedCommand &command) {
        if (command.operation == MTPOp::getObjectInfo && phone.object(doomed))
            phone.remove(doomed);
    });
    EXPECT_THAT(namesOf(onQueue([&] { return device->children(internal, folder); })),
                ElementsAre("a.txt", "c.txt"));

    // Two files are left: the request for a.txt is let through and the one for c.txt is refused.
    // Access denied does not mean the object is gone, so the whole listing must fail instead of
    // returning only a.txt.
    phone.faults().answer(MTPOp::getObjectInfo, MTPResponseCode::accessDenied, 1, 1);
    EXPECT_EQ(mtpErrorOf([&] { onQueue([&] { device->children(internal, folder); }); }),
              MTPError::response(MTPOp::getObjectInfo, MTPResponseCode::accessDenied));
}

TEST_F(HandlesListing, KeepsTheMarkerSizeWhenThe64BitSizeIsRefused) {
    phone.addFile(internal, MTPRootHandle, "film.mp4", std::make_shared<sim::GeneratedContent>(fiveGiB));
    phone.faults().answer(MTPOp::getObjectPropValue, MTPResponseCode::operationNotSupported);
    EXPECT_EQ(onQueue([&] { return device->children(internal, MTPRootHandle); }).at(0).size, 0xFFFFFFFFu);
}

class ListingTimes : public PhoneDeviceTest {};

TEST_F(ListingTimes, TimesBothWaysAndCountsWhatEachFound) {
    const std::uint32_t folder = phone.addFolder(internal, MTPRootHandle, "Folder");
    phone.addFile(internal, folder, "a.txt", "a");
    phone.addFile(internal, folder, "b.txt", "b");
    // Each property-list query takes exactly one second of the test clock, so the measured times
    // are in effect counts of queries.
    phone.onCommand([&](const sim::ReceivedCommand &command) {
        if (command.operation == MTPOp::getObjectPropList)
            clock->advance(Seconds(1));
    });
    const MTPDevice::ListingTimes times = onQueue([&] { return device->listingTimes(internal, folder); });
    // Five queries, one per property, give 5 seconds; the single query for all properties gives 1
    // second, and both find the two files.
    EXPECT_DOUBLE_EQ(times.single, 5);
    EXPECT_EQ(times.counts, 2);
    ASSERT_TRUE(std::holds_alternative<MTPDevice::ListingTimes::AllProperties>(times.all));
    EXPECT_EQ(std::get<MTPDevice::ListingTimes::AllProperties>(times.all),
              (MTPDevice::ListingTimes::AllProperties{1, 2}));
}

TEST_F(ListingTimes, AFailedQueryOfAllPropertiesIsGivenNotThrown) {
    const std::uint32_t folder = phone.addFolder(internal, MTPRootHandle, "Folder");
    // Lets the five single-property queries through and refuses the sixth, the one for all
    // properties. Only that half fails, and its exception is handed back inside the result.
    phone.faults().answer(MTPOp::getObjectPropList, MTPResponseCode::generalError, 1, 5);
    const MTPDevice::ListingTimes times = onQueue([&] { return device->listingTimes(internal, folder); });
    ASSERT_TRUE(std::holds_alternative<std::exception_ptr>(times.all));
    EXPECT_THROW(std::rethrow_exception(std::get<std::exception_ptr>(times.all)), MTPError);
}

class Thumbnails : public PhoneDeviceTest {
protected:
    // 2 << 20 is 2,097,152 bytes, or 2 MiB.
    static constexpr std::size_t limit = 2 << 20;
};

TEST_F(Thumbnails, ReturnsTheBytesOrTheRefusal) {
    const std::uint32_t photo = phone.addFile(internal, MTPRootHandle, "a.jpg", "jpeg");
    const std::uint32_t plain = phone.addFile(internal, MTPRootHandle, "b.jpg", "jpeg");
    phone.setThumbnail(photo, {1, 2, 3});
    EXPECT_THAT(onQueue([&] { return device->thumbnail(photo, limit); }), ElementsAre(1, 2, 3));
    // This file was given no thumbnail, so the call must throw and not return an empty vector.
    EXPECT_THROW(onQueue([&] { device->thumbnail(plain, limit); }), MTPError);
}

TEST_F(Thumbnails, AThumbnailPastTheLimitIsGivenUpAndTheLinkStaysInOrder) {
    struct Case {
        std::size_t size;
        bool read;
    };
    // The limit is inclusive: exactly 2 MiB is read and one byte more is given up. The 8 MiB case
    // leaves far more of the answer unread than the one just over the limit.
    for (const Case c : {Case{limit, true}, Case{limit + 1, false}, Case{8 << 20, false}}) {
        SCOPED_TRACE(c.size);
        const std::uint32_t photo =
            phone.addFile(internal, MTPRootHandle, "p" + std::to_string(c.size) + ".jpg", "jpeg");
        phone.setThumbnail(photo, std::vector<std::uint8_t>(c.size, 0xAB));
        markCommands();
        if (c.read)
            EXPECT_EQ(onQueue([&] { return device->thumbnail(photo, limit); }).size(), c.size);
        else
            EXPECT_THROW(onQueue([&] { device->thumbnail(photo, limit); }), AnswerTooLarge);
        // Bytes left over from an abandoned thumbnail would be taken for the answer to this
        // request, so its success shows that the link was left at a command boundary.
        EXPECT_EQ(onQueue([&] { return device->storages(); }).size(), 2u) << "the next operation is answered";
        EXPECT_EQ(countSinceMark(MTPOp::openSession), 0u) << "no new session was needed";
    }
}

TEST_F(Thumbnails, ACancelledTaskAsksNothing) {
    const std::uint32_t photo = phone.addFile(internal, MTPRootHandle, "a.jpg", "jpeg");
    std::stop_source stop;
    // The stop comes before the task is queued, so the call has to notice it before sending its
    // first command.
    stop.request_stop();
    markCommands();
    EXPECT_THROW(onQueue([&] { device->thumbnail(photo, limit); }, stop.get_token()), CancellationError);
    EXPECT_TRUE(operationsSinceMark().empty());
}

TEST(DeviceWithoutSession, OperationsNeedAnOpenPhone) {
    sim::SimulatedPhone phone;
    // Built without the fixture, so nothing has opened the phone. Both calls have to throw an
    // MTPError in that state.
    MTPDevice device(1, phone.transportFactory());
    EXPECT_THROW(device.queue().runSync([&] { device.children(1, MTPRootHandle); }), MTPError);
    EXPECT_THROW(device.queue().runSync([&] { device.storages(); }), MTPError);
}

} // namespace
