/*
 * Drives the QuickLook controller and its copy routine against a simulated phone, with a recording
 * panel in place of a real one. A selection goes into toggle or spacePressed, the controller opens
 * the panel, and the panel asks back for an item, which starts with a placeholder and gets its
 * real file once the fetch ends. Tests hold or refuse the phone's reads to look at the states in
 * between, and must set such a fault before the call that starts the fetch. The second fixture
 * calls the copy directly, to check the destination, the temporary and the reported error.
 */
#include "app/browser/PreviewPanel.h"
#include "app/browser/QuickLook.h"
#include "app/browser/tests/BrowserFixture.h"
#include "app/browser/tests/PngOf.h"
#include "app/platform/Awaited.h"
#include "app/platform/Caught.h"
#include "app/platform/Folders.h"

#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/runtime/MTPError.h"
#include "testsupport/phone/GeneratedContent.h"

#include <gmock/gmock.h>

#include <fstream>

using namespace corvane;
using namespace corvane::test;
using mtpkit::MTPObject;
using mtpkit::MTPOp::getObject;
using mtpkit::MTPOp::getPartialObject;
using mtpkit::MTPOp::getPartialObject64;
namespace fs = std::filesystem;

namespace {

// Shows what the controller gives it and records what it is asked to do.
class RecordingPanel final : public PreviewPanel {
public:
    explicit RecordingPanel(QuickLook &controller) : controller(controller) {}

    bool hasHostWindow() const override { return hostWindow; }
    bool isVisible() const override { return visible; }
    // Counts each call, but hands over control only on the change from hidden to visible, so a
    // second open does not begin control twice. The flag is set first so that the controller
    // already sees a visible panel during the callback.
    void open() override {
        ++opened;
        if (!visible) {
            visible = true;
            controller.beginPreviewPanelControl();
        }
    }
    // Clears the flag before the callback, so a close made from inside it does nothing. Closing a
    // hidden panel does nothing either, which lets TearDown call this after any test.
    void close() override {
        if (visible) {
            visible = false;
            controller.endPreviewPanelControl();
        }
    }
    // Asks the controller for the current item again. Tests use this to show a file a second time,
    // either from its copy or after a failed fetch.
    void reloadData() override {
        ++reloads;
        shown = controller.previewItemAt(index);
    }
    void refreshCurrentItem() override { ++refreshes; }
    const PreviewItem *currentItem() const override { return shown.get(); }
    // Stepping to another item asks for it at once, without counting as a reload.
    void setCurrentIndex(int to) override {
        index = to;
        shown = controller.previewItemAt(index);
    }

    QuickLook &controller;
    bool hostWindow = true;
    bool visible = false;
    int opened = 0;
    int reloads = 0;
    int refreshes = 0;
    int index = 0;
    // Shared with the controller, which changes the url and title of this same object when a fetch
    // ends. Tests therefore see the new values without asking for the item again.
    std::shared_ptr<PreviewItem> shown;
};

// A/notes.txt, a.jpg, b.jpg and a folder, listed.
class QuickLookTest : public BrowserTest {
protected:
    // Puts the files on the phone before the listing is loaded, so their handles can be looked up
    // in it. The pictures are requested and finished here too, before a test sets its faults or
    // starts counting reads.
    void SetUp() override {
        notes = phone.addFile(internal, MTPRootHandle, "notes.txt", "some notes");
        photoA = phone.addFile(internal, MTPRootHandle, "a.jpg", "first photo");
        photoB = phone.addFile(internal, MTPRootHandle, "b.jpg", "second photo");
        music = phone.addFolder(internal, MTPRootHandle, "Music");
        for (const std::uint32_t photo : {photoA, photoB})
            phone.setThumbnail(photo, pngOf({2, 2}));
        BrowserTest::SetUp();
        load();
        // The placeholders show the objects' pictures.
        for (const std::uint32_t handle : {notes, photoA, photoB})
            finish(browser->thumbnail(listed(handle)));
        controller.setPanel(&panel);
        // The source reads the member at each call, so a test changes the browser that the space
        // key finds by assigning it. Null means that no browser is selected.
        controller.install([this] { return selected; });
    }

    // Ends the preview first, while the browser and the device it works on have not yet been torn
    // down by the base fixture.
    void TearDown() override {
        panel.close();
        BrowserTest::TearDown();
    }

    // One folder per object, named after the device's serial number and the handle: handle 7 gives
    // Preview/SIM0123456789-7. Two files of the same name therefore do not meet in the cache.
    fs::path objectFolder(std::uint32_t handle) const {
        return Folders::caches() / "Preview" / ("SIM0123456789-" + std::to_string(handle));
    }

    void select(std::initializer_list<std::uint32_t> handles) { browser->setSelection(handles); }

    // Adds up the three commands that can carry a file's content, so a test need not know which
    // one was chosen.
    int reads() const {
        return commandsOf(getPartialObject) + commandsOf(getPartialObject64) + commandsOf(getObject);
    }

    std::uint32_t notes = 0, photoA = 0, photoB = 0, music = 0;
    QuickLook controller;
    // Must stay below the controller: members are built in the order of declaration and destroyed
    // in reverse, and the panel holds a reference to it.
    RecordingPanel panel{controller};
    BrowserModel *selected = nullptr;
};

} // namespace

TEST_F(QuickLookTest, OnlyFilesArePreviewedAndOnlyFromAWindow) {
    select({music});
    EXPECT_FALSE(controller.toggle(*browser));
    EXPECT_EQ(panel.opened, 0);

    // The folder is dropped from a mixed selection, which leaves one item. The first toggle still
    // returns false, because the panel has no window to belong to.
    select({music, photoA});
    panel.hostWindow = false;
    EXPECT_FALSE(controller.toggle(*browser));

    panel.hostWindow = true;
    EXPECT_TRUE(controller.toggle(*browser));
    EXPECT_TRUE(panel.visible);
    ASSERT_EQ(controller.items().size(), 1u);
    EXPECT_EQ(controller.items().front()->object.handle, photoA);
    EXPECT_EQ(controller.items().front()->title, "a.jpg");

    EXPECT_TRUE(controller.toggle(*browser)) << "toggling again closes";
    EXPECT_FALSE(panel.visible);
}

TEST_F(QuickLookTest, SpacePreviewsTheSelectedBrowserAndClosesThePanelAgain) {
    select({photoA});
    EXPECT_FALSE(controller.spacePressed()) << "no browser selected: the key is passed on";
    selected = browser.get();
    EXPECT_TRUE(controller.spacePressed());
    EXPECT_TRUE(panel.visible);
    EXPECT_TRUE(controller.spacePressed());
    EXPECT_FALSE(panel.visible);
}

TEST_F(QuickLookTest, AFileIsFetchedOnceShownWithAPlaceholderUntilItArrives) {
    select({photoA});
    // Set before toggling, since opening the panel already starts the fetch and an unheld read
    // could finish before the placeholder is looked at.
    phone.faults().hold(getPartialObject64);
    ASSERT_TRUE(controller.toggle(*browser));
    const fs::path folder = objectFolder(photoA);
    ASSERT_TRUE(panel.shown);
    EXPECT_EQ(panel.shown->url, folder / ".placeholder.png");
    EXPECT_TRUE(fs::is_regular_file(folder / ".placeholder.png"));
    EXPECT_EQ(controller.copyingHandle(), photoA);
    // Waits until the read has reached the phone, so that letting go releases a command that is
    // really under way.
    ASSERT_TRUE(phone.faults().waitUntilHeld());
    phone.faults().letGo();
    ManualClock::settle();
    // The item already on show now points at the copy. One refresh of the current item is enough
    // to display it.
    EXPECT_EQ(panel.shown->url, folder / "a.jpg");
    EXPECT_EQ(panel.shown->title, "a.jpg");
    EXPECT_EQ(panel.refreshes, 1);
    EXPECT_FALSE(controller.copyingHandle());
    std::ifstream copy(folder / "a.jpg");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "first photo");

    const int before = reads();
    panel.reloadData();
    ManualClock::settle();
    EXPECT_EQ(reads(), before) << "the copy in the cache is shown without asking the phone";
}

TEST_F(QuickLookTest, SteppingToAnotherFileCancelsTheFetchAndRemovesItsTemporary) {
    select({photoA, photoB});
    phone.faults().hold(getPartialObject64);
    ASSERT_TRUE(controller.toggle(*browser));
    ASSERT_TRUE(phone.faults().waitUntilHeld());
    // Keeps the first item reachable, because stepping replaces what the panel shows.
    const std::shared_ptr<PreviewItem> first = panel.shown;
    // The read for the first photo is still held here, so the switch happens in the middle of a
    // fetch.
    panel.setCurrentIndex(1);
    EXPECT_EQ(controller.copyingHandle(), photoB);
    phone.faults().letGo();
    ManualClock::settle();
    // The released read answers a fetch that was given up. It must not complete the first item,
    // mark it as failed or leave a partial file behind.
    EXPECT_EQ(first->url, objectFolder(photoA) / ".placeholder.png");
    EXPECT_EQ(first->title, "a.jpg");
    EXPECT_FALSE(fs::exists(objectFolder(photoA) / ".a.jpg.part"));
    EXPECT_FALSE(fs::exists(objectFolder(photoA) / "a.jpg"));
    EXPECT_EQ(panel.shown->url, objectFolder(photoB) / "b.jpg");

    panel.setCurrentIndex(0);
    ManualClock::settle();
    EXPECT_EQ(first->url, objectFolder(photoA) / "a.jpg") << "shown again, fetched again";
}

TEST_F(QuickLookTest, FilesUpTo200MebibytesAreFetched) {
    // The limit is inclusive: 200 x 1,024 x 1,024 = 209,715,200 bytes is fetched, and the second
    // file is one byte over.
    const std::uint32_t largest = phone.addFile(internal, MTPRootHandle, "largest.mp4",
                                                std::make_shared<mtpkit::sim::GeneratedContent>(209'715'200));
    const std::uint32_t larger = phone.addFile(internal, MTPRootHandle, "larger.mp4",
                                               std::make_shared<mtpkit::sim::GeneratedContent>(209'715'201));
    load();
    const int before = commandsOf(getPartialObject64);
    phone.faults().hold(getPartialObject64);
    // Passes the files explicitly instead of using the selection. The larger one comes first, so
    // the refusal is checked before any read is held.
    ASSERT_TRUE(controller.toggle(*browser, std::vector{listed(larger), listed(largest)}));
    EXPECT_EQ(panel.shown->object.handle, larger);
    // The title counts in decimal megabytes, although the limit is binary: 209,715,201 / 1,000,000
    // gives 209.7.
    EXPECT_EQ(panel.shown->title, "larger.mp4 — 209.7 MB, too large to preview. Download it to see it.");
    EXPECT_FALSE(controller.copyingHandle());

    panel.setCurrentIndex(1);
    EXPECT_EQ(controller.copyingHandle(), largest);
    ASSERT_TRUE(phone.faults().waitUntilHeld());
    // Closes while the first read is held. That read has already been sent and is counted, hence
    // one command more than before and no second one.
    panel.close();
    phone.faults().letGo();
    ManualClock::settle();
    EXPECT_EQ(commandsOf(getPartialObject64), before + 1) << "closing stopped the fetch after its first read";
}

TEST_F(QuickLookTest, AFailedFetchSaysSoAndIsTriedAgain) {
    select({notes});
    // Refuses a read of the first attempt. The fault is used up by the time the item is asked for
    // again.
    phone.faults().answer(getPartialObject64, 0x2002);
    ASSERT_TRUE(controller.toggle(*browser));
    ManualClock::settle();
    EXPECT_EQ(panel.shown->title, "notes.txt — couldn't load the preview");
    EXPECT_EQ(panel.shown->url, objectFolder(notes) / ".placeholder.png");
    EXPECT_FALSE(fs::exists(objectFolder(notes) / ".notes.txt.part"));

    // A failure is not remembered: showing the item again starts a new fetch, which restores the
    // plain title.
    panel.reloadData();
    ManualClock::settle();
    EXPECT_EQ(panel.shown->title, "notes.txt");
    EXPECT_EQ(panel.shown->url, objectFolder(notes) / "notes.txt");
}

TEST_F(QuickLookTest, ClosingCancelsTheFetchEmptiesTheItemsAndRemovesTheCache) {
    select({photoA});
    phone.faults().hold(getPartialObject64);
    ASSERT_TRUE(controller.toggle(*browser));
    ASSERT_TRUE(phone.faults().waitUntilHeld());
    // Makes sure the folder was there, so that its absence after closing is the work of the close.
    ASSERT_TRUE(fs::exists(Folders::caches() / "Preview"));
    panel.close();
    EXPECT_FALSE(controller.isControlling());
    EXPECT_TRUE(controller.items().empty());
    EXPECT_FALSE(controller.copyingHandle());
    EXPECT_FALSE(fs::exists(Folders::caches() / "Preview"));
    // The late answer must not bring back the file or its folder after the cache was removed.
    phone.faults().letGo();
    ManualClock::settle();
    EXPECT_FALSE(fs::exists(objectFolder(photoA) / "a.jpg"));
}

TEST_F(QuickLookTest, ThePanelFollowsTheSelection) {
    select({photoA, photoB});
    ASSERT_TRUE(controller.toggle(*browser));
    ManualClock::settle();
    // A copy of the pointers, so the comparison below is by identity: equal means that the very
    // same items were kept, not rebuilt ones for the same files.
    const std::vector<std::shared_ptr<PreviewItem>> before = controller.items();
    const int reloads = panel.reloads;

    browser->setSelection({photoB, photoA});
    controller.selectionChanged(*browser);
    EXPECT_EQ(controller.items(), before) << "the same files in the listing's order: nothing to do";

    // Moves off the first item, so that the return to index 0 after the selection shrinks can be
    // seen.
    panel.setCurrentIndex(1);
    select({photoB});
    controller.selectionChanged(*browser);
    ASSERT_EQ(controller.items().size(), 1u);
    EXPECT_EQ(controller.items().front()->object.handle, photoB);
    EXPECT_EQ(panel.reloads, reloads + 1);
    EXPECT_EQ(panel.index, 0);

    // A second model on the same device and storage, with nothing selected in it. Following it
    // would leave no file to show.
    BrowserModel other(*device, device->storages().front(), transfers);
    controller.selectionChanged(other);
    EXPECT_EQ(controller.items().size(), 1u) << "another browser's selection is not followed";

    select({music});
    controller.selectionChanged(*browser);
    EXPECT_FALSE(panel.visible) << "no file left to show";
}

TEST_F(QuickLookTest, InstallingEmptiesTheCacheAndKeepsTheFirstBrowserSourceUntilUninstalled) {
    // Plants a file exactly where a finished copy of a.jpg would be, as if left from an earlier
    // run.
    fs::create_directories(objectFolder(photoA));
    std::ofstream(objectFolder(photoA) / "a.jpg") << "stale";
    BrowserModel *other = nullptr;
    // This source yields null. If it replaced the first one, the space key below would find no
    // browser and return false.
    controller.install([&] { return other; });
    EXPECT_FALSE(fs::exists(Folders::caches() / "Preview"));
    selected = browser.get();
    select({photoA});
    EXPECT_TRUE(controller.spacePressed()) << "the first source is kept";

    controller.uninstall();
    EXPECT_FALSE(panel.visible) << "the preview ends";
    EXPECT_EQ(controller.panel(), nullptr);
    // Uninstalling also let go of the panel, so it has to be set again before the next install.
    controller.setPanel(&panel);
    controller.install([&] { return other; });
    // The first source would still give a browser here, so false shows that the new one is in use.
    EXPECT_FALSE(controller.spacePressed()) << "the source given after uninstalling is kept";
}

namespace {

// Runs the copy without a controller or panel. The destination's folder is not created here, so
// tests that plant something in it make it first.
class QuickLookCopy : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        destination = QuickLook::folder() / "copies" / "file.txt";
    }

    // Copies and returns the error, if any.
    std::exception_ptr copy(const MTPObject &object) {
        std::exception_ptr failure;
        // The lambda captures nothing and takes all it needs as parameters, because a coroutine
        // keeps its parameters but not the captures of a temporary lambda. The reference to the
        // local error stays valid since the coroutine is finished before this method returns.
        finish([](MTPObject object, std::shared_ptr<mtpkit::MTPDevice> mtp, fs::path to,
                  std::exception_ptr &failure) -> QCoro::Task<> {
            failure = (co_await awaited(QuickLook::copy(object, mtp, to, {}))).error();
        }(object, device->mtp(), destination, failure));
        return failure;
    }

    MTPObject added(std::string_view text) {
        const std::uint32_t handle = phone.addFile(internal, MTPRootHandle, "file.txt", text);
        load();
        return listed(handle);
    }

    // The partial file sits beside the destination as a hidden file with .part added: file.txt
    // becomes .file.txt.part.
    fs::path temporary() const { return destination.parent_path() / ".file.txt.part"; }

    fs::path destination;
};

// A file that cannot be opened reads as an empty string, so a match with non-empty text also shows
// that the file exists.
std::string contentOf(const fs::path &path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

} // namespace

TEST_F(QuickLookCopy, NeverReplacesAFileAtTheDestination) {
    const MTPObject object = added("new");
    // Creates the folder and an older file first, so the copy finds its destination taken and has
    // to fail.
    fs::create_directories(destination.parent_path());
    std::ofstream(destination) << "old";
    EXPECT_TRUE(copy(object));
    EXPECT_EQ(contentOf(destination), "old");
    EXPECT_FALSE(fs::exists(temporary()));
}

TEST_F(QuickLookCopy, AnObjectListedWithoutASizeIsReadWholeAndTakenAsItComes) {
    MTPObject object = added("whatever arrives");
    // With a size of 0 there is no length to split into partial reads or to check against, so the
    // object is fetched with one whole read and its length accepted.
    object.size = 0;
    EXPECT_FALSE(copy(object));
    EXPECT_EQ(commandsOf(getObject), 1);
    EXPECT_EQ(commandsOf(getPartialObject64), 0);
    EXPECT_EQ(contentOf(destination), "whatever arrives");
}

TEST_F(QuickLookCopy, ACopyCutShortFailsAndLeavesNothing) {
    MTPObject object = added("ten bytes!");
    // The phone holds 10 bytes and the listing now claims 11, so the error carries both numbers,
    // received first.
    object.size = 11;
    const std::exception_ptr failure = copy(object);
    const auto *error = caught<mtpkit::MTPError>(failure);
    ASSERT_NE(error, nullptr) << "not an MTP error";
    EXPECT_EQ(*error, mtpkit::MTPError::incomplete(10, 11));
    EXPECT_FALSE(fs::exists(destination));
    EXPECT_FALSE(fs::exists(temporary()));
}

TEST_F(QuickLookCopy, ALinkInTheTemporarysPlaceIsNotWrittenThrough) {
    const MTPObject object = added("secret");
    fs::create_directories(destination.parent_path());
    const fs::path elsewhere = xdg.home() / "elsewhere";
    std::ofstream(elsewhere) << "mine";
    // Opening the temporary in the ordinary way would follow this link and overwrite the file it
    // points to. The copy has to fail instead.
    fs::create_symlink(elsewhere, temporary());
    EXPECT_TRUE(copy(object));
    EXPECT_EQ(contentOf(elsewhere), "mine");
}

TEST_F(QuickLookTest, AFileCutShortIsNeitherShownNorKept) {
    // The listing promised more than the phone then sends.
    MTPObject promised = listed(notes);
    // The text has 10 bytes, so the item promises 15. The fetch ends like a refused one:
    // placeholder, failure title and no files left.
    promised.size += 5;
    ASSERT_TRUE(controller.toggle(*browser, std::vector{promised}));
    ManualClock::settle();
    EXPECT_EQ(panel.shown->title, "notes.txt — couldn't load the preview");
    EXPECT_EQ(panel.shown->url, objectFolder(notes) / ".placeholder.png");
    EXPECT_FALSE(fs::exists(objectFolder(notes) / "notes.txt"));
    EXPECT_FALSE(fs::exists(objectFolder(notes) / ".notes.txt.part"));
}
