/*
 * Runs an MTPDevice against a simulated phone and checks the session side of their exchange:
 * opening, closing, claiming, locking and scripted faults. The tests open the fixture's device,
 * then send single operations through codeOf(), which yields the response code, or fetch(), which
 * yields the data. What reached the phone is read back from its own record of commands, resets and
 * cancelled transactions, and the retry waits come from the clock. A fault has to be scripted
 * before the operation it is meant to hit.
 */
#include "testsupport/phone/tests/PhoneTest.h"

#include "MTPKit/codec/MTPStorage.h"
#include "MTPKit/runtime/MTPError.h"
#include "testsupport/phone/LoopbackTransport.h"

using namespace mtpkit;
using namespace mtpkit::sim;
using namespace mtpkit::sim::test;

namespace {

using SimulatedPhoneSession = PhoneTest;

// Reduces the phone's log to operation codes, in order, so that a test can compare a whole
// exchange with a plain list.
std::vector<std::uint16_t> operationsOf(const std::vector<ReceivedCommand> &commands) {
    std::vector<std::uint16_t> operations;
    for (const ReceivedCommand &command : commands)
        operations.push_back(command.operation);
    return operations;
}

TEST_F(SimulatedPhoneSession, OpensAndDescribesItself) {
    const MTPDeviceInfo info = open();
    EXPECT_EQ(info.manufacturer, "Simulated");
    EXPECT_EQ(info.model, "Virtual Phone");
    EXPECT_EQ(info.serial, "SIM0123456789");
    EXPECT_TRUE(info.supports(MTPOp::getPartialObject64));
    EXPECT_TRUE(info.supports(MTPOp::getObjectPropList));
    EXPECT_TRUE(info.deviceProperties.contains(0x5001));
    EXPECT_TRUE(phone.sessionOpen());
}

TEST_F(SimulatedPhoneSession, WithoutASessionOnlyDeviceInfoAndOpenSessionAreAnswered) {
    open();
    EXPECT_EQ(codeOf(MTPOp::closeSession), MTPResponseCode::ok);
    EXPECT_EQ(codeOf(MTPOp::getStorageIDs), MTPResponseCode::sessionNotOpen);
    EXPECT_EQ(codeOf(MTPOp::getDeviceInfo), MTPResponseCode::ok);
    EXPECT_EQ(codeOf(MTPOp::openSession, {1}), MTPResponseCode::ok);
    EXPECT_EQ(codeOf(MTPOp::openSession, {1}), MTPResponseCode::sessionAlreadyOpen);
}

TEST_F(SimulatedPhoneSession, ClaimingAgainKeepsTheSessionAndUnpluggingDropsIt) {
    open();
    // A second host claims the phone: the old session is still there, so it is closed
    // and opened again.
    auto second = std::make_shared<MTPDevice>(2, phone.transportFactory(), MTPDevice::OwnerLookup{}, clock);
    second->queue().runSync([&] { second->open(); });
    // The first two entries are the first device's open(). The second device then has its
    // OpenSession refused because the old session survived the claim, so it sends CloseSession and
    // a new OpenSession before it reads the device info.
    const std::vector<std::uint16_t> expected{MTPOp::openSession, MTPOp::getDeviceInfo,
                                              MTPOp::openSession, MTPOp::closeSession,
                                              MTPOp::openSession, MTPOp::getDeviceInfo};
    EXPECT_EQ(operationsOf(phone.commands()), expected);
    // The first device's transport lost the interface to the second.
    EXPECT_THROW(codeOf(MTPOp::getStorageIDs), MTPError);

    phone.unplug();
    EXPECT_FALSE(phone.sessionOpen());
    EXPECT_THROW(phone.transportFactory()(nullptr), MTPError);
    phone.plugIn();
    // Plugging in lets a transport be made again but does not bring the session back; that takes a
    // new OpenSession.
    EXPECT_NO_THROW(phone.transportFactory()(nullptr));
    EXPECT_FALSE(phone.sessionOpen());
}

TEST_F(SimulatedPhoneSession, ScriptedAnswersFireAfterTheirSkipsAndAreUsedUp) {
    open();
    // The last two arguments are how often to give the answer and how many requests to let through
    // first: request 1 passes, 2 and 3 are busy, and 4 passes because the script is used up.
    phone.faults().answer(MTPOp::getStorageIDs, MTPResponseCode::deviceBusy, 2, 1);
    EXPECT_EQ(codeOf(MTPOp::getStorageIDs), MTPResponseCode::ok);
    EXPECT_EQ(codeOf(MTPOp::getStorageIDs), MTPResponseCode::deviceBusy);
    EXPECT_EQ(codeOf(MTPOp::getStorageIDs), MTPResponseCode::deviceBusy);
    EXPECT_EQ(codeOf(MTPOp::getStorageIDs), MTPResponseCode::ok);
}

TEST_F(SimulatedPhoneSession, BusyAnswersTakeTheDeviceUpItsRetryLadder) {
    phone.faults().answer(MTPOp::openSession, MTPResponseCode::deviceBusy, 2);
    open();
    // Two busy answers cost two waits, the second twice as long as the first, and a single reset;
    // the third OpenSession succeeds.
    EXPECT_EQ(clock->sleeps(), (std::vector<Seconds>{Seconds(0.5), Seconds(1.0)}));
    EXPECT_EQ(phone.resets(), 1);
}

TEST_F(SimulatedPhoneSession, SayingASessionIsAlreadyOpenOpensOne) {
    // Two answers cover both the first OpenSession and the one sent after closing. GetStorageIDs
    // would get sessionNotOpen if the scripted answer did not leave a session open in the phone.
    phone.faults().answer(MTPOp::openSession, MTPResponseCode::sessionAlreadyOpen, 2);
    open();
    EXPECT_EQ(codeOf(MTPOp::getStorageIDs), MTPResponseCode::ok);
}

TEST_F(SimulatedPhoneSession, AMisnumberedResponseFailsTheTransactionAndIsCancelled) {
    open();
    phone.faults().misnumberResponses(1);
    try {
        fetch(MTPOp::getStorageIDs);
        // FAIL() returns from the test, so the check of the cancelled transactions is not reached
        // when no error was thrown.
        FAIL() << "the mismatch went unnoticed";
    } catch (const MTPError &error) {
        // GetDeviceInfo in open() was transaction 1, so this request is 2, and the phone answers
        // with a number one too low.
        EXPECT_EQ(error.message(), "Response for transaction 1, expected 2");
    }
    // The cancel names the number the device had sent, 2, and not the 1 that came back.
    EXPECT_EQ(phone.cancelledTransactions(), std::vector<std::uint32_t>{2});
}

TEST_F(SimulatedPhoneSession, ALockedPhoneListsNoStorageUntilUnlocked) {
    open();
    phone.setLocked(true);
    // A locked phone does not refuse the list but sends an empty one, so a caller cannot take an
    // empty list to mean a phone without storage.
    EXPECT_TRUE(u32Array(fetch(MTPOp::getStorageIDs)).empty());
    EXPECT_EQ(codeOf(MTPOp::getStorageInfo, {PhoneStorage::internalID}), 0x2008);
    phone.setLocked(false);
    EXPECT_EQ(u32Array(fetch(MTPOp::getStorageIDs)), (std::vector<std::uint32_t>{0x00010001, 0x00020001}));
}

TEST_F(SimulatedPhoneSession, StorageInfoCountsWhatIsStored) {
    phone.addFile(PhoneStorage::sdCardID, MTPRootHandle, "a.bin", std::string(1000, 'x'));
    open();
    const MTPStorage card =
        MTPStorage::decode(PhoneStorage::sdCardID, fetch(MTPOp::getStorageInfo, {PhoneStorage::sdCardID}));
    EXPECT_EQ(card.description, "SD card");
    EXPECT_TRUE(card.isRemovable());
    EXPECT_EQ(card.capacity, 32ull << 30);
    // The file was added straight to the phone, not uploaded, and still counts: 34359738368 - 1000
    // = 34359737368 bytes free.
    EXPECT_EQ(card.freeSpace, (32ull << 30) - 1000);
}

TEST_F(SimulatedPhoneSession, ReportsTheBatteryLevelAsOneByte) {
    open();
    // Set after open(), so the value has to be read when the request arrives and not when the
    // session starts.
    phone.setBatteryLevel(7);
    EXPECT_EQ(fetch(MTPOp::getDevicePropValue, {0x5001}), std::vector<std::uint8_t>{7});
    EXPECT_EQ(codeOf(MTPOp::getDevicePropValue, {0x5002}), 0x200A);
}

class PhoneWithoutBattery : public PhoneTest {
protected:
    // identity() is static because it runs before the PhoneTest base exists, when no member
    // function may be called on this object.
    PhoneWithoutBattery() : PhoneTest(identity()) {}
    static PhoneIdentity identity() {
        PhoneIdentity without;
        without.deviceProperties.clear();
        without.remove(MTPOp::getObjectPropList);
        return without;
    }
};

TEST_F(PhoneWithoutBattery, ListsAndAnswersOnlyWhatItSupports) {
    const MTPDeviceInfo info = open();
    EXPECT_FALSE(info.supports(MTPOp::getObjectPropList));
    EXPECT_TRUE(info.deviceProperties.empty());
    // Sent although the device info does not list it: the phone itself has to refuse the
    // operation, not just leave it out of the list.
    EXPECT_EQ(codeOf(MTPOp::getObjectPropList, {0, 0, 0xDC07, 0, 1}), MTPResponseCode::operationNotSupported);
    EXPECT_EQ(codeOf(MTPOp::getDevicePropValue, {0x5001}), 0x200A);
}

} // namespace
