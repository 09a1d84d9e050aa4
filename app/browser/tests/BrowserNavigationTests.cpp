/*
 * Drives a browser model over a simulated phone and checks how it moves between folders: when it
 * lists, how the back and forward stacks change, and which of several overlapping answers is
 * applied. The fixture builds a small folder tree, and the tests compare what the model shows with
 * the handles kept from it. Calls on the model start work that ends later, so a test either
 * settles the clock to see the outcome or looks first to see the state in between. Overlap is made
 * by holding device commands and letting them go one at a time.
 */
#include "app/browser/tests/BrowserFixture.h"
#include "app/phones/Prefs.h"
#include "app/platform/Convert.h"

#include "MTPKit/codec/MTPResponseCode.h"
#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/MTPError.h"

#include <gmock/gmock.h>

#include <functional>

using namespace corvane;
using namespace corvane::test;
using ::testing::ElementsAre;
using Path = BrowserModel::Path;

namespace {

// Internal shared storage: DCIM/Camera/IMG_1.jpg, DCIM/IMG_2.jpg, Music/, notes.txt.
class BrowserNavigation : public BrowserTest {
protected:
    // The identity is passed on to the base so that a derived fixture can run on another kind of
    // phone with the same tree.
    explicit BrowserNavigation(mtpkit::sim::PhoneIdentity identity = {}) : BrowserTest(std::move(identity)) {}

    // The base set-up comes last, so whatever it prepares meets a phone that already has its
    // files.
    void SetUp() override {
        dcim = phone.addFolder(internal, MTPRootHandle, "DCIM");
        camera = phone.addFolder(internal, dcim, "Camera");
        phone.addFile(internal, camera, "IMG_1.jpg", "1");
        phone.addFile(internal, dcim, "IMG_2.jpg", "2");
        music = phone.addFolder(internal, MTPRootHandle, "Music");
        notes = phone.addFile(internal, MTPRootHandle, "notes.txt", "n");
        BrowserTest::SetUp();
    }

    // Opens a folder and waits for its listing. A test that needs the state before the answer
    // calls open() itself.
    void enter(std::uint32_t folder) {
        browser->open(listed(folder));
        ManualClock::settle();
    }

    std::uint32_t dcim = 0;
    std::uint32_t camera = 0;
    std::uint32_t music = 0;
    std::uint32_t notes = 0;
};

// This phone offers no property lists, so faults for its listings are set on getObjectHandles
// instead of getObjectPropList.
class BrowserNavigationByHandles : public BrowserNavigation {
protected:
    BrowserNavigationByHandles() : BrowserNavigation(withoutPropertyLists()) {}
};

} // namespace

TEST_F(BrowserNavigation, StartsAtTheRootWithoutListingAnything) {
    EXPECT_TRUE(browser->path().empty());
    EXPECT_TRUE(browser->items().empty());
    EXPECT_FALSE(browser->isLoading());
    EXPECT_EQ(listingsOf(MTPRootHandle), 0);
    EXPECT_EQ(browser->currentTitle(), "Internal shared storage");
    EXPECT_EQ(browser->phoneFolder(), "Internal shared storage");

    browser->loadIfNeeded();
    EXPECT_TRUE(browser->isLoading());
    ManualClock::settle();
    EXPECT_THAT(handlesOf(browser->items()), ElementsAre(dcim, music, notes));
    EXPECT_EQ(browser->listings().at(MTPRootHandle), browser->items());
    EXPECT_FALSE(browser->isLoading());
    // The root is already listed, so this second call sends nothing and the count stays at 1.
    browser->loadIfNeeded();
    ManualClock::settle();
    EXPECT_EQ(listingsOf(MTPRootHandle), 1);
}

TEST_F(BrowserNavigation, History) {
    load();
    struct Step {
        const char *what;
        std::function<void()> act;
        Path path;
        BrowserModel::History back;
        BrowserModel::History forward;
    };
    // The root is the empty path, and go(n) keeps the first n entries: go(0) ends here, go(1) in
    // DCIM.
    const Path root;
    const Path inDcim = {at(dcim)};
    const Path inCamera = {at(dcim), at(camera)};
    // Each step starts from the state the one before left, so the order matters. The last entry of
    // a stack is the next to be taken: two steps back from DCIM leave {inDcim, inCamera} ahead,
    // and forward then returns to Camera. Moving to a different folder by any other way puts the
    // path just left on the back stack and empties the forward stack, while a step that leads
    // nowhere changes neither.
    const Step steps[] = {
        {"open DCIM", [&] { enter(dcim); }, inDcim, {root}, {}},
        {"open Camera", [&] { enter(camera); }, inCamera, {root, inDcim}, {}},
        {"to the same depth", [&] { browser->go(2); }, inCamera, {root, inDcim}, {}},
        {"up", [&] { browser->goUp(); }, inDcim, {root, inDcim, inCamera}, {}},
        {"back", [&] { browser->goBack(); }, inCamera, {root, inDcim}, {inDcim}},
        {"back", [&] { browser->goBack(); }, inDcim, {root}, {inDcim, inCamera}},
        {"forward", [&] { browser->goForward(); }, inCamera, {root, inDcim}, {inDcim}},
        {"to the root", [&] { browser->go(0); }, root, {root, inDcim, inCamera}, {}},
        {"up at the root", [&] { browser->goUp(); }, root, {root, inDcim, inCamera}, {}},
        {"forward with nothing ahead", [&] { browser->goForward(); }, root, {root, inDcim, inCamera}, {}},
        {"back", [&] { browser->goBack(); }, inCamera, {root, inDcim}, {root}},
        {"a new folder after back", [&] { browser->go(1); }, inDcim, {root, inDcim, inCamera}, {}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        ManualClock::settle();
        EXPECT_EQ(browser->path(), step.path);
        EXPECT_EQ(browser->backStack(), step.back);
        EXPECT_EQ(browser->forwardStack(), step.forward);
        // Whatever is shown has been listed.
        const std::uint32_t shown = step.path.empty() ? MTPRootHandle : step.path.back().handle;
        EXPECT_EQ(handlesOf(browser->items()), onPhone(shown));
    }
    EXPECT_EQ(browser->currentTitle(), "DCIM");
    EXPECT_EQ(browser->phoneFolder(), "Internal shared storage/DCIM");
    // Three paths lie behind, so the third call reaches the root and the fourth already finds
    // nothing to go back to. No call waits for the listing of the one before.
    browser->goBack();
    browser->goBack();
    browser->goBack();
    browser->goBack();
    ManualClock::settle();
    EXPECT_TRUE(browser->backStack().empty());
    browser->goBack();
    EXPECT_TRUE(browser->path().empty());
}

TEST_F(BrowserNavigation, GoingToTheShownFolderListsNothing) {
    load();
    enter(dcim);
    const int listings = listingsOf(dcim);
    // The path has one entry, so 1 is the depth already shown and 5 lies beyond its end. Neither
    // may list again or add to the history, which holds just the root.
    browser->go(1);
    browser->go(5);
    ManualClock::settle();
    EXPECT_EQ(listingsOf(dcim), listings);
    EXPECT_EQ(browser->backStack().size(), 1u);
}

TEST_F(BrowserNavigation, AChangeOfFolderEmptiesItemsAndSelectionAtOnce) {
    load();
    browser->setSelection({notes, dcim});
    browser->open(listed(dcim));
    // Checked before the clock settles: if the old items stayed until the answer came, they would
    // belong to a folder the path no longer names.
    EXPECT_TRUE(browser->items().empty());
    EXPECT_TRUE(browser->selection().empty());
    EXPECT_TRUE(browser->isLoading());
    ManualClock::settle();
    EXPECT_EQ(handlesOf(browser->items()), onPhone(dcim));
}

TEST_F(BrowserNavigation, AReloadKeepsTheListingShownAndOnlyTheSelectionThatIsStillThere) {
    load();
    browser->setSelection({notes, music});
    // Music is selected and then removed on the phone, so the reload has to drop it from the
    // selection while notes stays selected.
    phone.remove(music);
    browser->reload();
    EXPECT_THAT(handlesOf(browser->items()), ElementsAre(dcim, music, notes)) << "until the answer comes";
    ManualClock::settle();
    EXPECT_THAT(handlesOf(browser->items()), ElementsAre(dcim, notes));
    EXPECT_EQ(browser->selection(), BrowserModel::Selection{notes});
    EXPECT_EQ(browser->listings().at(MTPRootHandle), browser->items());
}

TEST_F(BrowserNavigation, OfTwoQuickReloadsOnlyTheSecondIsApplied) {
    load();
    int changes = 0;
    QObject::connect(browser.get(), &BrowserModel::itemsChanged, [&] { ++changes; });
    // The first answers of both listings are held.
    phone.faults().hold(mtpkit::MTPOp::getObjectPropList);
    phone.faults().hold(mtpkit::MTPOp::getObjectPropList);
    browser->reload();
    // The first command must be held before the file is added below, or its answer could already
    // contain the file and the two listings would look alike.
    ASSERT_TRUE(phone.faults().waitUntilHeld());
    // The first answer was made before this file came; the second lists it.
    const std::uint32_t added = phone.addFile(internal, MTPRootHandle, "new.txt", "x");
    browser->reload();
    phone.faults().letGo();
    ASSERT_TRUE(phone.faults().waitUntilHeld());
    // The first listing has ended, the second still runs: nothing changed.
    runUntil([] { return deviceCallsInFlight() == 2; }); // the second listing and its storage refresh
    EXPECT_TRUE(browser->isLoading());
    // The outdated listing must neither signal a change nor end the loading state. Only the second
    // one does, which takes the counter from 0 to 1.
    EXPECT_EQ(changes, 0);
    phone.faults().letGo();
    ManualClock::settle();
    EXPECT_THAT(handlesOf(browser->items()), ElementsAre(dcim, music, notes, added));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(browser->isLoading());
}

TEST_F(BrowserNavigation, AnAnswerForAFolderLeftBehindIsDropped) {
    load();
    phone.faults().hold(mtpkit::MTPOp::getObjectPropList);
    phone.faults().hold(mtpkit::MTPOp::getObjectPropList);
    browser->reload();
    ASSERT_TRUE(phone.faults().waitUntilHeld());
    // The held answer lists the root. Applied now, it would show DCIM, Music and notes.txt under
    // the path of Music.
    browser->open(listed(music));
    phone.faults().letGo();
    ASSERT_TRUE(phone.faults().waitUntilHeld());
    runUntil([] { return deviceCallsInFlight() == 2; });
    EXPECT_TRUE(browser->items().empty());
    EXPECT_TRUE(browser->isLoading()) << "Music is still being listed";
    phone.faults().letGo();
    ManualClock::settle();
    EXPECT_EQ(browser->path(), Path{at(music)});
    EXPECT_TRUE(browser->items().empty());
    EXPECT_FALSE(browser->isLoading());
    // Music has nothing in it, so empty items alone would not prove that it was listed; its entry
    // among the listings does.
    EXPECT_EQ(browser->listings().count(music), 1u);
}

TEST_F(BrowserNavigationByHandles, AFailureForAFolderLeftBehindIsDropped) {
    load();
    enter(dcim);
    // The error and the hold are set on the same operation, so the reload of DCIM is caught on its
    // way and fails only after the browser has gone back to the root. The root must then show its
    // own items and no message.
    phone.faults().answer(mtpkit::MTPOp::getObjectHandles, mtpkit::MTPResponseCode::generalError);
    phone.faults().hold(mtpkit::MTPOp::getObjectHandles);
    browser->reload();
    ASSERT_TRUE(phone.faults().waitUntilHeld());
    browser->goBack();
    phone.faults().letGo();
    ManualClock::settle();
    EXPECT_TRUE(browser->path().empty());
    EXPECT_THAT(handlesOf(browser->items()), ElementsAre(dcim, music, notes));
    EXPECT_EQ(browser->errorMessage(), std::nullopt);
    EXPECT_FALSE(browser->isLoading());
}

TEST_F(BrowserNavigation, AFailedListingKeepsTheItemsAndSaysWhy) {
    load();
    enter(dcim);
    // A copy, so the comparison below still has the old items if the model changes its own.
    const std::vector<mtpkit::MTPObject> before = browser->items();
    // With the folder gone from the phone, listing it again fails, while the browser still has it
    // as its path.
    phone.remove(dcim);
    browser->reload();
    ManualClock::settle();
    ASSERT_TRUE(browser->errorMessage());
    EXPECT_FALSE(browser->errorMessage()->isEmpty());
    EXPECT_EQ(browser->items(), before);
    EXPECT_FALSE(browser->isLoading());
    // The next reload clears the message as it starts.
    browser->reload();
    EXPECT_EQ(browser->errorMessage(), std::nullopt);
    ManualClock::settle();
}

TEST_F(BrowserNavigation, ACancelledListingSaysNothing) {
    load();
    // Throwing from the hook ends the listing as a cancellation rather than a failure: loading
    // stops and the items stay, as after an error, but no message is set.
    phone.onCommand([](const mtpkit::sim::ReceivedCommand &command) {
        if (command.operation == mtpkit::MTPOp::getObjectPropList)
            throw mtpkit::CancellationError();
    });
    browser->reload();
    ManualClock::settle();
    phone.onCommand({});
    EXPECT_EQ(browser->errorMessage(), std::nullopt);
    EXPECT_FALSE(browser->isLoading());
    EXPECT_THAT(handlesOf(browser->items()), ElementsAre(dcim, music, notes));
}
