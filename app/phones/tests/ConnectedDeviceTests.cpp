#include "app/phones/ConnectedDevice.h"
#include "app/phones/Prefs.h"
#include "app/phones/tests/PhoneFixture.h"
#include "app/platform/Describe.h"

#include "MTPKit/MTPOp.h"
#include "MTPKit/MTPResponseCode.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;
using mtpkit::USBOwner;
using State = ConnectedDevice::State;

namespace {

class ConnectedDeviceTest : public PhoneTest {};

QCoro::Task<> markEnd(QCoro::Task<> task, bool &ended) {
    co_await std::move(task);
    ended = true;
}

} // namespace

TEST_F(ConnectedDeviceTest, ConnectingTakesTheNamesFromThePhone) {
    struct Case {
        const char *model;
        const char *manufacturer;
        const char *serial;
        QString name;
        QString expectedManufacturer;
        QString expectedSerial;
        QString historyKey;
    };
    const Case cases[] = {
        // A model the phone gives replaces the USB name unchanged; the serial is trimmed.
        {" Pixel 7 ", "Google LLC", " \nABC123 \n", " Pixel 7 ", "Google LLC", "ABC123", "ABC123"},
        // No model or maker: the USB names stay, underscores as blanks; no serial: the
        // key is made of the maker and the name.
        {"", "", "  \n", "Pixel 7 Pro", "Google", "", "Google Pixel 7 Pro"},
        {"Phone", "Maker", "", "Phone", "Maker", "", "Maker Phone"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.historyKey.toStdString());
        EventLog::Scope freshLog;
        mtpkit::sim::PhoneIdentity identity;
        identity.model = c.model;
        identity.manufacturer = c.manufacturer;
        identity.serial = c.serial;
        identity.version = " 14.0\n";
        phone = makePhone(identity);
        attach();
        EXPECT_EQ(device->name(), "Pixel 7 Pro");
        EXPECT_EQ(device->historyKey(), "Google Pixel 7 Pro") << "before the phone answered";

        connect();
        EXPECT_EQ(device->state(), State::ready());
        EXPECT_EQ(device->name(), c.name);
        EXPECT_EQ(device->manufacturer(), c.expectedManufacturer);
        EXPECT_EQ(device->serial(), c.expectedSerial);
        EXPECT_EQ(device->firmware(), "14.0");
        EXPECT_EQ(device->historyKey(), c.historyKey);
        EXPECT_EQ(logLines(), QStringList{c.expectedManufacturer + ' ' + c.name + ": ready"});
        ASSERT_EQ(device->storages().size(), 1u);
        EXPECT_EQ(device->storages()[0].displayName(), "Internal shared storage");
        EXPECT_EQ(readies, 1);
        device->disconnect();
        device.reset();
        ManualClock::settle();
        readies = 0;
    }
}

TEST_F(ConnectedDeviceTest, TheNicknameIsReadUnderTheKeyTheSerialGives) {
    Prefs::setNickname(QString("Work phone"), QString::fromStdString(mtpkit::sim::PhoneIdentity().serial));
    attach();
    EXPECT_EQ(device->nickname(), std::nullopt);
    connect();
    EXPECT_EQ(device->nickname(), QString("Work phone"));
}

TEST_F(ConnectedDeviceTest, SettingTheNicknameTrimsItAndClearsItForBlanksOrTheName) {
    attach();
    connect();
    const QString key = device->historyKey();
    struct Case {
        QString text;
        std::optional<QString> expected;
    };
    for (const Case &c : {Case{"  Work phone \n", "Work phone"}, Case{" \t ", std::nullopt},
                          Case{"Old phone", "Old phone"}, Case{device->name(), std::nullopt}}) {
        SCOPED_TRACE(c.text.toStdString());
        device->setNickname(c.text);
        EXPECT_EQ(device->nickname(), c.expected);
        EXPECT_EQ(Prefs::nickname(key), c.expected);
    }
}

TEST_F(ConnectedDeviceTest, ALockedPhoneIsPolledEveryTwoSecondsAndGoesReadyOnceUnlocked) {
    phone->setLocked(true);
    attach();
    connect();
    EXPECT_EQ(device->state(), State::locked());
    EXPECT_EQ(device->stateDescription(), "connected, waiting for the phone to be unlocked or allow access");
    EXPECT_EQ(readies, 0);
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::getStorageIDs), 1);

    clock->advance(1.9s);
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::getStorageIDs), 1);
    clock->advance(0.1s);
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::getStorageIDs), 2);

    // A refresh that fails leaves it locked, and the poll goes on.
    phone->faults().answer(mtpkit::MTPOp::getStorageIDs, mtpkit::MTPResponseCode::generalError);
    clock->advance(2s);
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::getStorageIDs), 3);
    EXPECT_EQ(device->state(), State::locked());

    phone->setLocked(false);
    clock->advance(2s);
    EXPECT_EQ(device->state(), State::ready());
    EXPECT_EQ(device->storages().size(), 1u);
    EXPECT_EQ(readies, 1);
    clock->advance(10s);
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::getStorageIDs), 4) << "no polling once ready";
    EXPECT_EQ(readies, 1);
    EXPECT_EQ(logLines(),
              (QStringList{"Simulated Virtual Phone: connected, waiting for the phone to be unlocked "
                           "or allow access",
                           "Simulated Virtual Phone: ready"}));
}

TEST_F(ConnectedDeviceTest, RetryRefreshesALockedPhoneAndReconnectsAFailedOne) {
    phone->setLocked(true);
    attach();
    connect();
    phone->setLocked(false);
    finish(device->retry());
    EXPECT_EQ(device->state(), State::ready());
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::closeSession), 0) << "a locked phone keeps its session";

    // Every OpenSession of the next connection is refused.
    phone->faults().answer(mtpkit::MTPOp::openSession, mtpkit::MTPResponseCode::deviceBusy, 4);
    finish(device->retry());
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::closeSession), 1);
    const QString message = describe(std::make_exception_ptr(
        mtpkit::MTPError::response(mtpkit::MTPOp::openSession, mtpkit::MTPResponseCode::deviceBusy)));
    EXPECT_EQ(device->state(), State::failed(message));
    EXPECT_EQ(device->stateDescription(), "failed: " + message);

    finish(device->retry());
    EXPECT_EQ(device->state(), State::ready());
    EXPECT_EQ(readies, 2);
}

TEST_F(ConnectedDeviceTest, APhoneHeldByAnotherProgramIsPolledEveryOneAndAHalfSecondsAndConnectsWhenLetGo) {
    struct Case {
        const char *name;
        std::function<void(Holder &)> release;
    };
    const Case cases[] = {
        {"let go", [](Holder &holder) { holder.letGo(); }},
        // The desktop's mounter is made to let go when the phone is opened.
        {"handed to the mounter",
         [](Holder &holder) {
             holder.hold(USBOwner{"gvfsd-mtp", 300});
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EventLog::Scope freshLog;
        readies = 0;
        const int lookupsBefore = holder.lookups();
        const USBOwner backup{"backup-tool", 4242};
        holder.hold(backup);
        attach();
        connect();
        EXPECT_EQ(device->state(), State::inUse(backup));
        EXPECT_EQ(device->stateDescription(), "in use by backup-tool");

        clock->advance(1.4s);
        EXPECT_EQ(holder.lookups(), lookupsBefore);
        clock->advance(0.1s);
        EXPECT_EQ(holder.lookups(), lookupsBefore + 1);
        EXPECT_EQ(device->state(), State::inUse(backup));

        // Another holder is one more state change; the same one again is none.
        const USBOwner sync{"sync-daemon", 77};
        holder.hold(sync);
        clock->advance(1.5s);
        clock->advance(1.5s);
        EXPECT_EQ(device->state(), State::inUse(sync));
        EXPECT_EQ(logLines(), (QStringList{"Google Pixel 7 Pro: in use by backup-tool",
                                           "Google Pixel 7 Pro: in use by sync-daemon"}));

        c.release(holder);
        clock->advance(1.5s);
        EXPECT_EQ(device->state(), State::ready());
        EXPECT_EQ(readies, 1);
        EXPECT_EQ(logLines().mid(2),
                  (QStringList{"Google Pixel 7 Pro: connecting", "Simulated Virtual Phone: ready"}));
        const int lookupsWhenReady = holder.lookups();
        clock->advance(5s);
        EXPECT_EQ(holder.lookups(), lookupsWhenReady) << "no polling once connected";
        device->disconnect();
        device.reset();
        ManualClock::settle();
    }
}

TEST_F(ConnectedDeviceTest, AnUnnamedHolderIsAnotherApp) {
    holder.hold(std::nullopt);
    attach();
    connect();
    EXPECT_EQ(device->state(), State::inUse(std::nullopt));
    EXPECT_EQ(device->stateDescription(), "in use by another app");
}

TEST_F(ConnectedDeviceTest, TheBatteryIsReadAtOnceThenEveryMinuteUntilAReadingFails) {
    phone->setBatteryLevel(80);
    attach();
    connect();
    EXPECT_EQ(device->batteryLevel(), 80);

    phone->setBatteryLevel(75);
    clock->advance(59s);
    EXPECT_EQ(device->batteryLevel(), 80);
    clock->advance(1s);
    EXPECT_EQ(device->batteryLevel(), 75);

    phone->faults().answer(mtpkit::MTPOp::getDevicePropValue, mtpkit::MTPResponseCode::generalError);
    clock->advance(60s);
    EXPECT_EQ(device->batteryLevel(), std::nullopt);
    const int readings = commandsOf(mtpkit::MTPOp::getDevicePropValue);
    clock->advance(600s);
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::getDevicePropValue), readings) << "the poll stopped";
    EXPECT_EQ(clock->sleepers(), 0u);
}

TEST_F(ConnectedDeviceTest, APhoneWithoutABatteryLevelIsAskedNoMore) {
    mtpkit::sim::PhoneIdentity identity;
    identity.deviceProperties.clear();
    phone = makePhone(identity);
    attach();
    connect();
    EXPECT_EQ(device->batteryLevel(), std::nullopt);
    EXPECT_EQ(clock->sleepers(), 0u);
}

TEST_F(ConnectedDeviceTest, ConnectingAReadyPhoneAgainGoesThroughConnectingToReady) {
    attach();
    connect();
    connect();
    EXPECT_EQ(logLines(),
              (QStringList{"Simulated Virtual Phone: ready", "Simulated Virtual Phone: connecting",
                           "Simulated Virtual Phone: ready"}));
    EXPECT_EQ(readies, 2);
    EXPECT_EQ(clock->sleepers(), 1u) << "one battery poll";
}

TEST_F(ConnectedDeviceTest, ReleaseClosesTheSessionAndResumeOpensItWithoutANewReadiness) {
    attach();
    device->release();
    EXPECT_FALSE(device->isReleased()) << "only a ready phone is released";

    connect();
    device->release();
    device->release();
    ManualClock::settle();
    EXPECT_TRUE(device->isReleased());
    EXPECT_EQ(device->state(), State::ready());
    EXPECT_FALSE(phone->sessionOpen());
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::closeSession), 1);
    EXPECT_EQ(clock->sleepers(), 0u) << "no battery poll while released";

    phone->setBatteryLevel(55);
    finish(device->resume());
    EXPECT_FALSE(device->isReleased());
    EXPECT_TRUE(phone->sessionOpen());
    EXPECT_EQ(device->state(), State::ready());
    EXPECT_EQ(device->batteryLevel(), 55);
    EXPECT_EQ(readies, 1);
    const int opens = commandsOf(mtpkit::MTPOp::openSession);
    finish(device->resume());
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::openSession), opens) << "not released";

    // Storages gone while it was released: locked, and polled for them.
    device->release();
    phone->setLocked(true);
    finish(device->resume());
    EXPECT_EQ(device->state(), State::locked());
    EXPECT_TRUE(device->storages().empty());
    phone->setLocked(false);
    clock->advance(2s);
    EXPECT_EQ(device->state(), State::ready());
    EXPECT_EQ(readies, 2);
}

TEST_F(ConnectedDeviceTest, ResumeWaitsForTheSessionToClose) {
    attach();
    connect();
    device->release();
    finish(device->resume());
    const std::vector<mtpkit::sim::ReceivedCommand> received = phone->commands();
    const auto close = std::find_if(received.begin(), received.end(), [](const auto &command) {
        return command.operation == mtpkit::MTPOp::closeSession;
    });
    ASSERT_NE(close, received.end());
    EXPECT_NE(
        std::find_if(close, received.end(),
                     [](const auto &command) { return command.operation == mtpkit::MTPOp::openSession; }),
        received.end());
    EXPECT_TRUE(phone->sessionOpen());
}

TEST_F(ConnectedDeviceTest, DroppingThePhoneInTheMiddleOfConnectingLeavesNoTaskRunning) {
    // Where the phone is dropped: during its first call, or while one of its polls waits.
    enum class Waiting { opening, locked, held, ready };
    for (const Waiting waiting : {Waiting::opening, Waiting::locked, Waiting::held, Waiting::ready}) {
        SCOPED_TRACE(static_cast<int>(waiting));
        phone->setLocked(waiting == Waiting::locked);
        if (waiting == Waiting::held)
            holder.hold(USBOwner{"backup-tool", 1});
        else
            holder.letGo();
        attach();
        bool ended = false;
        markEnd(device->connect(), ended);
        if (waiting != Waiting::opening) {
            ManualClock::settle();
            EXPECT_TRUE(ended);
            EXPECT_EQ(clock->sleepers(), 1u) << "one poll waits";
        }
        device->disconnect();
        device.reset();
        ManualClock::settle();
        EXPECT_TRUE(ended);
        EXPECT_EQ(clock->sleepers(), 0u);
        EXPECT_EQ(deviceCallsInFlight(), 0);
    }
}

TEST_F(ConnectedDeviceTest, ADisconnectedPhoneIsLeftAloneByItsPolls) {
    // The object lives on for a moment after disconnect(), and meanwhile the reason for the
    // poll goes away: the phone is unlocked, or the other program lets go.
    enum class Waiting { locked, held };
    for (const Waiting waiting : {Waiting::locked, Waiting::held}) {
        SCOPED_TRACE(waiting == Waiting::locked ? "locked" : "held");
        readies = 0;
        phone->setLocked(waiting == Waiting::locked);
        if (waiting == Waiting::held)
            holder.hold(USBOwner{"backup-tool", 1});
        attach();
        connect();
        const State before = device->state();
        phone->setLocked(false);
        holder.letGo();
        const int opens = commandsOf(mtpkit::MTPOp::openSession);
        const int listings = commandsOf(mtpkit::MTPOp::getStorageIDs);
        const int lookups = holder.lookups();

        device->disconnect();
        clock->advance(5s);
        EXPECT_EQ(device->state(), before);
        EXPECT_EQ(readies, 0);
        EXPECT_FALSE(phone->sessionOpen());
        EXPECT_EQ(commandsOf(mtpkit::MTPOp::openSession), opens);
        EXPECT_EQ(commandsOf(mtpkit::MTPOp::getStorageIDs), listings);
        EXPECT_EQ(holder.lookups(), lookups);
        EXPECT_EQ(clock->sleepers(), 0u);
        device.reset();
        ManualClock::settle();
    }
}

TEST_F(ConnectedDeviceTest, ReleasingAgainWhileResumingLeavesThePhoneReleased) {
    // The windows disappear again while the phone is still being reopened: waiting for the
    // earlier close, or for the phone to open.
    for (const bool closedBeforeResuming : {false, true}) {
        SCOPED_TRACE(closedBeforeResuming ? "opening" : "closing");
        attach();
        connect();
        device->release();
        if (closedBeforeResuming)
            ManualClock::settle();
        bool ended = false;
        markEnd(device->resume(), ended);
        device->release();
        ManualClock::settle();
        EXPECT_TRUE(ended);
        EXPECT_TRUE(device->isReleased());
        EXPECT_EQ(device->state(), State::ready());
        EXPECT_FALSE(phone->sessionOpen());
        EXPECT_EQ(clock->sleepers(), 0u) << "no battery poll while released";
        device->disconnect();
        device.reset();
        ManualClock::settle();
    }
}
