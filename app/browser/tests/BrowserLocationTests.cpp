/*
 * Checks how the browser finds its way back to a folder by names, when it stores its location, and
 * how finished uploads bring the shown folder up to date. The fixture connects the phone but does
 * not list the root, so tests that need a listing call load() first. Restore tests compare the
 * path by handle with what the phone holds. Upload tests move the clock by hand and count the
 * listings the phone was asked for.
 */
#include "app/browser/tests/BrowserFixture.h"
#include "app/phones/Prefs.h"

#include "MTPKit/codec/MTPOp.h"

#include <gmock/gmock.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Path = BrowserModel::Path;

namespace {

// DCIM/Camera and DCIM/Twin, a file "Backup", a folder "Café" named in decomposed form,
// and "music" in lower case.
class BrowserLocation : public BrowserTest {
protected:
    // No load() here on purpose of the counts: RestoreStopsAtAFolderThatCannotBeListed expects a
    // single listing of the root, the one restore() makes.
    void SetUp() override {
        dcim = phone.addFolder(internal, MTPRootHandle, "DCIM");
        camera = phone.addFolder(internal, dcim, "Camera");
        phone.addFile(internal, MTPRootHandle, "Backup", "a file");
        firstTwin = phone.addFolder(internal, dcim, "Twin");
        // CC 81 is UTF-8 for the combining accent U+0301 after a plain “e”. The test asks with the
        // single character U+00E9, so the two match only once normalized.
        cafe = phone.addFolder(internal, MTPRootHandle, "Cafe\xCC\x81");
        music = phone.addFolder(internal, MTPRootHandle, "music");
        BrowserTest::SetUp();
    }

    std::uint32_t dcim = 0;
    std::uint32_t camera = 0;
    std::uint32_t firstTwin = 0;
    std::uint32_t cafe = 0;
    std::uint32_t music = 0;
};

} // namespace

TEST_F(BrowserLocation, RestoreGoesToTheDeepestFolderThatStillExists) {
    struct Case {
        const char *what;
        std::vector<QString> names;
        std::function<Path()> expected; // empty: nothing changes
    };
    // Restoring stops at the first name not found and doesn't look past it: with Screenshots gone
    // the path ends at DCIM, although Camera exists there.
    const Case cases[] = {
        {"both exist",
         {"DCIM", "Camera"},
         [&] {
             return Path{at(dcim), at(camera)};
         }},
        {"the second is gone", {"DCIM", "Screenshots", "Camera"}, [&] { return Path{at(dcim)}; }},
        {"a folder in another letter case", {"Music"}, nullptr},
        {"a file of that name is no folder", {"Backup"}, nullptr},
        {"a composed name finds the decomposed one",
         {QStringLiteral("Caf\u00E9")},
         [&] { return Path{at(cafe)}; }},
        {"nothing to restore", {}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier case may have left the browser in a folder, so each one starts from the root.
        browser->go(0);
        load();
        const Path before = browser->path();
        finish(browser->restore(c.names));
        EXPECT_EQ(browser->path(), c.expected ? c.expected() : before);
        // Cases that change nothing stay at the root, where the path is empty and has no back() to
        // ask.
        if (c.expected)
            EXPECT_EQ(handlesOf(browser->items()), onPhone(browser->path().back().handle));
    }
}

TEST_F(BrowserLocation, RestoreTakesTheFirstOfTwoFoldersWithTheWantedName) {
    // A phone keeps names apart in one folder, so the second "Twin" lives elsewhere and
    // the phone lists it in DCIM too, after the first.
    const std::uint32_t secondTwin = phone.addFolder(internal, camera, "Twin");
    phone.faults().listInside(dcim, secondTwin);
    finish(browser->restore({"DCIM", "Twin"}));
    // Both folders have the same name, so the handle in the location is what tells them apart.
    EXPECT_EQ(browser->path(), (Path{at(dcim), at(firstTwin)}));
}

TEST_F(BrowserLocation, RestoreLeavesTheHistoryAlone) {
    load();
    browser->open(browser->items().front());
    ManualClock::settle();
    ASSERT_EQ(browser->path(), Path{at(dcim)});
    finish(browser->restore({"music"}));
    EXPECT_EQ(browser->path(), Path{at(music)});
    // The single entry is the root, put there by open(). The restore added none, so DCIM can't be
    // reached by going back.
    EXPECT_EQ(browser->backStack(), BrowserModel::History{Path{}});
    browser->goBack();
    ManualClock::settle();
    EXPECT_TRUE(browser->path().empty()) << "back skips the folder shown before the restore";
}

TEST_F(BrowserLocation, RestoreStopsAtAFolderThatCannotBeListed) {
    // Both ways of listing a folder are refused, so falling back from property lists to handles
    // doesn't help either.
    phone.faults().answer(mtpkit::MTPOp::getObjectPropList, 0x2002, 100);
    phone.faults().answer(mtpkit::MTPOp::getObjectHandles, 0x2002, 100);
    finish(browser->restore({"DCIM"}));
    EXPECT_TRUE(browser->path().empty());
    EXPECT_EQ(listingsOf(MTPRootHandle), 1) << "no listing of the shown folder started";
}

TEST_F(BrowserLocation, TheLocationIsRememberedOnlyWhenAskedFor) {
    load();
    browser->open(browser->items().front());
    ManualClock::settle();
    // The setting is unset so far, and opening a folder has stored nothing.
    EXPECT_EQ(defaults->value("browserLocations"), std::nullopt);

    defaults->set("rememberBrowserLocation", true);
    browser->goUp();
    // The location is stored during the move itself, so it can be read before anything settles. At
    // the root it is the storage's name alone.
    EXPECT_EQ(Prefs::browserLocation(device->historyKey()), std::vector<QString>{"Internal shared storage"});
    browser->goBack();
    EXPECT_EQ(Prefs::browserLocation(device->historyKey()),
              (std::vector<QString>{"Internal shared storage", "DCIM"}));
    // A text is not the boolean true, so it counts as off: going up leaves the location stored
    // before, DCIM, in place.
    defaults->set("rememberBrowserLocation", "yes");
    browser->goUp();
    EXPECT_EQ(Prefs::browserLocation(device->historyKey()),
              (std::vector<QString>{"Internal shared storage", "DCIM"}));
    ManualClock::settle();
}

TEST_F(BrowserLocation, UploadsRefreshTheShownFolderOnce3SecondsAfterTheFirst) {
    load();
    const int before = listingsOf(MTPRootHandle);
    // Handle 0 means the root here, just as MTPRootHandle does.
    browser->uploadFinished(0);
    clock->advance(1s);
    browser->uploadFinished(MTPRootHandle);
    browser->uploadFinished(dcim); // not shown
    // 1 + 1.9 = 2.9 s after the first upload nothing has happened yet; 0.1 s later the reload
    // comes. The second upload, at 1 s, didn't restart the wait, or it would come at 4 s.
    clock->advance(1.9s);
    EXPECT_EQ(listingsOf(MTPRootHandle), before);
    clock->advance(0.1s);
    EXPECT_EQ(listingsOf(MTPRootHandle), before + 1);
    // An upload after that reload began schedules another.
    browser->uploadFinished(MTPRootHandle);
    clock->advance(3s);
    EXPECT_EQ(listingsOf(MTPRootHandle), before + 2);
    // No further upload came, so time alone must not bring another listing.
    clock->advance(10s);
    EXPECT_EQ(listingsOf(MTPRootHandle), before + 2);
}

TEST_F(BrowserLocation, UploadsThatSayWhatTheyMadeJoinTheShownFolderWithoutListingIt) {
    load();
    const int before = listingsOf(MTPRootHandle);
    const auto described = [&](std::uint32_t handle) {
        const std::shared_ptr<mtpkit::MTPDevice> mtp = device->mtp();
        // Asks for one object on the device's queue and waits for it. This is no folder listing,
        // so it leaves the count taken above unchanged.
        return mtp->queue().runSync([&] { return mtp->objectInfo(handle); });
    };
    // One new file, one that replaced "Backup", one into a folder not shown.
    const std::uint32_t photo = phone.addFile(internal, MTPRootHandle, "photo.jpg", "pixels");
    // The old file goes first, so the new “Backup” is a separate object and the old row has to
    // leave the listing.
    phone.remove(*phone.find(internal, "Backup"));
    const std::uint32_t backup = phone.addFile(internal, MTPRootHandle, "Backup", "newer");
    const std::uint32_t elsewhere = phone.addFile(internal, dcim, "other.jpg", "pixels");
    browser->setSelection({*phone.find(internal, "music")});

    browser->uploadFinished(MTPRootHandle, described(photo));
    browser->uploadFinished(0, described(backup));
    browser->uploadFinished(dcim, described(elsewhere));
    // As long as the delay of a reload, so one that was scheduled would have been counted.
    clock->advance(3s);

    EXPECT_EQ(listingsOf(MTPRootHandle), before) << "the folder was not read again";
    std::vector<std::uint32_t> shown;
    for (const mtpkit::MTPObject &object : browser->items())
        shown.push_back(object.handle);
    std::vector<std::uint32_t> there = onPhone(MTPRootHandle);
    // Sorted because the test is about which objects are shown, not their order.
    std::ranges::sort(shown);
    std::ranges::sort(there);
    EXPECT_EQ(shown, there);
    // “newer” has 5 bytes and the replaced “a file” had 6, so the size shows which of the two is
    // listed.
    EXPECT_EQ(listed(backup).size, 5u);
    EXPECT_EQ(browser->selection(), BrowserModel::Selection{*phone.find(internal, "music")});
}

TEST_F(BrowserLocation, InASubfolderOnlyItsOwnHandleRefreshesIt) {
    load();
    browser->open(browser->items().front());
    ManualClock::settle();
    const int before = listingsOf(dcim);
    browser->uploadFinished(0);
    browser->uploadFinished(MTPRootHandle);
    // Well past the 3 s delay, so neither of the root's two handles has scheduled a reload of
    // DCIM.
    clock->advance(5s);
    EXPECT_EQ(listingsOf(dcim), before);
    browser->uploadFinished(dcim);
    clock->advance(3s);
    EXPECT_EQ(listingsOf(dcim), before + 1);
}
