/*
 * Checks how the application model follows phones that are plugged in, pulled out, ejected and
 * reconnected: which window shows them, what is logged, which notices go up and what becomes of
 * their copies. Simulated phones enter and leave through the fixture's discovery, and the tests
 * then read the model, its transfer list, the log lines and the recorded notices. Plugging the
 * same Phone object in again plays the return of the same phone, and tests take the
 * ConnectedDevice anew from that second plugIn. Settings are written to the fixture's defaults
 * before the event that should obey them. After ejecting a phone or opening a folder, a test calls
 * ManualClock::settle() before it reads the outcome.
 */
#include "AppModelFixture.h"

#include "app/phones/Prefs.h"

#include "MTPKit/codec/MTPRootHandle.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Starts the application with a window showing, so a test that needs none has to hide it itself.
class ArrivalTest : public AppModelTest {
protected:
    void SetUp() override {
        start();
        model->setHasVisibleWindow(true);
    }

    // Opens the one folder the storage holds; true when the browser shows it.
    static bool openTheOnlyFolder(BrowserModel *browser) {
        // Callers pass the result of a lookup by storage, which may be null; that ends as a failed
        // ASSERT_TRUE in the test instead of a crash.
        if (browser == nullptr)
            return false;
        browser->reload();
        ManualClock::settle();
        // Anything but a single entry gives false, so a storage still unlisted or holding more
        // than the test's folder is not mistaken for success.
        if (browser->items().size() != 1)
            return false;
        browser->open(browser->items().front());
        ManualClock::settle();
        // A path of one entry means one level below the storage's top, that is, inside the folder
        // just opened.
        return browser->path().size() == 1;
    }

    // Transfers of the phone: the first two run, the rest wait.
    void queueDownloads(const ConnectedDevice &device, int count) {
        // Names count from zero: a count of 3 queues IMG_0.JPG, IMG_1.JPG and IMG_2.JPG.
        // cutOffDownloads puts files of the same names on the phone, so the two loops have to stay
        // in step.
        for (int index = 0; index < count; ++index)
            queueDownload(device, QStringLiteral("IMG_%1.JPG").arg(index));
    }
    // Downloads of photos that the phone holds in DCIM, cut off by its unplug.
    void cutOffDownloads(const Phone &phone, int count) {
        const std::uint32_t dcim =
            phone->addFolder(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle, "DCIM");
        for (int index = 0; index < count; ++index)
            phone->addFile(mtpkit::sim::PhoneStorage::internalID, dcim,
                           QStringLiteral("IMG_%1.JPG").arg(index).toStdString(), "photo");
        // The phone gets its files before it is plugged in, and the device reference is used up
        // before the unplug. Callers get the device of the next connection from their own plugIn.
        queueDownloads(plugIn(phone), count);
        unplug(phone);
    }

    const RecordingNoticePresenter::Record *notice(const QString &title) const {
        for (const RecordingNoticePresenter::Record &record : notices->notices())
            if (record.title == title)
                return &record;
        return nullptr;
    }
};

struct AttachLogCase {
    const char *product;
    const char *vendor;
    const char *line;
};

class AttachLogTest : public AppModelTest, public ::testing::WithParamInterface<AttachLogCase> {};

// The attach line has to be the second line of the log, so another line logged before it at start
// would fail every case here.
TEST_P(AttachLogTest, NamesThePhoneByItsUSBNames) {
    start();
    plugIn(makePhone("KEY", GetParam().product, GetParam().vendor));
    EXPECT_EQ(logLines().at(1), GetParam().line);
}

// The maker goes before the product unless the product already starts with it, whatever the case:
// "GOOGLE Pixel" by "google" stays as it is. An empty maker adds no space, and with both names
// empty the two spaces around the missing name remain. The last case holds names that look like
// QString placeholders: filling them in by chained arg() calls could replace the %1 inside a name,
// so they must come out as plain text.
INSTANTIATE_TEST_SUITE_P(
    Names, AttachLogTest,
    ::testing::Values(AttachLogCase{"Pixel_7", "Google", "Phone attached: Google Pixel_7 (USB 18D1:4EE1)"},
                      AttachLogCase{"GOOGLE Pixel", "google", "Phone attached: GOOGLE Pixel (USB 18D1:4EE1)"},
                      AttachLogCase{"Pixel", "", "Phone attached: Pixel (USB 18D1:4EE1)"},
                      AttachLogCase{"", "", "Phone attached:  (USB 18D1:4EE1)"},
                      AttachLogCase{"%1 %2", "%3", "Phone attached: %3 %1 %2 (USB 18D1:4EE1)"}));

TEST_F(ArrivalTest, NamesWithNulOrOfAnyLengthAreKeptAsText) {
    // The length is needed: built from the literal alone, the string would end at the NUL and hold
    // just "Pix". Six counts three letters, the NUL and two letters.
    const std::string withNul("Pix\0el", 6);
    const std::string longName(10'000, 'x');
    plugIn(makePhone("NUL", withNul, ""));
    plugIn(makePhone("LONG", longName, "Google"));
    // Kept whole, the NUL shown by its code.
    const QString nulName = QStringLiteral("Pix‹U+0000›el");
    EXPECT_EQ(logLines().count("Phone attached: " + nulName + " (USB 18D1:4EE1)"), 1);
    EXPECT_EQ(logLines().count("Phone attached: Google " + QString(10'000, 'x') + " (USB 18D1:4EE1)"), 1);
    EXPECT_EQ(model->phoneWindowName("NUL"), nulName);
}

TEST_F(ArrivalTest, TheSameInterfaceReportedTwiceIsAttachedOnce) {
    plugIn(makePhone("PIXEL"));
    // Hands each interface now present to the attach callback a second time, as a repeated report
    // from the system would.
    discovery->forEachCurrentInterface(discovery->onAttach);
    ManualClock::settle();
    EXPECT_EQ(model->devices().size(), 1u);
    EXPECT_EQ(linesStartingWith("Phone attached"), 1);
}

TEST_F(ArrivalTest, AReadyPhoneBringsTheApplicationForwardOncePerConnection) {
    const Phone phone = makePhone("PIXEL");
    // The requests are a running count: 1 after the first arrival, still 1 after the release and
    // resume, 2 after a real unplug and return.
    ConnectedDevice &pixel = plugIn(phone);
    EXPECT_EQ(model->mainWindowRequests(), 1);
    EXPECT_EQ(logLines().count("Opening Corvane for Google Pixel_7"), 1);

    // Released and resumed: the same connection.
    showThenHideWindows();
    model->setHasVisibleWindow(true);
    ManualClock::settle();
    // Without this check the count could stay at 1 merely because the phone had not become ready
    // again.
    ASSERT_EQ(pixel.state().kind, Kind::ready);
    EXPECT_EQ(model->mainWindowRequests(), 1);

    unplug(phone);
    plugIn(phone);
    EXPECT_EQ(model->mainWindowRequests(), 2);
}

TEST_F(ArrivalTest, WithOpenWhenReadyOffAReadyPhoneStaysInTheBackground) {
    // Set after SetUp has started the application, so the setting must be read when the phone
    // arrives and not once at start.
    defaults->set("openWhenReady", false);
    plugIn(makePhone("PIXEL"));
    EXPECT_EQ(model->mainWindowRequests(), 0);
    EXPECT_EQ(linesStartingWith("Opening Corvane"), 0);
}

TEST_F(ArrivalTest, ThePhoneWindowsSettingGivesASecondPhoneItsOwnWindow) {
    defaults->set("phoneWindows", true);
    ConnectedDevice &first = plugIn(makePhone("FIRST"));
    ConnectedDevice &second = plugIn(makePhone("SECOND"));
    // Phone windows are known by serial. The first phone takes the main window and so is not in
    // the set.
    EXPECT_TRUE(model->phoneWindows() == std::set<QString>{"SECOND"});
    EXPECT_EQ(mainSelection(), internalOf(first));
    EXPECT_EQ(windowSelection(second), internalOf(second));
}

TEST_F(ArrivalTest, ThePhoneWindowsSettingOfAnotherTypeCountsAsOff) {
    // A string where a boolean belongs. It must not switch the setting on, and the last check
    // makes sure that reading it does not overwrite what is stored.
    defaults->set("phoneWindows", "yes");
    plugIn(makePhone("FIRST"));
    plugIn(makePhone("SECOND"));
    EXPECT_TRUE(model->phoneWindows().empty());
    EXPECT_EQ(defaults->value("phoneWindows"), nlohmann::json("yes"));
}

TEST_F(ArrivalTest, APhoneShownInTheMainWindowIsSelectedAgainWhenItReturns) {
    const Phone phone = makePhone("FIRST");
    plugIn(phone);
    const Phone other = makePhone("SECOND");
    ConnectedDevice &second = plugIn(other);

    // FIRST leaves while the main window shows it, so the window falls to SECOND, yet FIRST gets
    // it back on its return. SECOND then leaves without being shown there, and its return changes
    // nothing.
    unplug(phone);
    EXPECT_EQ(mainSelection(), internalOf(second));
    ConnectedDevice &back = plugIn(phone);
    EXPECT_EQ(mainSelection(), internalOf(back));

    // One that was not shown does not take the main window.
    unplug(other);
    ConnectedDevice &secondBack = plugIn(other);
    EXPECT_EQ(mainSelection(), internalOf(back));
    EXPECT_NE(mainSelection(), internalOf(secondBack));
}

TEST_F(ArrivalTest, APhoneWithItsOwnWindowReturnsThereAtTheFolderItShowed) {
    // Takes the main window, so that MINE's own window is the only place where it was shown.
    plugIn(makePhone("OTHER"));
    const Phone phone = makePhone("MINE");
    const std::uint32_t dcim =
        phone->addFolder(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle, "DCIM");
    ConnectedDevice &mine = plugIn(phone);
    model->moveToNewWindow(mine);
    ASSERT_TRUE(openTheOnlyFolder(model->browser(*windowSelection(mine))));

    unplug(phone);
    // The window's state outlives the phone: its selection empties, but it can still be named
    // after the phone.
    EXPECT_EQ(model->state(WindowRole::phone("MINE")).selection(), std::nullopt);
    EXPECT_EQ(model->phoneWindowName("MINE"), "Pixel_7");

    ConnectedDevice &back = plugIn(phone);
    ASSERT_EQ(windowSelection(back), internalOf(back));
    // The path is compared by folder handle as well as name. The handle still holds because the
    // same simulated phone is plugged in again.
    EXPECT_EQ(model->browser(internalOf(back))->path(), (BrowserModel::Path{{dcim, "DCIM"}}));
}

TEST_F(ArrivalTest, APhoneShownInTheMainWindowReturnsThereAtTheFolderItShowed) {
    const Phone phone = makePhone("MINE");
    const std::uint32_t dcim =
        phone->addFolder(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle, "DCIM");
    plugIn(phone);
    ASSERT_TRUE(openTheOnlyFolder(model->browser(*mainSelection())));

    unplug(phone);
    // With no other phone to fall back on, the main window selects nothing until this one returns.
    EXPECT_EQ(mainSelection(), std::nullopt);

    ConnectedDevice &back = plugIn(phone);
    ASSERT_EQ(mainSelection(), internalOf(back));
    EXPECT_EQ(model->browser(internalOf(back))->path(), (BrowserModel::Path{{dcim, "DCIM"}}));
}

TEST_F(ArrivalTest, AWindowKeepsItsTransfersForItsPhoneUnpluggedWithCopiesWaiting) {
    const WindowRole main = WindowRole::mainWindow();
    const Phone phone = makePhone("PIXEL");
    ConnectedDevice &pixel = plugIn(phone);
    // Given on the first connection and expected in the AwayPhone after the second, so the
    // nickname has to last across an unplug.
    pixel.setNickname("Tom & Jerry");
    EXPECT_TRUE(model->hasTransfersPanel(main));
    EXPECT_EQ(model->awayWithCopies(main), std::nullopt) << "the phone is here";

    unplug(phone);
    EXPECT_FALSE(model->hasTransfersPanel(main)) << "nothing was on its way";

    ConnectedDevice &back = plugIn(phone);
    queueDownloads(back, 2);
    // From here the panel stays for the two copies alone, since the phone that held it before is
    // gone.
    unplug(phone);
    EXPECT_EQ(model->awayWithCopies(main), (AwayPhone{"PIXEL", "Tom & Jerry"}));
    EXPECT_TRUE(model->hasTransfersPanel(main));

    // Cleared from the list, the copies no longer hold the panel.
    model->transfers().clearFinished(std::nullopt);
    EXPECT_EQ(model->awayWithCopies(main), std::nullopt);
    EXPECT_FALSE(model->hasTransfersPanel(main));

    // A phone window keeps them for its own phone, while the main window has another.
    plugIn(makePhone("OTHER"));
    model->moveToNewWindow(plugIn(phone));
    // The device is looked up through its window's role, which also shows that the move put it
    // there.
    queueDownloads(*model->devices(WindowRole::phone("PIXEL")).front(), 1);
    unplug(phone);
    EXPECT_EQ(model->awayWithCopies(WindowRole::phone("PIXEL")), (AwayPhone{"PIXEL", "Tom & Jerry"}));
    EXPECT_EQ(model->awayWithCopies(main), std::nullopt) << "it still has a phone";
    plugIn(phone);
    // With the phone back nothing is away, but the panel stays because the window has its phone
    // again.
    EXPECT_EQ(model->awayWithCopies(WindowRole::phone("PIXEL")), std::nullopt);
    EXPECT_TRUE(model->hasTransfersPanel(WindowRole::phone("PIXEL")));
}

TEST_F(ArrivalTest, EjectingMovesThePhoneBackListsItUntilUnpluggedAndPostsNothing) {
    plugIn(makePhone("OTHER"));
    const Phone phone = makePhone("MINE");
    ConnectedDevice &mine = plugIn(phone);
    mine.setNickname("Ann’s phone");
    model->moveToNewWindow(mine);
    // Kept aside because the model no longer has the device after the eject, while the ejected
    // entry goes by the same id.
    const std::uint64_t id = mine.id();
    queueDownload(mine, "a.jpg");

    model->eject(mine);
    ManualClock::settle();

    EXPECT_TRUE(model->phoneWindows().empty());
    EXPECT_EQ(model->device(id), nullptr);
    EXPECT_EQ(model->ejected(), (std::vector<EjectedPhone>{{id, "Ann’s phone"}}));
    EXPECT_TRUE(notices->notices().empty());
    EXPECT_EQ(logLines().count("Phone ejected: Google Pixel_7"), 1);
    // The copy under way fails with its own reason, not "Phone disconnected", and no notice goes
    // up because the user asked for the eject.
    EXPECT_EQ(model->transfers().items().front()->state(), TransferItem::State::failed("Phone ejected"));

    // Reported again while ejected, it stays out.
    discovery->forEachCurrentInterface(discovery->onAttach);
    EXPECT_EQ(model->device(id), nullptr);

    // The entry lasts until the phone is really pulled out; being reported again did not remove
    // it.
    unplug(phone);
    EXPECT_TRUE(model->ejected().empty());
}

TEST_F(ArrivalTest, ReconnectingAnEjectedPhoneAttachesItWithoutBringingTheApplicationForwardAgain) {
    ConnectedDevice &pixel = plugIn(makePhone("PIXEL"));
    const std::uint64_t id = pixel.id();
    model->eject(pixel);
    ManualClock::settle();
    // Counted after the eject, so that only a request made by reconnecting would change it.
    const int requests = model->mainWindowRequests();

    model->reconnect(model->ejected().front());
    ManualClock::settle();

    // The id from before the eject finds the phone again, so it stays the same through eject and
    // reconnect.
    ASSERT_NE(model->device(id), nullptr);
    EXPECT_EQ(model->device(id)->state().kind, Kind::ready);
    EXPECT_TRUE(model->ejected().empty());
    EXPECT_EQ(model->mainWindowRequests(), requests);
    EXPECT_EQ(mainSelection(), internalOf(*model->device(id)));
}

TEST_F(ArrivalTest, ReconnectingAPhoneThatIsGoneOnlyForgetsIt) {
    const Phone phone = makePhone("PIXEL");
    ConnectedDevice &pixel = plugIn(phone);
    model->eject(pixel);
    ManualClock::settle();
    const EjectedPhone ejected = model->ejected().front();
    // With no callback the model never hears of the unplug and still lists the phone as ejected,
    // which is the stale entry that reconnect has to cope with.
    discovery->onDetach = nullptr; // gone without a word
    discovery->unplug(*phone);

    model->reconnect(ejected);
    EXPECT_TRUE(model->devices().empty());
    EXPECT_TRUE(model->ejected().empty());
}

// One setting of "resumeTransfers", the number of copies cut off, and the notice text and buttons
// they must lead to.
struct StoppedSharingCase {
    bool resumes;
    int transfers;
    const char *message;
    QStringList buttons;
};

class StoppedSharingTest : public ArrivalTest, public ::testing::WithParamInterface<StoppedSharingCase> {};

TEST_P(StoppedSharingTest, CountsTheCutOffFilesAndSaysWhetherTheyResume) {
    const StoppedSharingCase &given = GetParam();
    defaults->set("resumeTransfers", given.resumes);
    const Phone phone = makePhone("PIXEL");
    ConnectedDevice &pixel = plugIn(phone);
    pixel.setNickname("Ann’s phone");
    // With 5 copies some run and the rest wait, and the notice has to count both kinds.
    queueDownloads(pixel, given.transfers);

    unplug(phone);

    ASSERT_EQ(notices->notices().size(), 1u);
    const RecordingNoticePresenter::Record &posted = notices->notices().front();
    EXPECT_EQ(posted.way, RecordingNoticePresenter::Way::posted);
    EXPECT_EQ(posted.title, "Ann’s phone stopped sharing its files");
    EXPECT_EQ(posted.message, given.message);
    EXPECT_EQ(posted.buttons, given.buttons);
    EXPECT_EQ(posted.style, Notice::Style::warning);
    EXPECT_EQ(posted.phone, "PIXEL") << "shown over the phone's own window";
}

// With resuming on there is nothing to do but wait, so OK is the only button; with it off the text
// names Retry All and a second button leads to the transfers. The case with one copy checks the
// singular "1 file".
INSTANTIATE_TEST_SUITE_P(
    Notices, StoppedSharingTest,
    ::testing::Values(
        StoppedSharingCase{
            true,
            5,
            "Copying stopped with 5 files to go. It carries on by itself when the phone is back: if "
            "it's still plugged in, unlock it and choose File transfer in its USB notification.",
            {"OK"}},
        StoppedSharingCase{
            true,
            1,
            "Copying stopped with 1 file to go. It carries on by itself when the phone is back: if "
            "it's still plugged in, unlock it and choose File transfer in its USB notification.",
            {"OK"}},
        StoppedSharingCase{
            false,
            5,
            "Copying stopped with 5 files to go. If it's still plugged in, unlock it and choose File "
            "transfer in its USB notification, then click Retry All in Transfers.",
            {"OK", "Show Transfers"}}));

TEST_F(ArrivalTest, APhoneBackWithResumingOnClosesItsNoticeAndQueuesItsTransfersAgain) {
    const Phone phone = makePhone("PIXEL");
    cutOffDownloads(phone, 3);
    // openTitles lists the notices still showing, while notices() also keeps those already closed,
    // so only the former can tell that the return closed this one.
    ASSERT_EQ(notices->openTitles(), QStringList{"Pixel_7 stopped sharing its files"});
    for (const std::shared_ptr<TransferItem> &item : model->transfers().items()) {
        EXPECT_EQ(item->state(), TransferItem::State::failed("Phone disconnected"));
        EXPECT_TRUE(item->interruptedByDisconnect());
    }

    ConnectedDevice &back = plugIn(phone);

    EXPECT_TRUE(notices->openTitles().isEmpty());
    for (const std::shared_ptr<TransferItem> &item : model->transfers().items()) {
        EXPECT_TRUE(item->state().isActive());
        // A copy queued again has to point at the new connection, since the device it was queued
        // on is gone.
        EXPECT_EQ(item->deviceID(), back.id());
    }
}

TEST_F(ArrivalTest, AnUnplugWhileTransfersAreQueuedAgainCountsEveryFileThatWaitsForThePhone) {
    const Phone phone = makePhone("PIXEL");
    cutOffDownloads(phone, 3);
    // Pulled out again as soon as the first of them is queued on its return.
    const std::shared_ptr<TransferItem> first = model->transfers().items().front();
    // Context object for the connection and the posted call: when it is destroyed at the end of
    // the test, neither can run any more with references to its locals.
    QObject test;
    QObject::connect(first.get(), &TransferItem::stateChanged, &test, [&] {
        if (first->state().isActive())
            QMetaObject::invokeMethod(
                &test, [&] { discovery->unplug(*phone); }, Qt::QueuedConnection);
    });
    // Plugged in at the discovery itself, because the phone is gone again by the time things
    // settle and there is no ready device to get back.
    discovery->plugIn(phone);
    ManualClock::settle();

    // The earlier cut left a notice with the same title and count, so this makes sure that the
    // second unplug took place before the last notice is read.
    ASSERT_FALSE(discovery->registryID(*phone)) << "pulled out again";
    const RecordingNoticePresenter::Record &last = notices->notices().back();
    EXPECT_EQ(last.title, "Pixel_7 stopped sharing its files");
    EXPECT_EQ(last.message,
              "Copying stopped with 3 files to go. It carries on by itself when the phone is back: if it's "
              "still plugged in, unlock it and choose File transfer in its USB notification.");
}

TEST_F(ArrivalTest, WithResumingOffAPhoneBackLeavesItsCutOffTransfersAndNotice) {
    defaults->set("resumeTransfers", false);
    const Phone phone = makePhone("PIXEL");
    queueDownloads(plugIn(phone), 2);
    unplug(phone);
    // The return alone must neither queue the copies nor close the notice, which still offers the
    // way to retry them.
    plugIn(phone);
    EXPECT_EQ(notices->openTitles(), QStringList{"Pixel_7 stopped sharing its files"});
    for (const std::shared_ptr<TransferItem> &item : model->transfers().items())
        EXPECT_EQ(item->state(), TransferItem::State::failed("Phone disconnected"));
}

TEST_F(ArrivalTest, ShowTransfersOpensTheMainWindowsTransfersPanel) {
    defaults->set("resumeTransfers", false);
    const Phone phone = makePhone("PIXEL");
    queueDownloads(plugIn(phone), 1);
    unplug(phone);
    const int requests = model->mainWindowRequests();

    // Buttons are numbered from zero in the order of the notice: 0 is OK, 1 is Show Transfers.
    notices->answer("Pixel_7 stopped sharing its files", 1);

    EXPECT_TRUE(model->state(WindowRole::mainWindow()).showTransfers());
    EXPECT_EQ(model->mainWindowRequests(), requests + 1);
}

TEST_F(ArrivalTest, ShowTransfersOfAPhoneWithItsOwnWindowOpensThatWindowsPanel) {
    defaults->set("resumeTransfers", false);
    plugIn(makePhone("OTHER"));
    const Phone phone = makePhone("PIXEL");
    model->moveToNewWindow(plugIn(phone));
    queueDownloads(*model->devices(WindowRole::phone("PIXEL")).front(), 1);
    unplug(phone);
    // Emptied so that PIXEL can only be in the list afterwards because of the answer, not from the
    // window's first opening.
    model->setWindowsToOpen({});
    const int requests = model->mainWindowRequests();

    notices->answer("Pixel_7 stopped sharing its files", 1);

    EXPECT_TRUE(model->state(WindowRole::phone("PIXEL")).showTransfers());
    EXPECT_EQ(model->windowsToOpen(), std::vector<QString>{"PIXEL"}) << "its window comes to the front";
    EXPECT_FALSE(model->state(WindowRole::mainWindow()).showTransfers());
    EXPECT_EQ(model->mainWindowRequests(), requests);
}

TEST_F(ArrivalTest, NoNoticeWhenNothingWasCutOffOrACopyRunOfThePhoneReportsIt) {
    defaults->set("resumeTransfers", false);
    const Phone phone = makePhone("PIXEL");
    plugIn(phone);
    unplug(phone);
    EXPECT_TRUE(notices->notices().empty()) << "nothing on its way";

    ConnectedDevice &back = plugIn(phone);
    const std::shared_ptr<CopyReports::CopyRun> run = model->copyReports().openRun({}, back).run;
    PlannedCopy copy{"Internal shared storage/a.jpg", 1000,
                     [&](TransferManager &) { return queueDownload(back, "a.jpg"); }};
    // Makes sure that one copy was really queued; otherwise the silence after the unplug would
    // prove nothing about the run taking over the report.
    ASSERT_EQ(model->copyReports().add({copy}, *run, std::nullopt), 1);
    unplug(phone);
    EXPECT_TRUE(notices->notices().empty()) << "the run's report tells";
}

} // namespace
