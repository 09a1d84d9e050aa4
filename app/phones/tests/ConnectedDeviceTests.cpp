#include "app/phones/ConnectedDevice.h"
#include "app/phones/Prefs.h"
#include "app/phones/tests/AtCall.h"
#include "app/phones/tests/PhoneFixture.h"
#include "app/platform/Awaited.h"
#include "app/platform/Caught.h"
#include "app/platform/Describe.h"

#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPResponseCode.h"
#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/runtime/CancellationError.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;
using mtpkit::USBOwner;
using State = ConnectedDevice::State;

namespace {

class ConnectedDeviceTest : public PhoneTest {};

// Folders added under this ID are later looked up through “Internal shared storage”, so it has to
// be the ID the simulated phone gives that storage.
constexpr std::uint32_t internalStorage = 0x00010001;

// Sets `ended` only when the task finishes without an error, since an exception would skip the
// second line. A QCoro task starts at once and runs on when its handle is dropped, so callers may
// ignore the result, but `ended` has to outlive the coroutine.
QCoro::Task<> markEnd(QCoro::Task<> task, bool &ended) {
    co_await std::move(task);
    ended = true;
}

// How a coroutine ended: whether it did, and with what error.
struct Ending {
    bool ended = false;
    std::exception_ptr error;
};

// awaited() turns an exception into a value, so `ended` is set however the task finishes; a null
// `error` then means success. As with markEnd, `ending` has to stay alive until that point.
QCoro::Task<> recordEnding(QCoro::Task<> task, Ending &ending) {
    ending.error = (co_await awaited(std::move(task))).error();
    ending.ended = true;
}

// Text for a failed expectation; a null error gets its own words instead of going to describe().
std::string whatEnded(const Ending &ending) {
    return ending.error ? describe(ending.error).toStdString() : "no error";
}

bool isCancellation(const std::exception_ptr &error) {
    return caught<mtpkit::CancellationError>(error) != nullptr;
}

} // namespace

// Before the connection the name comes from USB; afterwards the phone's own answers decide, and
// the history key follows them.
TEST_F(ConnectedDeviceTest, ConnectingTakesTheNamesFromThePhone) {
    // The first three fields are what the phone answers, the other four what the device should
    // then report.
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
        // A new log scope for each round, because logLines() is compared as a whole below.
        EventLog::Scope freshLog;
        mtpkit::sim::PhoneIdentity identity;
        identity.model = c.model;
        identity.manufacturer = c.manufacturer;
        identity.serial = c.serial;
        // The blank in front and the line break behind are to be trimmed, which leaves the “14.0”
        // expected below.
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
        // Maker, blank, name: for the first case that is “Google LLC”, a blank and “ Pixel 7 ”, so
        // the line holds two blanks in the middle and one before the colon.
        EXPECT_EQ(logLines(), QStringList{c.expectedManufacturer + ' ' + c.name + ": ready"});
        ASSERT_EQ(device->storages().size(), 1u);
        EXPECT_EQ(device->storages()[0].displayName(), "Internal shared storage");
        EXPECT_EQ(readies, 1);
        // The device is disconnected and dropped, and its remaining work settled, before the next
        // round puts another phone in place.
        device->disconnect();
        device.reset();
        ManualClock::settle();
        readies = 0;
    }
}

// The nickname is stored under the serial of the default identity. Until the phone has answered,
// the history key is made of the USB names, so the same nickname is not found yet.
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
    // Taken after connecting, since the key changes once the serial is known.
    const QString key = device->historyKey();
    struct Case {
        QString text;
        std::optional<QString> expected;
    };
    // The third case sets a nickname again, so that the fourth, the device's own name, has
    // something to clear.
    for (const Case &c : {Case{"  Work phone \n", "Work phone"}, Case{" \t ", std::nullopt},
                          Case{"Old phone", "Old phone"}, Case{device->name(), std::nullopt}}) {
        SCOPED_TRACE(c.text.toStdString());
        // Both the device and the stored setting are checked, as a nickname kept in just one of
        // them would be lost or come back with the next connection.
        device->setNickname(c.text);
        EXPECT_EQ(device->nickname(), c.expected);
        EXPECT_EQ(Prefs::nickname(key), c.expected);
    }
}

// The count of getStorageIDs commands shows the poll at work: one from connecting, then one at 2,
// 4 and 6 seconds, the last of which finds the phone unlocked.
TEST_F(ConnectedDeviceTest, ALockedPhoneIsPolledEveryTwoSecondsAndGoesReadyOnceUnlocked) {
    phone->setLocked(true);
    attach();
    connect();
    EXPECT_EQ(device->state(), State::locked());
    EXPECT_EQ(device->stateDescription(), "connected, waiting for the phone to be unlocked or allow access");
    EXPECT_EQ(readies, 0);
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::getStorageIDs), 1);

    // 1.9 seconds is just short of the interval, and the 0.1 that follows completes it, so a poll
    // that comes too early or too late is caught.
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
    // Five more intervals pass without a fifth command, which shows that the poll ended and is not
    // merely waiting.
    clock->advance(10s);
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::getStorageIDs), 4) << "no polling once ready";
    EXPECT_EQ(readies, 1);
    EXPECT_EQ(logLines(),
              (QStringList{"Simulated Virtual Phone: connected, waiting for the phone to be unlocked "
                           "or allow access",
                           "Simulated Virtual Phone: ready"}));
}

// retry() takes two ways: on a locked phone it lists the storages again in the session it has,
// while on a ready or failed one it connects anew.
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
    // The phone is ready at this point, so retry() closes its session first, which is the one
    // closeSession counted below.
    finish(device->retry());
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::closeSession), 1);
    // The expected text is made from the same error by describe(), so the test does not depend on
    // its wording.
    const QString message = describe(std::make_exception_ptr(
        mtpkit::MTPError::response(mtpkit::MTPOp::openSession, mtpkit::MTPResponseCode::deviceBusy)));
    EXPECT_EQ(device->state(), State::failed(message));
    EXPECT_EQ(device->stateDescription(), "failed: " + message);

    // The refusals are used up by now, so this connection gets through and counts as the second
    // readiness, after the one that followed the unlocking.
    finish(device->retry());
    EXPECT_EQ(device->state(), State::ready());
    EXPECT_EQ(readies, 2);
}

// While another program holds the phone, the poll asks who it is and opens the phone once it may.
// Each round goes from one holder to a second and then to the release that the case describes.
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
        // The holder outlives the rounds and its count goes on growing, so look-ups are compared
        // with this starting value.
        const int lookupsBefore = holder.lookups();
        const USBOwner backup{"backup-tool", 4242};
        holder.hold(backup);
        attach();
        connect();
        EXPECT_EQ(device->state(), State::inUse(backup));
        EXPECT_EQ(device->stateDescription(), "in use by backup-tool");

        clock->advance(1.4s);
        // The count has not moved since before connect(), so connecting itself adds no look-up;
        // the first comes with the poll, at 1.4 + 0.1 = 1.5 seconds.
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

        // Nothing tells the device of the release; the next poll finds out, so one more interval
        // has to pass before the state is checked.
        c.release(holder);
        clock->advance(1.5s);
        EXPECT_EQ(device->state(), State::ready());
        EXPECT_EQ(readies, 1);
        // Skips the two “in use” lines checked above. The “connecting” line still has the USB
        // names because the phone has not answered by then, and the “ready” line has the names it
        // gave.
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
    // An empty owner still means that the phone is held, just by a program that could not be
    // named; letting go is a separate call.
    holder.hold(std::nullopt);
    attach();
    connect();
    EXPECT_EQ(device->state(), State::inUse(std::nullopt));
    EXPECT_EQ(device->stateDescription(), "in use by another app");
}

// Connecting takes the first reading, and each later one is due 60 seconds after the last. A
// failed reading clears the level, so that an old value is not shown as current, and ends the
// poll.
TEST_F(ConnectedDeviceTest, TheBatteryIsReadAtOnceThenEveryMinuteUntilAReadingFails) {
    phone->setBatteryLevel(80);
    attach();
    connect();
    EXPECT_EQ(device->batteryLevel(), 80);

    phone->setBatteryLevel(75);
    // At 59 seconds the level still reads 80 although the phone has 75, so the value shown is the
    // last one read.
    clock->advance(59s);
    EXPECT_EQ(device->batteryLevel(), 80);
    clock->advance(1s);
    EXPECT_EQ(device->batteryLevel(), 75);

    phone->faults().answer(mtpkit::MTPOp::getDevicePropValue, mtpkit::MTPResponseCode::generalError);
    clock->advance(60s);
    EXPECT_EQ(device->batteryLevel(), std::nullopt);
    const int readings = commandsOf(mtpkit::MTPOp::getDevicePropValue);
    // Time for ten more readings, had the poll gone on.
    clock->advance(600s);
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::getDevicePropValue), readings) << "the poll stopped";
    EXPECT_EQ(clock->sleepers(), 0u);
}

TEST_F(ConnectedDeviceTest, APhoneWithoutABatteryLevelIsAskedNoMore) {
    mtpkit::sim::PhoneIdentity identity;
    // Without device properties there is no battery level to read, so connecting must not leave a
    // poll asleep.
    identity.deviceProperties.clear();
    phone = makePhone(identity);
    attach();
    connect();
    EXPECT_EQ(device->batteryLevel(), std::nullopt);
    EXPECT_EQ(clock->sleepers(), 0u);
}

// The first connection logs just “ready”, the second both “connecting” and “ready”, which makes
// three lines and two readinesses.
TEST_F(ConnectedDeviceTest, ConnectingAReadyPhoneAgainGoesThroughConnectingToReady) {
    attach();
    connect();
    connect();
    EXPECT_EQ(logLines(),
              (QStringList{"Simulated Virtual Phone: ready", "Simulated Virtual Phone: connecting",
                           "Simulated Virtual Phone: ready"}));
    EXPECT_EQ(readies, 2);
    // The second connection has to replace the first one's battery poll; two sleepers here would
    // mean that both go on.
    EXPECT_EQ(clock->sleepers(), 1u) << "one battery poll";
}

// Releasing gives up the session while the state stays ready, so that resuming is no new
// readiness. The test also covers a release that comes too early, a doubled one, a resume with
// nothing to resume, and a phone that was locked in between.
TEST_F(ConnectedDeviceTest, ReleaseClosesTheSessionAndResumeOpensItWithoutANewReadiness) {
    attach();
    device->release();
    EXPECT_FALSE(device->isReleased()) << "only a ready phone is released";

    connect();
    device->release();
    // The second release must do nothing, as the single closeSession counted below shows.
    device->release();
    ManualClock::settle();
    EXPECT_TRUE(device->isReleased());
    EXPECT_EQ(device->state(), State::ready());
    EXPECT_FALSE(phone->sessionOpen());
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::closeSession), 1);
    EXPECT_EQ(clock->sleepers(), 0u) << "no battery poll while released";

    // A new level set during the release shows that resume() reads the battery again and does not
    // keep the old value.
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
    // Here the phone went through the locked state, so becoming ready does count again, unlike
    // after the plain resume above.
    EXPECT_EQ(readies, 2);
}

TEST_F(ConnectedDeviceTest, ResumeWaitsForTheSessionToClose) {
    attach();
    connect();
    device->release();
    // Nothing is settled between release() and this call, so the close may still be pending when
    // resume() starts.
    finish(device->resume());
    const std::vector<mtpkit::sim::ReceivedCommand> received = phone->commands();
    const auto close = std::find_if(received.begin(), received.end(), [](const auto &command) {
        return command.operation == mtpkit::MTPOp::closeSession;
    });
    ASSERT_NE(close, received.end());
    // The search starts at the close, because the openSession of the first connection stands
    // before it and would satisfy a search from the beginning.
    EXPECT_NE(
        std::find_if(close, received.end(),
                     [](const auto &command) { return command.operation == mtpkit::MTPOp::openSession; }),
        received.end());
    EXPECT_TRUE(phone->sessionOpen());
}

// Disconnecting and dropping the device must end whatever it has running, so each round checks for
// sleepers and for calls still under way.
TEST_F(ConnectedDeviceTest, DroppingThePhoneInTheMiddleOfConnectingLeavesNoTaskRunning) {
    // Where the phone is dropped: during its first call, or while one of its polls waits.
    enum class Waiting { opening, locked, held, ready };
    for (const Waiting waiting : {Waiting::opening, Waiting::locked, Waiting::held, Waiting::ready}) {
        SCOPED_TRACE(static_cast<int>(waiting));
        // The phone and the holder are shared by the rounds, so both are set anew here, also to
        // undo what the round before left.
        phone->setLocked(waiting == Waiting::locked);
        if (waiting == Waiting::held)
            holder.hold(USBOwner{"backup-tool", 1});
        else
            holder.letGo();
        attach();
        bool ended = false;
        // The returned task is dropped on purpose: in the opening round the coroutine has to be
        // still under way when the device goes.
        markEnd(device->connect(), ended);
        if (waiting != Waiting::opening) {
            ManualClock::settle();
            EXPECT_TRUE(ended);
            // The sleeper is the unlock poll, the release poll or the battery poll, depending on
            // the round.
            EXPECT_EQ(clock->sleepers(), 1u) << "one poll waits";
        }
        device->disconnect();
        device.reset();
        ManualClock::settle();
        // In the opening round this is the first check of `ended`: connect() has to finish
        // although its device is gone, instead of staying suspended.
        EXPECT_TRUE(ended);
        EXPECT_EQ(clock->sleepers(), 0u);
        EXPECT_EQ(deviceCallsInFlight(), 0);
    }
}

TEST_F(ConnectedDeviceTest, ADisconnectedPhoneIsLeftAloneByEveryCoroutineOfIt) {
    // Each coroutine of the phone, disconnected while it waits at one of its steps: for its
    // n-th call to the phone (not yet started), or while it sleeps (0). Meanwhile every
    // reason to go on appears: the phone is unlocked, the other program lets go, the
    // battery changes. From the disconnection on, the phone gets nothing but the close of
    // its session, and nothing of it changes or is logged.
    struct Row {
        const char *name;
        std::function<void()> prepare;
        std::function<QCoro::Task<>()> start;
        int atCall;
    };
    const auto nothing = [] {};
    const auto ready = [this] { connect(); };
    const auto locked = [this] {
        phone->setLocked(true);
        connect();
    };
    const auto held = [this] {
        holder.hold(USBOwner{"backup-tool", 1});
        connect();
    };
    const auto failed = [this] {
        phone->faults().answer(mtpkit::MTPOp::openSession, mtpkit::MTPResponseCode::deviceBusy, 4);
        connect();
    };
    // The folders are added once the phone is connected, so that DCIM and DCIM/Camera are there
    // for locate() and makeFolders() to walk through.
    const auto withFolders = [this] {
        connect();
        const std::uint32_t dcim = phone->addFolder(internalStorage, mtpkit::MTPRootHandle, "DCIM");
        phone->addFolder(internalStorage, dcim, "Camera");
    };
    const auto connecting = [this]() -> QCoro::Task<> { co_await device->connect(); };
    const auto refreshing = [this]() -> QCoro::Task<> { co_await device->refreshStorages(); };
    // Release and resume follow each other without a pause, so the first call counted is the
    // release's close, the second opens the session and the third lists the storages.
    const auto resuming = [this]() -> QCoro::Task<> {
        device->release();
        co_await device->resume();
    };
    const auto retrying = [this]() -> QCoro::Task<> { co_await device->retry(); };
    const auto locating = [this]() -> QCoro::Task<> {
        co_await device->locate("Internal shared storage/DCIM/Camera");
    };
    const auto makingFolders = [this]() -> QCoro::Task<> {
        co_await device->makeFolders("Internal shared storage/DCIM/New");
    };
    // Moves the clock so that a poll of the device comes due; the calls that AtCall counts are the
    // poll's. The coroutine returned here ends at once, so `ending` says nothing about the poll,
    // which the checks on the phone and the device cover.
    const auto after = [this](mtpkit::Seconds interval) {
        return [this, interval]() -> QCoro::Task<> {
            clock->advance(interval);
            co_return;
        };
    };
    // Does nothing, as the poll under test was left asleep by the row's preparation.
    const auto sleeping = []() -> QCoro::Task<> { co_return; };
    // The other program lets go before the poll wakes, so the look-up, call 1, finds the phone
    // free and the poll goes on to open the session, call 2, and to list the storages, call 3.
    const auto letGoThen = [this](mtpkit::Seconds interval) {
        return [this, interval]() -> QCoro::Task<> {
            holder.letGo();
            clock->advance(interval);
            co_return;
        };
    };
    // The call numbers follow the order of the work. For makeFolders with “DCIM/New”, call 1 lists
    // the storage, call 2 lists DCIM and call 3 creates New, so a call added to or taken from such
    // a sequence shifts the numbers of the rows after it. The array also keeps the lambdas alive
    // while their coroutines run.
    const Row rows[] = {
        {"connect, opening the session", nothing, connecting, 1},
        {"connect, listing the storages", nothing, connecting, 2},
        {"connect, first battery reading", nothing, connecting, 3},
        {"refreshing the storages", ready, refreshing, 1},
        {"resume, waiting for the release's close", ready, resuming, 1},
        {"resume, opening the session", ready, resuming, 2},
        {"resume, listing the storages", ready, resuming, 3},
        {"retry of a locked phone", locked, retrying, 1},
        {"retry, closing the session", failed, retrying, 1},
        {"retry, opening the session", failed, retrying, 2},
        {"retry, listing the storages", failed, retrying, 3},
        {"locate, listing the storage", withFolders, locating, 1},
        {"locate, listing a folder", withFolders, locating, 2},
        {"makeFolders, listing a folder", withFolders, makingFolders, 2},
        {"makeFolders, creating a folder", withFolders, makingFolders, 3},
        {"release poll, sleeping", held, sleeping, 0},
        {"release poll, asking who holds the phone", held, after(ConnectedDevice::releasePollInterval), 1},
        {"release poll, opening the session", held, letGoThen(ConnectedDevice::releasePollInterval), 2},
        {"release poll, listing the storages", held, letGoThen(ConnectedDevice::releasePollInterval), 3},
        {"unlock poll, sleeping", locked, sleeping, 0},
        {"unlock poll, listing the storages", locked, after(ConnectedDevice::unlockPollInterval), 1},
        {"battery poll, sleeping", ready, sleeping, 0},
        {"battery poll, reading", ready, after(ConnectedDevice::batteryPollInterval), 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EventLog::Scope freshLog;
        // A new phone for each row, so that no commands, faults or folders of the row before are
        // carried over.
        phone = makePhone({});
        phone->setBatteryLevel(80);
        holder.letGo();
        readies = 0;
        attach();
        row.prepare();

        // What must stay as it was at the moment of disconnecting; `commands` marks where the
        // phone's later commands begin.
        struct Snapshot {
            State state;
            std::optional<int> batteryLevel;
            std::vector<mtpkit::MTPStorage> storages;
            bool isReleased = false;
            int readies = 0;
            qsizetype logLines = 0;
            std::size_t commands = 0;
            int lookups = 0;
        } atDisconnect;
        const auto disconnect = [&] {
            // The values are taken before disconnect(), so that a change made by disconnect()
            // itself shows up as a difference too.
            atDisconnect = {
                device->state(), device->batteryLevel(), device->storages(),       device->isReleased(),
                readies,         logLines().size(),      phone->commands().size(), holder.lookups()};
            device->disconnect();
            // From here on each poll would find what it waits for, so one that survived the
            // disconnection would act and be noticed.
            phone->setLocked(false);
            phone->setBatteryLevel(20);
            holder.letGo();
        };
        // Made after the preparation, whose calls must not count, and before the start, whose
        // first call may be the one to stop at.
        std::optional<AtCall> waiting;
        if (row.atCall > 0)
            waiting.emplace(device->mtp()->queue(), row.atCall, disconnect);
        Ending ending;
        recordEnding(row.start(), ending);
        if (row.atCall == 0)
            disconnect();
        ManualClock::settle();
        // Two minutes are longer than each poll interval, the battery's 60 seconds included, so a
        // poll left over would wake at least once.
        clock->advance(120s);

        // Without this a row whose chosen call was not made would go on with a device that was
        // never disconnected.
        EXPECT_TRUE(!waiting || waiting->reached());
        EXPECT_TRUE(ending.ended);
        // Both endings are allowed: some of the work returns quietly after a disconnection, other
        // work throws the cancellation error.
        EXPECT_TRUE(!ending.error || isCancellation(ending.error)) << whatEnded(ending);
        EXPECT_EQ(device->state(), atDisconnect.state);
        EXPECT_EQ(device->batteryLevel(), atDisconnect.batteryLevel);
        EXPECT_EQ(device->storages(), atDisconnect.storages);
        EXPECT_EQ(device->isReleased(), atDisconnect.isReleased);
        EXPECT_EQ(readies, atDisconnect.readies);
        EXPECT_EQ(logLines().size(), atDisconnect.logLines);
        EXPECT_EQ(holder.lookups(), atDisconnect.lookups);
        const std::vector<mtpkit::sim::ReceivedCommand> received = phone->commands();
        // The call that was waiting had not started when the snapshot was taken, so it would show
        // up here if it still went out.
        for (std::size_t i = atDisconnect.commands; i < received.size(); ++i)
            EXPECT_EQ(received[i].operation, mtpkit::MTPOp::closeSession) << "command " << i;
        EXPECT_FALSE(phone->sessionOpen());
        EXPECT_EQ(clock->sleepers(), 0u);
        EXPECT_EQ(deviceCallsInFlight(), 0);
        device.reset();
        ManualClock::settle();
    }
}

// Here the caller's stop token ends the work and not a disconnection, so the same device serves
// each row and has to be still ready at the end.
TEST_F(ConnectedDeviceTest, ACallersStopEndsLocatingAndMakingFoldersAndLeavesThePhoneConnected) {
    attach();
    connect();
    const std::uint32_t dcim = phone->addFolder(internalStorage, mtpkit::MTPRootHandle, "DCIM");
    phone->addFolder(internalStorage, dcim, "Camera");
    struct Row {
        const char *name;
        bool makesFolders;
        int atCall; // 0: stopped before the start
    };
    for (const Row row :
         {Row{"locate, stopped before", false, 0}, Row{"locate, listing the storage", false, 1},
          Row{"locate, listing a folder", false, 2}, Row{"makeFolders, stopped before", true, 0},
          Row{"makeFolders, creating a folder", true, 3}}) {
        SCOPED_TRACE(row.name);
        std::stop_source stop;
        // Set by stopNow, either just before the chosen call starts or, for a row with 0, before
        // the coroutine does; in the latter case not one command may go out.
        std::size_t commandsAtStop = 0;
        const auto stopNow = [&] {
            commandsAtStop = phone->commands().size();
            stop.request_stop();
        };
        std::optional<AtCall> waiting;
        if (row.atCall > 0)
            waiting.emplace(device->mtp()->queue(), row.atCall, stopNow);
        else
            stopNow();
        Ending ending;
        // A named lambda and not a temporary, because its coroutine goes on using the captures
        // after the first suspension.
        const auto run = [&]() -> QCoro::Task<> {
            if (row.makesFolders)
                co_await device->makeFolders("Internal shared storage/DCIM/New", stop.get_token());
            else
                co_await device->locate("Internal shared storage/DCIM/Camera", stop.get_token());
        };
        recordEnding(run(), ending);
        ManualClock::settle();
        EXPECT_TRUE(!waiting || waiting->reached());
        EXPECT_TRUE(ending.ended);
        // Stricter than after a disconnection: the caller has to get the cancellation error, as a
        // quiet return would look like finished work.
        EXPECT_TRUE(isCancellation(ending.error)) << whatEnded(ending);
        EXPECT_EQ(phone->commands().size(), commandsAtStop) << "called the phone after the stop";
    }
    // The last row was stopped just before its third call, the one that creates the folder, so
    // DCIM/New must not exist.
    EXPECT_FALSE(phone->find(internalStorage, "DCIM/New"));
    EXPECT_EQ(device->state(), State::ready());
    // Only that work ended: the phone answers the next one.
    const Outcome<ConnectedDevice::Location> found =
        finish(device->locate("Internal shared storage/DCIM/Camera"));
    ASSERT_TRUE(found.value);
    EXPECT_EQ(found.value->object->name, "Camera");
}

// The later release has to win over a resume() still under way: the session ends up closed, and
// the resuming coroutine still comes to its end.
TEST_F(ConnectedDeviceTest, ReleasingAgainWhileResumingLeavesThePhoneReleased) {
    // The windows disappear again while the phone is still being reopened: waiting for the
    // earlier close, or for the phone to open.
    for (const bool closedBeforeResuming : {false, true}) {
        SCOPED_TRACE(closedBeforeResuming ? "opening" : "closing");
        attach();
        connect();
        device->release();
        // Lets the close finish, so that resume() goes straight to opening the session; without
        // it, resume() first has to wait for the close.
        if (closedBeforeResuming)
            ManualClock::settle();
        bool ended = false;
        markEnd(device->resume(), ended);
        // Comes while resume() is suspended, with nothing settled in between.
        device->release();
        ManualClock::settle();
        EXPECT_TRUE(ended);
        EXPECT_TRUE(device->isReleased());
        // The state stays ready, since a release changes the session and not the state.
        EXPECT_EQ(device->state(), State::ready());
        EXPECT_FALSE(phone->sessionOpen());
        EXPECT_EQ(clock->sleepers(), 0u) << "no battery poll while released";
        device->disconnect();
        device.reset();
        ManualClock::settle();
    }
}
