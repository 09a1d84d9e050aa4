/*
 * Checks what opening a file from the browser does: a download into a temporary folder is queued,
 * and the copy is handed to the opener once it is complete. The fixture leaves the browser inside
 * DCIM with its one photo listed and works out where the copy must land. Transfers are held at a
 * gate, so each test decides when one completes, fails or is cancelled, and then advances the
 * clock to give the browser time to react.
 */
#include "app/browser/OpenCopies.h"
#include "app/browser/tests/BrowserFixture.h"
#include "app/platform/Folders.h"
#include <stdexcept>

#include <gmock/gmock.h>

#include <fstream>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using State = TransferItem::State;

namespace {

// DCIM/a photo.jpg, 3 bytes.
class BrowserOpenFile : public BrowserTest {
protected:
    void SetUp() override {
        dcim = phone.addFolder(internal, MTPRootHandle, "DCIM");
        photo = phone.addFile(internal, dcim, "a photo.jpg", "abc");
        BrowserTest::SetUp();
        load();
        // The root holds just DCIM, and DCIM just the photo, so front() is the only entry both
        // times. Settling in between lets the second listing arrive; until then there are no
        // items.
        browser->open(browser->items().front());
        ManualClock::settle();
        object = browser->items().front();
        // The handle is part of the folder name, so objects with the same file name get separate
        // folders: handle 7 would go to "SIM0123456789-7".
        copy = Folders::temporary() / "Open" / ("SIM0123456789-" + std::to_string(photo)) / "a photo.jpg";
    }

    std::uint32_t dcim = 0;
    std::uint32_t photo = 0;
    mtpkit::MTPObject object;
    std::filesystem::path copy;
};

} // namespace

TEST_F(BrowserOpenFile, QueuesOneDownloadIntoItsPrivateFolderAndOpensItOnceCopied) {
    // The gate is closed first, so that the transfer can be examined before it runs.
    attempt->holdAtGate();
    browser->open(object);
    ManualClock::settle();
    ASSERT_EQ(transfers.items().size(), 1u);
    const std::shared_ptr<TransferItem> item = transfers.items().front();
    EXPECT_EQ(item->direction, TransferItem::Direction::download);
    EXPECT_EQ(item->deviceID(), device->id());
    EXPECT_EQ(item->name, "a photo.jpg");
    EXPECT_EQ(item->totalBytes(), 3u);
    EXPECT_EQ(item->object(), object);
    EXPECT_EQ(item->exactDestination(), copy);
    EXPECT_EQ(item->deviceName(), device->name());
    EXPECT_EQ(item->phonePath(), "Internal shared storage/DCIM/a photo.jpg");

    clock->advance(1s);
    EXPECT_TRUE(opener->opened.empty()) << "not while the copy runs";
    attempt->open(*item);
    ManualClock::settle();
    ASSERT_EQ(item->state(), State::completed());
    clock->advance(0.3s);
    EXPECT_THAT(opener->opened, ElementsAre(copy));
    clock->advance(1s);
    EXPECT_EQ(opener->opened.size(), 1u) << "opened once";

    // Once the copy is there, opening again opens it at once and copies nothing.
    std::ofstream(copy) << "abc";
    // The clock is not moved after this call, so the opening has to happen within it.
    browser->openFile(object);
    EXPECT_THAT(opener->opened, ElementsAre(copy, copy));
    EXPECT_EQ(transfers.items().size(), 1u);
}

TEST_F(BrowserOpenFile, ACopyThatFailsOrIsCancelledOpensNothing) {
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "failed");
        attempt->holdAtGate();
        browser->openFile(object);
        ManualClock::settle();
        // The list may still hold the transfer of the round before, so the newest is taken from
        // the end.
        const std::shared_ptr<TransferItem> item = transfers.items().back();
        if (cancel)
            transfers.cancel(item);
        else
            attempt->fail(*item, std::make_exception_ptr(std::runtime_error("The phone went away")));
        // Far longer than the 0.3 s in which a completed copy is opened, so an empty list means it
        // was never going to be.
        clock->advance(2s);
        EXPECT_FALSE(item->state().isActive());
        EXPECT_TRUE(opener->opened.empty());
        EXPECT_EQ(browser->errorMessage(), std::nullopt);
    }
}

TEST_F(BrowserOpenFile, TwoOpensBeforeTheCopyExistsFollowTheNewerTransfer) {
    attempt->holdAtGate();
    browser->openFile(object);
    browser->openFile(object);
    ManualClock::settle();
    ASSERT_EQ(transfers.items().size(), 2u);
    attempt->fail(*transfers.items().front(), std::make_exception_ptr(std::runtime_error("Failed")));
    attempt->open(*transfers.items().back());
    clock->advance(0.3s);
    // Two entries show that both requests followed the newer transfer; had the first kept to its
    // own, which failed, there would be one.
    EXPECT_THAT(opener->opened, ElementsAre(copy, copy));
}

TEST_F(BrowserOpenFile, WithoutAPrivateFolderNothingIsCopied) {
    const std::filesystem::path elsewhere = xdg.home() / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    // A link stands where the folder should be. Although it leads to a real directory, it is
    // refused with a message.
    std::filesystem::create_directory_symlink(elsewhere, Folders::temporary() / "Open");
    browser->openFile(object);
    ManualClock::settle();
    EXPECT_TRUE(transfers.items().empty());
    EXPECT_TRUE(opener->opened.empty());
    EXPECT_TRUE(browser->errorMessage());
}
