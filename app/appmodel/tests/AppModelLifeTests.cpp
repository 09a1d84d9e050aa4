/*
 * Takes the app model through its life against simulated phones and a clock moved by hand:
 * starting, quitting, dealing with finished transfers and letting go of idle phones. A test plugs
 * phones in, pushes the model with window visibility, transfers or faults, then reads back the
 * log, the history or the commands a phone received. Settling lets work already queued run, while
 * the periodic idle check needs the clock advanced by idleInterval, so the order of these two
 * decides what an expectation sees.
 */
#include "AppModelFixture.h"

#include "app/platform/AppInfo.h"
#include "app/transfers/PartialJournal.h"

#include <chrono>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

using LifeTest = AppModelTest;

TEST_F(LifeTest, ASecondStartDoesNothingAndPhonesPluggedInBeforeItAttachDuringIt) {
    const Phone pixel = makePhone("PIXEL");
    discovery->plugIn(pixel);
    EXPECT_TRUE(model->devices().empty());

    // The phone has waited in discovery until now; this start has to find it and bring it to
    // ready.
    start();
    ASSERT_EQ(model->devices().size(), 1u);
    EXPECT_EQ(model->devices()[0]->state().kind, Kind::ready);
    // A start that ran twice would log its line again, attach the phone again and begin a second
    // idle loop; the expectations below look for each.
    start();

    const QString started =
        QStringLiteral("Corvane %1 (build %2) started").arg(AppInfo::version(), AppInfo::build());
    EXPECT_EQ(logLines().count(started), 1);
    EXPECT_EQ(linesStartingWith("Phone attached: "), 1);
    EXPECT_EQ(AppModelLink::model(), model.get());
    // One idle loop: hiding the window after a tick releases the phone once.
    clock->advance(AppModel::idleInterval);
    // A loop goes back to sleep on the clock after its tick, so two loops would count 2 here.
    EXPECT_EQ(clock->sleepers(), 1u);
}

TEST_F(LifeTest, QuittingWithoutPhonesFlushesAndReturnsAtOnce) {
    start();
    quitApplication();
    // Quitting clears the link although the model itself still exists, held by the fixture.
    EXPECT_EQ(AppModelLink::model(), nullptr);
}

// A close waits behind whatever holds the phone's queue. Every phone's close is handed
// over at once and waited for against one deadline, so a phone that hangs neither holds
// up the others nor the end of the application.
TEST_F(LifeTest, QuitClosesEveryPhoneAtOnceAndLeavesAHangingOneBehindAfterTheBound) {
    start();
    const Phone hanging = makePhone("HANGS");
    const Phone answering = makePhone("ANSWERS");
    ConnectedDevice &first = plugIn(hanging);
    plugIn(answering);
    const std::shared_ptr<TransferItem> done = queueDownload(first, "IMG_1.JPG");
    // The copy waits at a gate until it is opened, so it finishes here and not earlier.
    attempt->open(*done);
    ManualClock::settle();
    ASSERT_EQ(done->state(), TransferItem::State::completed());
    // The finished copy is not on disk yet, so a file found after quitting was written by the quit
    // itself.
    ASSERT_FALSE(std::filesystem::exists(TransferHistory::file("HANGS")));

    // Has to be set before quitting; the short bound keeps the test from waiting long for the
    // phone that hangs.
    model->setPhoneCloseWait(0.2s);
    hanging->faults().hold(mtpkit::MTPOp::closeSession);
    quitApplication();

    EXPECT_TRUE(hanging->faults().waitUntilHeld());
    // This phone was plugged in second: closing one phone after another would still be stuck at
    // the first, and the count would be 0.
    EXPECT_EQ(commandsOf(answering, mtpkit::MTPOp::closeSession), 1) << "not queued behind the hanging phone";
    EXPECT_TRUE(std::filesystem::exists(TransferHistory::file("HANGS")))
        << "history written before the phones";
    // Frees the command still held, which would otherwise stay blocked into the teardown.
    hanging->faults().letGo();
}

// One way a transfer can end, with the log line and history record that must follow from it.
struct FinishedCase {
    const char *what;
    // The log shows only the kind of file, never this name: IMG.JPG gives ".jpg", while README and
    // .hidden, having no extension, give "file".
    const char *name;
    TransferItem::State state;
    bool started;
    bool interrupted;
    const char *key;
    const char *logLine; // none: nothing logged
    bool recorded;
};

class FinishedItemTest : public AppModelTest, public ::testing::WithParamInterface<FinishedCase> {};

TEST_P(FinishedItemTest, IsLoggedAndRecordedByItsOutcome) {
    const FinishedCase &given = GetParam();
    auto item = std::make_shared<TransferItem>(TransferItem::Direction::download, 7, given.name, 1'500'000);
    item->setDeviceKey(given.key);
    item->setInterruptedByDisconnect(given.interrupted);
    // The start time is what tells a transfer that ran from one that never did; without it an item
    // leaves neither a log line nor a record.
    if (given.started)
        item->setStartedAt(clock->now());
    item->setState(given.state);

    model->itemFinished(item);

    // The model is not started in this test, so the whole log can be compared: it holds what
    // itemFinished wrote and no start line.
    const QStringList lines = logLines();
    if (given.logLine)
        EXPECT_EQ(lines, QStringList{given.logLine});
    else
        EXPECT_TRUE(lines.empty()) << lines.join('\n').toStdString();
    const TransferHistory::Records &records = history->records();
    const auto phone = records.find(given.key);
    // A phone without an entry and one with an empty entry both count as not recorded.
    EXPECT_EQ(phone != records.end() && !phone->second.isEmpty(), given.recorded);
}

// Completed transfers are recorded but not logged; failed and cancelled ones that had started are
// both. An empty key prevents the record even for a completed transfer.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, FinishedItemTest,
    ::testing::Values(
        FinishedCase{"never started and cancelled", "a.jpg", TransferItem::State::cancelled(), false, false,
                     "KEY", nullptr, false},
        FinishedCase{"never started and cut off", "a.jpg", TransferItem::State::failed("Phone disconnected"),
                     false, true, "KEY", nullptr, false},
        FinishedCase{"failed", "IMG.JPG", TransferItem::State::failed("The phone said no"), true, false,
                     "KEY", "Transfer failed: The phone said no (download, .jpg, 1.5 MB)", true},
        FinishedCase{"no extension", "README", TransferItem::State::cancelled(), true, false, "KEY",
                     "Transfer cancelled (download, file, 1.5 MB)", true},
        FinishedCase{"cut off while running", ".hidden", TransferItem::State::failed("Phone disconnected"),
                     true, true, "KEY", "Transfer failed: Phone disconnected (download, file, 1.5 MB)", true},
        FinishedCase{"completed", "a.mov", TransferItem::State::completed(), true, false, "KEY", nullptr,
                     true},
        FinishedCase{"empty key", "a.mov", TransferItem::State::completed(), true, false, "", nullptr,
                     false}),
    [](const ::testing::TestParamInfo<FinishedCase> &info) {
        std::string name = info.param.what;
        // GoogleTest accepts only letters, digits and underscores in these names, so "empty key"
        // becomes "empty_key". They must also differ from each other.
        std::ranges::replace(name, ' ', '_');
        return name;
    });

// --- Idle release ---

using IdleTest = AppModelTest;

TEST_F(IdleTest, HidingTheLastWindowReleasesAnIdleReadyPhoneAtOnce) {
    start();
    ConnectedDevice &pixel = plugIn(makePhone("PIXEL"));
    model->setHasVisibleWindow(true);
    EXPECT_FALSE(pixel.isReleased());

    // The clock is not advanced in this test, so the release comes from hiding the window and not
    // from an idle tick.
    model->setHasVisibleWindow(false);
    ManualClock::settle();

    EXPECT_TRUE(pixel.isReleased());
    EXPECT_EQ(logLines().count("No window open: releasing Google Pixel_7"), 1);
}

// The windows close as the application ends, after the model has closed the phones: a
// release started then would leave its close waiting for a turn that never comes.
TEST_F(IdleTest, WindowsClosingAfterQuitReleaseNoPhone) {
    start();
    ConnectedDevice &pixel = plugIn(makePhone("PIXEL"));
    model->setHasVisibleWindow(true);
    quitApplication();

    model->setHasVisibleWindow(false);
    ManualClock::settle();
    // The tick is tried as well, since both hiding the window and the idle check can release a
    // phone.
    clock->advance(AppModel::idleInterval);

    EXPECT_FALSE(pixel.isReleased());
    EXPECT_EQ(linesStartingWith("No window open"), 0);
}

// A photo backup or a move compares the phone for a while before it queues anything.
TEST_F(IdleTest, AScanOfThePhoneKeepsItUntilTheFirstTickAfterItEnded) {
    start();
    ConnectedDevice &pixel = plugIn(makePhone("PIXEL"));
    // The returned ID is needed to end the scan; until then the phone counts as busy although no
    // transfer is queued.
    const QUuid scan = model->transfers().registerScan(pixel.id(), [] {});
    model->setHasVisibleWindow(true);
    model->setHasVisibleWindow(false);
    ManualClock::settle();
    clock->advance(AppModel::idleInterval);
    EXPECT_FALSE(pixel.isReleased()) << "still comparing";

    // Ending a scan releases nothing by itself; the next idle check finds the phone free.
    model->transfers().endScan(scan, pixel.id());
    EXPECT_FALSE(pixel.isReleased()) << "not before the tick";
    clock->advance(AppModel::idleInterval);
    EXPECT_TRUE(pixel.isReleased());
}

TEST_F(IdleTest, AQueuedTransferKeepsThePhoneUntilTheFirstTickAfterItEnded) {
    start();
    ConnectedDevice &pixel = plugIn(makePhone("PIXEL"));
    model->setHasVisibleWindow(true);
    const std::shared_ptr<TransferItem> item = queueDownload(pixel, "a.jpg");
    model->setHasVisibleWindow(false);
    ManualClock::settle();
    EXPECT_FALSE(pixel.isReleased());
    clock->advance(AppModel::idleInterval);
    EXPECT_FALSE(pixel.isReleased()) << "still copying";

    // Until the gate opens the copy stays unfinished, which is why the tick above left the phone
    // alone.
    attempt->open(*item);
    ManualClock::settle();
    EXPECT_FALSE(pixel.isReleased()) << "not before the tick";
    clock->advance(AppModel::idleInterval);
    EXPECT_TRUE(pixel.isReleased());
}

TEST_F(IdleTest, PhonesThatAreNotReadyAreNeverReleased) {
    start();
    const Phone locked = makePhone("LOCKED");
    locked->setLocked(true);
    const Phone failing = makePhone("FAILS");
    failing->faults().answer(mtpkit::MTPOp::openSession, mtpkit::MTPResponseCode::deviceBusy, 4);
    const Phone connecting = makePhone("CONNECTING");
    connecting->faults().hold(mtpkit::MTPOp::openSession);
    plugIn(locked);
    plugIn(failing);
    discovery->plugIn(connecting);
    // Waits for the command to reach the phone, since a phone held while opening its session
    // cannot settle.
    ASSERT_TRUE(connecting->faults().waitUntilHeld());
    ASSERT_EQ(model->devices().size(), 3u);
    ConnectedDevice &stillConnecting = *model->devices()[2];
    EXPECT_EQ(stillConnecting.state().kind, Kind::connecting);

    model->setHasVisibleWindow(true);
    model->setHasVisibleWindow(false);
    EXPECT_EQ(linesStartingWith("No window open"), 0);
    // This phone becomes ready with the windows already hidden, so no change of visibility will
    // release it; the tick has to.
    connecting->faults().letGo();
    ManualClock::settle();
    clock->advance(AppModel::idleInterval);

    std::vector<Kind> states;
    std::vector<bool> released;
    for (const AppModel::Device &device : model->devices()) {
        states.push_back(device->state().kind);
        released.push_back(device->isReleased());
    }
    // The order is that of plugging in: locked, failing, connecting.
    EXPECT_EQ(states, (std::vector<Kind>{Kind::locked, Kind::failed, Kind::ready}));
    EXPECT_EQ(released, (std::vector<bool>{false, false, true})) << "only the one that became ready";
}

TEST_F(IdleTest, ShowingAWindowResumesReleasedPhonesAndReloadsTheirBrowsers) {
    start();
    const Phone phone = makePhone("PIXEL");
    ConnectedDevice &pixel = plugIn(phone);
    BrowserModel *browser = model->browser(internalOf(pixel));
    ASSERT_NE(browser, nullptr);
    browser->reload();
    ManualClock::settle();
    // The count before the release; a higher one at the end shows that the browser listed the
    // phone again, however many commands a listing takes.
    const int listings = commandsOf(phone, mtpkit::MTPOp::getObjectPropList);
    showThenHideWindows();
    ASSERT_TRUE(pixel.isReleased());

    model->setHasVisibleWindow(true);
    ManualClock::settle();

    EXPECT_FALSE(pixel.isReleased());
    EXPECT_EQ(pixel.state().kind, Kind::ready);
    EXPECT_GT(commandsOf(phone, mtpkit::MTPOp::getObjectPropList), listings);
}

} // namespace
