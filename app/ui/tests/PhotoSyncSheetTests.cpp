// The Back Up Photos sheet: what each phase of its model shows, and the sheet driven by
// clicks and keys on a phone of a running app model.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/autocopy/PhotoBackupSettings.h"
#include "app/browser/tests/ScriptedPanelRunner.h"
#include "app/phones/ShownName.h"
#include "app/transfers/TransferItem.h"
#include "app/ui/tests/ToolSheetScene.h"
#include "app/ui/tests/WidgetTexts.h"
#include "app/ui/tools/PhotoSyncSheet.h"
#include "app/ui/tools/PhotoSyncShown.h"

#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPRootHandle.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <stdexcept>

namespace corvane::test {

namespace {

using Phase = PhotoSyncModel::Phase;
using Shown = PhotoSyncShown;
using Action = PhotoSyncShown::Action;

// Back Up stays in the row when it can't be used; just its last value changes. That value is the
// enabled flag, which shownButtons() further down reads back from the real widgets as " (off)".
const std::vector<Shown::Button> idleButtons(bool backUpEnabled) {
    return {{"Cancel", Action::cancel, false, true}, {"Back Up", Action::backUp, true, backUpEnabled}};
}

// A finished phase once every copy it handed over has ended.
Phase copied(Phase finished) {
    // Takes the phase by value and hands it back, so a table row can wrap Phase::finished() in
    // this and in underWay(), in either order, without touching another row.
    finished.copied = true;
    return finished;
}

// A finished phase some of whose copies were left to items of an earlier run.
Phase underWay(Phase finished, int leftTo) {
    finished.underWay = leftTo;
    return finished;
}

} // namespace

// Checks the wording with no window, phone or model running: Shown::of() gets a phase, a count of
// checked files and whether a source is on, and its whole result is compared at once. A change to
// a text, a button or a flag must therefore be made here too.
TEST(PhotoSyncShownTable, EachPhaseShowsItsStatusLineAndButtons) {
    // Shared by the rows for running and finished phases. The comparison covers the flags as well
    // as the title, so a Done that could not be pressed, or was not the default, would fail those
    // rows.
    const Shown::Button done{"Done", Action::done, true, true};
    struct Case {
        const char *name;
        Phase phase;
        bool anySourceOn;
        Shown shown;
    };
    // The numbers given to finished() are new files, their bytes, files already here and photos
    // skipped for a name clash, with an optional ready-made sentence last. Sizes are decimal and
    // rounded: 1500 bytes read "2 KB" and 2'000'000 read "2 MB". A clash or that last sentence
    // turns the status from done to leftOut, even when files were copied.
    const Case cases[] = {
        {"idle", Phase::idle(), true, {Shown::Status::none, "", idleButtons(true)}},
        {"idle with every source off", Phase::idle(), false, {Shown::Status::none, "", idleButtons(false)}},
        {"scanning",
         Phase::scanning(),
         true,
         {Shown::Status::looking, "Looking for new files… 1234 checked", {{"Stop", Action::stop}, done}}},
        {"one new file",
         Phase::finished(1, 1500, 0),
         true,
         {Shown::Status::done,
          "Copying 1 new file (2 KB). 0 already on this computer. Progress is shown in Transfers.",
          {done}}},
        {"two new files",
         Phase::finished(2, 2'000'000, 1234),
         true,
         {Shown::Status::done,
          "Copying 2 new files (2 MB). 1234 already on this computer. Progress is shown in Transfers.",
          {done}}},
        {"nothing new",
         Phase::finished(0, 0, 1),
         true,
         {Shown::Status::done, "Everything is up to date. 1 files were already on this computer.", {done}}},
        {"one clash skipped",
         Phase::finished(0, 0, 3, 1),
         true,
         {Shown::Status::leftOut,
          "Nothing new was copied. 3 files were already on this computer. 1 photo was left out: a "
          "different file on this computer has its name.",
          {done}}},
        {"clashes skipped and a file too large for the drive",
         Phase::finished(1, 1500, 0, 2, "1 file of 4 GB or more left out: “Disk” (FAT32) can't hold them."),
         true,
         {Shown::Status::leftOut,
          "Copying 1 new file (2 KB). 0 already on this computer. Progress is shown in Transfers. 2 photos "
          "were "
          "left out: different files on this computer have their names. 1 file of 4 GB or more left out: "
          "“Disk” (FAT32) can't hold them.",
          {done}}},
        {"every copy ended, one copied",
         copied(Phase::finished(1, 1500, 0)),
         true,
         {Shown::Status::done, "Copied 1 new file (2 KB). 0 already on this computer.", {done}}},
        {"every copy ended, some cancelled",
         [] {
             // The cancelled copies are counted apart from the copied ones: with 3 copied and 2
             // cancelled the line still says "Copied 3 new files". Nothing is subtracted when the
             // text is made, so the phase must arrive with the cancelled copies already taken out
             // of its first number.
             Phase phase = copied(Phase::finished(3, 2'000'000, 7));
             phase.cancelled = 2;
             return phase;
         }(),
         true,
         {Shown::Status::done,
          "Copied 3 new files (2 MB). 2 cancelled in Transfers. 7 already on this computer.",
          {done}}},
        {"every copy ended, a clash skipped",
         copied(Phase::finished(2, 2'000'000, 7, 1)),
         true,
         {Shown::Status::leftOut,
          "Copied 2 new files (2 MB). 7 already on this computer. 1 photo was left out: a different file "
          "on this computer has its name.",
          {done}}},
        {"some copies left to an earlier run's",
         underWay(Phase::finished(1, 1500, 4), 2),
         true,
         {Shown::Status::done,
          "Copying 1 new file (2 KB). 2 left to copies already in Transfers. 4 already on this computer. "
          "Progress is shown in Transfers.",
          {done}}},
        {"every copy left to an earlier run's",
         underWay(Phase::finished(0, 0, 4), 2),
         true,
         {Shown::Status::done,
          "Nothing new to copy. 2 left to copies already in Transfers. 4 already on this computer. Progress "
          "is shown in Transfers.",
          {done}}},
        {"every copy ended, some left to an earlier run's",
         underWay(copied(Phase::finished(1, 1500, 4)), 2),
         true,
         {Shown::Status::done,
          "Copied 1 new file (2 KB). 2 left to copies already in Transfers. 4 already on this computer.",
          {done}}},
        {"every copy ended, all left to an earlier run's",
         underWay(copied(Phase::finished(0, 0, 4)), 2),
         true,
         {Shown::Status::done,
          "Nothing new was copied. 2 left to copies already in Transfers. 4 already on this computer.",
          {done}}},
        {"failed",
         Phase::failed("The phone was disconnected"),
         true,
         {Shown::Status::failed, "The phone was disconnected", idleButtons(true)}},
    };
    // The same 1234 goes to each row as the number of files checked, and the scanning row is the
    // one that shows it there. In "two new files" the 1234 in the text comes from the phase
    // itself. A failed row prints its name and the loop goes on.
    for (const Case &test : cases)
        EXPECT_EQ(Shown::of(test.phase, 1234, test.anySourceOn), test.shown) << test.name;
}

namespace {

// The sheet of a connected phone whose DCIM folder holds one photo, shown on its own.
class PhotoSyncSheetTest : public ToolSheetScene<PhotoSyncSheet, PhotoSyncModel> {
protected:
    // The order matters: the folder and the photo are put on the phone before startWith() connects
    // it, and the model can be made after that, because it takes the device and its first storage.
    // The photo's 1500 bytes are the "2 KB" in the status lines below.
    void SetUp() override {
        phone = makePhone("P1");
        dcim = phone->addFolder(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle, "DCIM");
        phone->addFile(mtpkit::sim::PhoneStorage::internalID, dcim, "photo.jpg", std::string(1500, 'p'));
        startWith(phone);
        // A window shows: the phone stays open however long the test's clock runs.
        model->setHasVisibleWindow(true);
        tool = std::make_shared<PhotoSyncModel>(*device, device->storages().front());
        // Set before the sheet opens, and under the test's own home, so a backup starts with an
        // empty folder and "0 already on this computer". Tests that need another folder set it
        // again or build a new model.
        tool->setDestination(xdg.home() / "Backup");
        open();
    }

    // Clicks the visible button with this title where it is drawn.
    void click(const QString &title) {
        // A missing or hidden button fails here, before it is used. A failed ASSERT leaves just
        // this helper, so the calling test runs on and its next expectation usually fails as well;
        // read the first failure.
        QAbstractButton *target = button(*sheet, title);
        ASSERT_NE(target, nullptr) << title.toStdString();
        ASSERT_TRUE(target->isVisible()) << title.toStdString();
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    }
    // Gives the titles in the order findChildren() returns them, so the expected lists fix the
    // order as well as the buttons. "Change…" is skipped because it belongs to the folder choice,
    // not to the buttons that vary with the phase. A disabled button gets " (off)" after its
    // title.
    QStringList shownButtons() const {
        QStringList titles;
        for (const QPushButton *candidate : sheet->findChildren<QPushButton *>())
            if (candidate->isVisible() && candidate->text() != "Change…")
                titles << candidate->text() + (candidate->isEnabled() ? "" : " (off)");
        return titles;
    }

    Phone phone;
    // The handle of the DCIM folder, kept so that tests can add further photos beside photo.jpg
    // after the phone is connected.
    std::uint32_t dcim = 0;
};

} // namespace

// Follows one backup from idle to closed: the buttons and the line are read before the click,
// right after it, and once the scan has ended.
TEST_F(PhotoSyncSheetTest, BackUpShowsTheScanThenWhatItCopiesAndReturnCloses) {
    EXPECT_EQ(shownButtons(), (QStringList{"Cancel", "Back Up"}));
    EXPECT_EQ(status(), "");

    // There is no settle() between this click and the two checks after it. They see the sheet
    // before any result of the scan has come in, which is why the line says 0 checked.
    click("Back Up");
    EXPECT_EQ(status(), "Looking for new files… 0 checked");
    EXPECT_EQ(shownButtons(), (QStringList{"Stop", "Done"}));
    settle();

    EXPECT_EQ(status(),
              "Copying 1 new file (2 KB). 0 already on this computer. Progress is shown in Transfers.");
    EXPECT_EQ(shownButtons(), QStringList{"Done"});
    // A finished scan means the copies are queued, not done: the item is in Transfers, and nothing
    // in this test completes it. That is why the line above says "Copying" and not "Copied".
    EXPECT_EQ(model->transfers().items().size(), 1u);
    EXPECT_TRUE(PhotoBackupSettings::saved(device->historyKey())) << "Back Up saves first";
    // Return goes to the sheet, not to a button, so it works through the default button, which is
    // Done by now. The sheet is deleted a little after it closes, so settle() has to run before
    // the guarded pointer reads null.
    QTest::keyClick(sheet, Qt::Key_Return);
    settle();
    EXPECT_TRUE(sheet.isNull());
}

// Stop must not wait for the scan to wind down: the idle buttons and the empty line are checked
// before anything is allowed to settle.
TEST_F(PhotoSyncSheetTest, StopShowsIdleAtOnceAndEscapeClosesWithoutSaving) {
    click("Back Up");
    click("Stop");
    EXPECT_EQ(shownButtons(), (QStringList{"Cancel", "Back Up"}));
    EXPECT_EQ(status(), "");
    // Gives the stopped scan time to deliver whatever it still had on the way. The empty list
    // afterwards shows that a late result queues no copy.
    settle();
    EXPECT_TRUE(model->transfers().items().empty());
    // Back Up saved the settings when it was clicked. With that value removed, anything found
    // under the key at the end could have been written just by closing with Escape.
    defaults->remove("photoBackup");

    QTest::keyClick(sheet, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(defaults->value("photoBackup"), std::nullopt);
}

// Closing the sheet while it scans is not the same as Stop: the backup runs on with neither the
// sheet nor the test's pointer to the model.
TEST_F(PhotoSyncSheetTest, DoneWhileScanningClosesAndTheBackupGoesOn) {
    click("Back Up");
    QTest::keyClick(sheet, Qt::Key_Escape);
    // Delivers the pending deletion and no other posted event. With settle() here the scan could
    // finish while the test still held its model, and the test would no longer show what it is
    // for.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
    // Gives up the test's share of the model while the scan is under way. The copy can be queued
    // afterwards only if the running backup keeps what it needs alive by itself.
    tool.reset();
    settle();
    EXPECT_EQ(model->transfers().items().size(), 1u);
}

// Covers both ways to start with no source on, the button and the Return key, and then shows that
// such a choice can still be saved through the other toggle.
TEST_F(PhotoSyncSheetTest, WithEverySourceOffBackUpIsOffAndTheOnConnectToggleStillSaves) {
    for (QCheckBox *toggle : sheet->findChildren<QCheckBox *>())
        if (toggle->text() == "DCIM")
            QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
    EXPECT_EQ(shownButtons(), (QStringList{"Cancel", "Back Up (off)"}));
    QTest::keyClick(sheet, Qt::Key_Return);
    settle();
    EXPECT_EQ(tool->phase(), Phase::idle()) << "Return does nothing while Back Up is off";
    // Turning a source off writes nothing by itself, and neither does Return on a disabled button.
    // Whatever is saved below was therefore written by the on-connect toggle.
    EXPECT_EQ(defaults->value("photoBackup"), std::nullopt);

    for (QCheckBox *toggle : sheet->findChildren<QCheckBox *>())
        if (toggle->text() == "Back up new photos when this phone connects")
            QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
    // The toggle saves the whole settings, not just its own value: the empty source list comes
    // along with onConnect. The ASSERT stands before the two lines that read through the optional.
    const std::optional<PhotoBackupSettings> saved = PhotoBackupSettings::saved(device->historyKey());
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->onConnect);
    EXPECT_TRUE(saved->sources.empty());
}

// Makes two scans overlap by holding the phone's answers, so that the end of the stopped one
// arrives while the new one is on screen.
TEST_F(PhotoSyncSheetTest, StopThenBackUpAgainKeepsTheNewBackupShown) {
    // The first backup's listing of the storage is still under way when it is stopped.
    phone->faults().hold(mtpkit::MTPOp::getObjectPropList);
    click("Back Up");
    // Without this wait, Stop might be clicked before the listing had reached the phone, and there
    // would be no old scan left to end late.
    ASSERT_TRUE(phone->faults().waitUntilHeld());
    click("Stop");
    click("Back Up");
    // The second backup waits at its own listing while the first one's ends.
    phone->faults().hold(mtpkit::MTPOp::getObjectPropList);
    phone->faults().letGo();
    ASSERT_TRUE(phone->faults().waitUntilHeld());
    // Delivers what the first scan posted when it ended. This is the moment at which it could put
    // the sheet back to idle, so the checks come right after it and while the second scan is still
    // held.
    QApplication::processEvents();

    EXPECT_EQ(status(), "Looking for new files… 0 checked");
    EXPECT_EQ(shownButtons(), (QStringList{"Stop", "Done"}));
    // A count shared by the models, not the phase of this one: the stopped scan has been taken off
    // it and the running one is still on it.
    EXPECT_EQ(PhotoSyncModel::scanning, 1);
    phone->faults().letGo();
    settle();
    EXPECT_EQ(status(),
              "Copying 1 new file (2 KB). 0 already on this computer. Progress is shown in Transfers.");
    // One photo and two presses of Back Up give one copy, so the stopped run added nothing of its
    // own.
    EXPECT_EQ(model->transfers().items().size(), 1u);
}

// Back Up can be pressed while the phone is away; the failure comes as the result. The same sheet
// and the same model must then work again after the phone returns, with no reopening.
TEST_F(PhotoSyncSheetTest, BackUpWhileThePhoneIsAwaySaysSoAndWorksWhenItIsBack) {
    // Built while the phone is connected, so the check after unplugging compares the sheet with
    // the name it had then, not with whatever name a phone that is away would give.
    const QString header = "Copy new photos and videos from " + shownName(*device) +
                           " to this computer. Files already copied are skipped.";
    unplug(phone);
    settle();
    click("Back Up");
    settle();
    EXPECT_EQ(status(), "The phone is not connected.");
    const auto *line = sheet->findChild<QLabel *>("status");
    EXPECT_EQ(line->textFormat(), Qt::PlainText) << "failure texts carry names, never markup";
    EXPECT_TRUE(labelTexts(*sheet).contains(header)) << "the sheet keeps its phone's name";

    plugIn(phone);
    settle();
    click("Back Up");
    settle();
    EXPECT_EQ(status(),
              "Copying 1 new file (2 KB). 0 already on this computer. Progress is shown in Transfers.");
    EXPECT_EQ(model->transfers().items().size(), 1u);
}

// A drive that is not there: the backup stops before copying and says so in red, in sight
// at the size the sheet opens at, whatever the sheet holds above it.
TEST_F(PhotoSyncSheetTest, AMissingDriveIsSaidInSightAndForgottenWhenAnotherFolderIsChosen) {
    // The path names the drive: the part after /media is what the message quotes, so
    // "/media/CorvaneTestDrive/Photos" gives "CorvaneTestDrive". The folder under it plays no part
    // in the text.
    tool->setDestination("/media/CorvaneTestDrive/Photos");
    click("Back Up");
    settle();
    EXPECT_EQ(status(), "“CorvaneTestDrive” isn't connected.");
    EXPECT_TRUE(model->transfers().items().empty());
    const auto *line = sheet->findChild<QLabel *>("status");
    // A widget's visible region is cut by its parents, so a line partly scrolled away has a
    // smaller region than its own rectangle. The next check maps the line into the sheet's
    // coordinates and asks that it lies inside the sheet.
    EXPECT_EQ(line->visibleRegion().boundingRect(), line->rect()) << "the whole line is in sight";
    EXPECT_TRUE(sheet->rect().contains(QRect(line->mapTo(sheet.data(), QPoint()), line->size())));

    // Stands in for the folder panel as long as the Scope lives. The answer has to be queued
    // before "Change…" is clicked, because the click runs the panel and takes the answer at once.
    auto panels = std::make_shared<ScriptedPanelRunner>();
    const PanelRunner::Scope installedPanels{panels};
    panels->results.push_back({PanelRunner::ok, {xdg.home() / "Chosen"}});
    click("Change…");
    EXPECT_EQ(status(), "") << "the failure was the other folder's";
    EXPECT_EQ(shownButtons(), (QStringList{"Cancel", "Back Up"}));
}

// Once the copies a backup queued have all ended, its line says what became of them: the
// green "Copying…" never stays over copies that failed or were cancelled.
TEST_F(PhotoSyncSheetTest, TheStatusLineFollowsTheCopiesToTheirEnd) {
    using Item = std::shared_ptr<TransferItem>;
    // Each case differs in how its one copy ends. A failure or a cancellation brings back Cancel
    // and Back Up so the photo can be tried again; a finished copy leaves Done. A cancelled run
    // with nothing copied shows no line at all.
    const struct {
        const char *name;
        std::function<void(const Item &)> end;
        QString status;
        QStringList buttons;
    } cases[] = {
        {"failed",
         [&](const Item &item) {
             attempt->fail(*item, std::make_exception_ptr(std::runtime_error("Disk full")));
         },
         "Photo backup finished with problems. Zero KB copied for " + shownName(*device) +
             ". 1 file couldn't be copied. Back Up copies it again.",
         {"Cancel", "Back Up"}},
        {"cancelled in Transfers",
         [&](const Item &item) { model->transfers().cancel(item); },
         "",
         {"Cancel", "Back Up"}},
        {"copied",
         [&](const Item &item) { attempt->open(*item); },
         "Copied 1 new file (2 KB). 0 already on this computer.",
         {"Done"}},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        // The old sheet goes before its model is replaced, and open() then shows a new one on the
        // new model. The rounds share the phone and the transfers, so everything that belongs to a
        // run must be made afresh.
        delete sheet;
        tool = std::make_shared<PhotoSyncModel>(*device, device->storages().front());
        // A folder named after the case keeps the rounds apart: photo.jpg is new in each, even
        // after an earlier round has handled it.
        tool->setDestination(xdg.home() / test.name);
        open();
        click("Back Up");
        settle();
        ASSERT_EQ(status(),
                  "Copying 1 new file (2 KB). 0 already on this computer. Progress is shown in Transfers.");
        // Items of earlier rounds can still be in the list, for a failed copy stays there. The
        // newest is at the end, so back() is this round's copy.
        test.end(model->transfers().items().back());
        settle();
        EXPECT_EQ(status(), test.status);
        EXPECT_EQ(shownButtons(), test.buttons);
        // The run's report, and any waiting behind it, go before the next run.
        notices->closeAllOpen(&ManualClock::settle);
        clock->advance(std::chrono::seconds(1));
        settle();
    }
}

// A run some of whose copies were cancelled in Transfers: the sheet's line and the run's
// report over it count the same copies and tell the same bytes.
TEST_F(PhotoSyncSheetTest, ARunWithCancelledCopiesIsToldWholeByTheLineAndTheReport) {
    // The sizes are chosen so that a wrong sum shows: 1500 copied bytes read "2 KB", while
    // counting the two cancelled photos as well would make 6500 bytes, or "7 KB".
    for (const char *name : {"second.jpg", "third.jpg"})
        phone->addFile(mtpkit::sim::PhoneStorage::internalID, dcim, name, std::string(2500, 'q'));
    click("Back Up");
    settle();
    // A copy of the list, holding its own shared pointers. The loops below can cancel and finish
    // items without walking a list that changes under them.
    const std::vector<std::shared_ptr<TransferItem>> items = model->transfers().items();
    ASSERT_EQ(items.size(), 3u);
    for (const auto &item : items)
        if (item->name != "photo.jpg")
            model->transfers().cancel(item);
    // The cancelled copies settle while photo.jpg is still open, so the run is not over yet. Its
    // end comes with the last copy, and the counts must still include the two that ended before.
    settle();
    for (const auto &item : items)
        if (item->name == "photo.jpg")
            attempt->open(*item);
    settle();

    EXPECT_EQ(status(), "Copied 1 new file (2 KB). 2 cancelled in Transfers. 0 already on this computer.");
    ASSERT_EQ(notices->notices().size(), 1u);
    const RecordingNoticePresenter::Record &report = notices->notices().back();
    EXPECT_EQ(report.message,
              "2 KB copied for " + shownName(*device) + ". 2 files were cancelled in Transfers.");
    ASSERT_EQ(report.rows.size(), 1u);
    EXPECT_EQ(report.rows.front().detail, "1 photo of 3, 2 cancelled");
    EXPECT_EQ(report.rows.front().trailing, "2 KB");
    notices->closeAllOpen(&ManualClock::settle);
}

// Back Up pressed while an earlier backup's copy of one photo is still on its way leaves that
// copy to it: the sheet's line and its run's report count the same copies, the ones the run
// queued, and tell the same bytes; the earlier copy is told once, by the earlier run's report.
TEST_F(PhotoSyncSheetTest, ACopyLeftToAnEarlierRunIsToldByThatRunAndTheLineTellsItsReportsBytes) {
    using Item = std::shared_ptr<TransferItem>;
    // Runs two models against one folder. The first queues photo.jpg, then two more photos appear,
    // and the second run finds three files but queues two. The second run's 3000 and 4000 bytes
    // make "7 KB"; when the 3000-byte copy fails, 4000 remain, "4 KB".
    const QString phoneName = shownName(*device);
    const struct {
        const char *name;
        bool ownCopyFails;
        QString status;
        QString report;
    } cases[] = {
        {"all copied", false,
         "Copied 2 new files (7 KB). 1 left to copies already in Transfers. 0 already on this computer.",
         "7 KB copied for " + phoneName + "."},
        {"one of its own copies failed", true,
         "Photo backup finished with problems. 4 KB copied for " + phoneName +
             ". 1 file couldn't be copied. Back Up copies it again.",
         "4 KB copied for " + phoneName +
             ". 1 file couldn't be copied: Transfers lists it, and Retry All "
             "copies it again."},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        const std::filesystem::path folder = xdg.home() / test.name;
        // Reports of earlier rounds stay in the record, so the number told so far marks where this
        // round's begin.
        const std::size_t told = notices->notices().size();
        // The earlier run has no sheet and is started directly. It is settled before the new
        // photos are added, so its scan can't find them and its one copy is photo.jpg.
        auto earlier = std::make_shared<PhotoSyncModel>(*device, device->storages().front());
        earlier->setDestination(folder);
        earlier->start();
        settle();
        const Item earlierCopy = model->transfers().items().back();
        // The second run would write to this same path. That shared target is what makes it leave
        // the photo to the copy already queued.
        ASSERT_EQ(earlierCopy->exactDestination(), folder / "DCIM/photo.jpg");
        const std::uint32_t second =
            phone->addFile(mtpkit::sim::PhoneStorage::internalID, dcim, "second.jpg", std::string(3000, 's'));
        const std::uint32_t third =
            phone->addFile(mtpkit::sim::PhoneStorage::internalID, dcim, "third.jpg", std::string(4000, 't'));

        delete sheet;
        tool = std::make_shared<PhotoSyncModel>(*device, device->storages().front());
        tool->setDestination(folder);
        open();
        click("Back Up");
        settle();
        ASSERT_EQ(status(), "Copying 2 new files (7 KB). 1 left to copies already in Transfers. 0 already on "
                            "this computer. Progress is shown in Transfers.");
        const std::vector<Item> items = model->transfers().items();
        // The copies are picked by position from the end, so their names are checked first: a
        // change in the queue's order stops the test here instead of failing the wrong photo.
        ASSERT_EQ(items.end()[-1]->name, "third.jpg");
        ASSERT_EQ(items.end()[-2]->name, "second.jpg");
        // The copy left to the earlier run ends first, and the second run's own two after it. Its
        // 1500 bytes must not enter the second run's total, which would then read "9 KB" (8500).
        attempt->open(*earlierCopy);
        if (test.ownCopyFails)
            attempt->fail(*items.end()[-2], std::make_exception_ptr(std::runtime_error("Disk full")));
        else
            attempt->open(*items.end()[-2]);
        attempt->open(*items.end()[-1]);
        settle();

        EXPECT_EQ(status(), test.status);
        // The two runs' reports, one after the other.
        for (int turn = 0; turn < 2; ++turn) {
            notices->closeAllOpen(&ManualClock::settle);
            clock->advance(std::chrono::seconds(1));
            settle();
        }
        QStringList reports;
        for (std::size_t index = told; index < notices->notices().size(); ++index)
            reports << notices->notices()[index].message;
        // Exactly one report must have this text, so one that is missing and one told twice both
        // fail. The order of the two reports is left open.
        EXPECT_EQ(reports.count(test.report), 1) << reports.join(" | ").toStdString();
        EXPECT_EQ(reports.count("2 KB copied for " + phoneName + "."), 1)
            << "the earlier run tells its own copy: " << reports.join(" | ").toStdString();
        // The next round needs the phone as this one found it. With these two photos left behind,
        // its earlier run would queue all three, and the check that its last copy is photo.jpg
        // could not hold.
        phone->remove(second);
        phone->remove(third);
    }
}

// The sheet stands in front of Transfers: a copy that failed is copied again from the sheet.
TEST_F(PhotoSyncSheetTest, ACopyThatFailedIsCopiedAgainFromTheSheet) {
    click("Back Up");
    settle();
    attempt->fail(*model->transfers().items().back(),
                  std::make_exception_ptr(std::runtime_error("Disk full")));
    settle();
    ASSERT_TRUE(status().endsWith("Back Up copies it again.")) << status().toStdString();
    notices->closeAllOpen(&ManualClock::settle);
    // The sheet grew for the line: every text above it is whole and in sight, none scrolled.
    for (const QLabel *label : sheet->findChildren<QLabel *>())
        if (label->isVisible() && label->wordWrap() && !label->text().isEmpty()) {
            // Just labels that wrap are checked, because heightForWidth() gives -1 for a widget
            // whose height does not depend on its width. A label lower than that height would cut
            // off its last lines.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
            EXPECT_EQ(label->visibleRegion().boundingRect(), label->rect()) << label->text().toStdString();
        }

    click("Back Up");
    settle();
    EXPECT_EQ(status(),
              "Copying 1 new file (2 KB). 0 already on this computer. Progress is shown in Transfers.");
    // The failed copy keeps its place in Transfers and the second press adds a new one beside it,
    // which makes two.
    EXPECT_EQ(model->transfers().items().size(), 2u);
}

} // namespace corvane::test
