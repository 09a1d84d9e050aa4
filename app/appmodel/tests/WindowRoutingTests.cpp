/*
 * Checks which window shows which phone: the main window, or a window of the phone's own. The
 * tests plug simulated phones in and out, move them between windows through the app model, and
 * then read each window's selection, the windows asked to open and the transfers panel. Phones are
 * named by their serial throughout, so a window can outlive its phone or be there before it. Time
 * passes only as a test advances the fixture's clock, so the wait of a restored window is checked
 * without waiting.
 */
#include "AppModelFixture.h"

#include "app/phones/Prefs.h"

#include "MTPKit/codec/MTPRootHandle.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Starts the model with a visible window before each test. The two pointers stay null until
// plugInTwo or a test sets them, so a test that uses them must plug the phones in first.
class RoutingTest : public AppModelTest {
protected:
    void SetUp() override {
        start();
        model->setHasVisibleWindow(true);
    }
    // Two ready phones; the main window shows the first.
    void plugInTwo() {
        // The order matters: the main window takes the first phone that is ready and keeps it when
        // the second comes. Tests that move FIRST away count on it being the one shown.
        first = &plugIn(makePhone("FIRST"));
        second = &plugIn(makePhone("SECOND"));
        ASSERT_EQ(mainSelection(), internalOf(*first));
    }

    ConnectedDevice *first = nullptr;
    ConnectedDevice *second = nullptr;
};

// Refusing the move is the model's own work, not just the answer of canMoveToNewWindow: the call
// is made all the same and must change nothing.
TEST_F(RoutingTest, TheOnlyPhoneCannotLeaveTheMainWindowEmpty) {
    ConnectedDevice &only = plugIn(makePhone("ONLY"));
    EXPECT_FALSE(model->canMoveToNewWindow(only));
    model->moveToNewWindow(only);
    EXPECT_TRUE(model->phoneWindows().empty());
    EXPECT_EQ(mainSelection(), internalOf(only));
}

TEST_F(RoutingTest, MovingTheShownPhoneCarriesItsStorageAndGivesTheMainWindowTheOther) {
    plugInTwo();
    ASSERT_TRUE(model->canMoveToNewWindow(*first));

    model->moveToNewWindow(*first);

    // Three records change together: the phone gets a window, that window takes over the storage
    // that was shown, and the main window turns to the phone left to it.
    EXPECT_EQ(model->phoneWindows(), std::set<QString>{"FIRST"});
    EXPECT_EQ(windowSelection(*first), internalOf(*first));
    EXPECT_EQ(mainSelection(), internalOf(*second));
    EXPECT_EQ(model->windowsToOpen(), std::vector<QString>{"FIRST"});
    // The model's full list keeps the order of plugging in, so index 0 is FIRST and index 1 is
    // SECOND. Each window's list is a part of that one.
    EXPECT_EQ(model->devices(WindowRole::mainWindow()), std::vector<AppModel::Device>{model->devices()[1]});
    EXPECT_EQ(model->devices(WindowRole::phone("FIRST")), std::vector<AppModel::Device>{model->devices()[0]});
    EXPECT_FALSE(model->canMoveToNewWindow(*first));
    EXPECT_FALSE(model->canMoveToNewWindow(*second)) << "it is the last one in the main window";

    // Asked again, the window is only brought up.
    model->setWindowsToOpen({});
    // The earlier request is cleared above, so the one found now comes from this second call. The
    // log still holds a single move, which shows that no second one was made.
    model->moveToNewWindow(*first);
    EXPECT_EQ(model->windowsToOpen(), std::vector<QString>{"FIRST"});
    EXPECT_EQ(logLines().count("Phone moved to its own window"), 1);
}

TEST_F(RoutingTest, MovingAPhoneBackPutsItsStorageIntoTheMainWindow) {
    // A window closed by hand hands its phone back without asking for the main window.
    for (const bool closedByHand : {false, true}) {
        SCOPED_TRACE(closedByHand ? "closed by hand" : "moved back");
        // Both rounds run in one test on the same model, so the phones are plugged in once and the
        // second round moves FIRST out again.
        if (!first)
            plugInTwo();
        model->moveToNewWindow(*first);
        model->setActiveRole(WindowRole::phone("FIRST"));
        // Counted anew in each round, because the round before may have raised it. Moving back
        // adds one request, closing by hand adds none.
        const int requests = model->mainWindowRequests();

        if (closedByHand)
            model->handBackToMainWindow("FIRST");
        else
            model->moveToMainWindow("FIRST");

        EXPECT_TRUE(model->phoneWindows().empty());
        EXPECT_EQ(model->activeRole(), WindowRole::mainWindow());
        EXPECT_EQ(mainSelection(), internalOf(*first));
        EXPECT_EQ(model->mainWindowRequests(), requests + (closedByHand ? 0 : 1));
    }
}

TEST_F(RoutingTest, MovingBackTheWindowOfAnUnpluggedPhoneLeavesTheMainSelectionAlone) {
    const Phone phone = makePhone("FIRST");
    first = &plugIn(phone);
    second = &plugIn(makePhone("SECOND"));
    model->moveToNewWindow(*first);
    // With its phone gone the window stays, holding no storage that could be handed to the main
    // window.
    unplug(phone);
    ASSERT_EQ(mainSelection(), internalOf(*second));
    EXPECT_EQ(model->phoneWindowName("FIRST"), "Pixel_7") << "the window keeps its title";

    model->moveToMainWindow("FIRST");
    EXPECT_EQ(mainSelection(), internalOf(*second));

    // An empty main window still gets a ready phone's storage.
    model->setSelection(std::nullopt);
    // Fills the selection only because it was cleared just before. SECOND is the one phone still
    // attached, so its storage is the one to expect.
    model->selectFirstStorageIfNeeded();
    EXPECT_EQ(mainSelection(), internalOf(*second));
}

TEST_F(RoutingTest, ARestoredWindowWithoutItsPhoneFoldsBackAfterEightSeconds) {
    plugIn(makePhone("OTHER"));
    model->phoneWindowAppeared("ABSENT");
    EXPECT_EQ(model->phoneWindows(), std::set<QString>{"ABSENT"});

    // Stops a tenth of a second before the wait is over, where the window must still be there, and
    // then steps onto the end of it, where it must be gone.
    clock->advance(AppModel::restoredWindowWait - mtpkit::Seconds(0.1));
    EXPECT_EQ(model->phoneWindows(), std::set<QString>{"ABSENT"});
    clock->advance(mtpkit::Seconds(0.1));
    EXPECT_TRUE(model->phoneWindows().empty());
}

TEST_F(RoutingTest, ARestoredWindowWhosePhoneArrivedStaysWhileAnotherPhoneIsInTheMainWindow) {
    plugIn(makePhone("OTHER"));
    model->phoneWindowAppeared("MINE");
    // The window was there before its phone, so the storage goes straight into it and the main
    // window keeps OTHER.
    ConnectedDevice &mine = plugIn(makePhone("MINE"));
    EXPECT_EQ(windowSelection(mine), internalOf(mine));

    clock->advance(AppModel::restoredWindowWait);
    EXPECT_EQ(model->phoneWindows(), std::set<QString>{"MINE"});
}

TEST_F(RoutingTest, ARestoredWindowWhosePhoneWouldLeaveTheMainWindowEmptyFoldsBack) {
    ConnectedDevice &mine = plugIn(makePhone("MINE"));
    model->phoneWindowAppeared("MINE");
    EXPECT_EQ(windowSelection(mine), internalOf(mine));
    // The restored window takes its phone at once, even though that empties the main window.
    // Whether it may keep it is settled when the wait ends.
    EXPECT_EQ(mainSelection(), std::nullopt);

    clock->advance(AppModel::restoredWindowWait);
    EXPECT_TRUE(model->phoneWindows().empty());
    EXPECT_EQ(mainSelection(), internalOf(mine));
}

TEST_F(RoutingTest, ARememberedStorageThatIsGoneOrRenamedShowsTheFirstStorage) {
    defaults->set("rememberBrowserLocation", true);
    // Saved before the phone is plugged in, since the selection is made while it connects. No
    // storage of the phone is called Old card, so the folder after it counts for nothing.
    Prefs::setBrowserLocation({"Old card", "DCIM"}, "PIXEL");
    ConnectedDevice &pixel = plugIn(makePhone("PIXEL"));
    EXPECT_EQ(mainSelection(), internalOf(pixel));
}

TEST_F(RoutingTest, ARememberedLocationIsWalkedAsFarAsItsFoldersExist) {
    defaults->set("rememberBrowserLocation", true);
    const Phone phone = makePhone("PIXEL");
    const std::uint32_t dcim =
        phone->addFolder(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle, "DCIM");
    // The first name is the storage and the rest are folders. DCIM was added to the phone and Gone
    // was not, so the walk ends with the path holding DCIM alone.
    Prefs::setBrowserLocation({"Internal shared storage", "DCIM", "Gone"}, "PIXEL");
    ConnectedDevice &pixel = plugIn(phone);

    ASSERT_EQ(mainSelection(), internalOf(pixel));
    BrowserModel *browser = model->selectedBrowser();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->path(), (BrowserModel::Path{{dcim, "DCIM"}}));
}

TEST_F(RoutingTest, TheTitleOfAWindowWhosePhoneNeverCameIsItsNicknameOrThePhone) {
    EXPECT_EQ(model->phoneWindowName("NEVER"), "The phone");
    Prefs::setNickname(QString("Ann’s phone"), "NEVER");
    EXPECT_EQ(model->phoneWindowName("NEVER"), "Ann’s phone");
}

TEST_F(RoutingTest, TheSelectedBrowserIsNoneWithoutASelectionOrOnceItsPhoneHasGone) {
    EXPECT_EQ(model->selectedBrowser(), nullptr);
    const Phone phone = makePhone("PIXEL");
    ConnectedDevice &pixel = plugIn(phone);
    const StorageRef shown = internalOf(pixel);
    ASSERT_NE(model->selectedBrowser(), nullptr);

    unplug(phone);
    EXPECT_EQ(model->browser(shown), nullptr);
    // Puts back a selection that names a storage of the unplugged phone. The model must answer
    // with no browser rather than one left from before.
    model->setSelection(shown);
    EXPECT_EQ(model->selectedBrowser(), nullptr);
}

// A copy's notice about a phone the main window does not show: Show Transfers shows that
// phone's transfers, in the phone's own window when it has one.
TEST_F(RoutingTest, ShowTransfersOfANoticeShowsItsPhone) {
    plugInTwo();
    // The main window shows FIRST at this point, so the call has to change the selection as well
    // as open the panel.
    model->showTransfers("SECOND");
    EXPECT_EQ(mainSelection(), internalOf(*second));
    EXPECT_TRUE(model->state(WindowRole::mainWindow()).showTransfers());

    model->moveToNewWindow(*first);
    model->setWindowsToOpen({});
    model->showTransfers("FIRST");
    EXPECT_TRUE(model->state(WindowRole::phone("FIRST")).showTransfers());
    EXPECT_EQ(model->windowsToOpen(), std::vector<QString>{"FIRST"}) << "its window comes to the front";
    EXPECT_EQ(mainSelection(), internalOf(*second));
}

TEST_F(RoutingTest, TheSelectionAndTransfersPanelFollowTheirWindows) {
    plugInTwo();
    model->moveToNewWindow(*first);
    // The panel and the selected browser go by the active window, while the selection belongs to
    // the main window whichever is active. With FIRST's window active, clearing the selection
    // leaves that window's storage and browser in place.
    model->setActiveRole(WindowRole::phone("FIRST"));

    model->setShowTransfers(true);
    model->setSelection(std::nullopt);

    EXPECT_TRUE(model->state(WindowRole::phone("FIRST")).showTransfers());
    EXPECT_FALSE(model->state(WindowRole::mainWindow()).showTransfers());
    EXPECT_EQ(mainSelection(), std::nullopt) << "the selection is always the main window's";
    EXPECT_EQ(windowSelection(*first), internalOf(*first));
    EXPECT_EQ(model->selectedBrowser(), model->browser(internalOf(*first)));
}

} // namespace
