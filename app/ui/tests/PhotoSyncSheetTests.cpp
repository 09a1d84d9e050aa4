// The Back Up Photos sheet: what each phase of its model shows, and the sheet driven by
// clicks and keys on a phone of a running app model.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/autocopy/PhotoBackupSettings.h"
#include "app/ui/tests/ToolSheetScene.h"
#include "app/ui/tests/WidgetTexts.h"
#include "app/ui/tools/PhotoSyncSheet.h"
#include "app/ui/tools/PhotoSyncShown.h"

#include "MTPKit/codec/MTPRootHandle.h"

#include <gtest/gtest.h>

#include <fstream>

namespace corvane::test {

namespace {

using Phase = PhotoSyncModel::Phase;
using Shown = PhotoSyncShown;
using Action = PhotoSyncShown::Action;

const std::vector<Shown::Button> idleButtons(bool backUpEnabled) {
    return {{"Cancel", Action::cancel, false, true}, {"Back Up", Action::backUp, true, backUpEnabled}};
}

} // namespace

TEST(PhotoSyncShownTable, EachPhaseShowsItsStatusLineAndButtons) {
    const Shown::Button done{"Done", Action::done, true, true};
    struct Case {
        const char *name;
        Phase phase;
        bool anySourceOn;
        Shown shown;
    };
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
        {"failed",
         Phase::failed("The phone was disconnected"),
         true,
         {Shown::Status::failed, "The phone was disconnected", idleButtons(true)}},
    };
    for (const Case &test : cases)
        EXPECT_EQ(Shown::of(test.phase, 1234, test.anySourceOn), test.shown) << test.name;
}

namespace {

// The sheet of a connected phone whose DCIM folder holds one photo, shown on its own.
class PhotoSyncSheetTest : public ToolSheetScene<PhotoSyncSheet, PhotoSyncModel> {
protected:
    void SetUp() override {
        const Phone phone = makePhone("P1");
        const std::uint32_t dcim =
            phone->addFolder(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle, "DCIM");
        phone->addFile(mtpkit::sim::PhoneStorage::internalID, dcim, "photo.jpg", std::string(1500, 'p'));
        startWith(phone);
        tool = std::make_shared<PhotoSyncModel>(*device, device->storages().front());
        tool->setDestination(xdg.home() / "Backup");
        open();
    }

    // Clicks the visible button with this title where it is drawn.
    void click(const QString &title) {
        QAbstractButton *target = button(*sheet, title);
        ASSERT_NE(target, nullptr) << title.toStdString();
        ASSERT_TRUE(target->isVisible()) << title.toStdString();
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    }
    QStringList shownButtons() const {
        QStringList titles;
        for (const QPushButton *candidate : sheet->findChildren<QPushButton *>())
            if (candidate->isVisible() && candidate->text() != "Change…")
                titles << candidate->text() + (candidate->isEnabled() ? "" : " (off)");
        return titles;
    }
};

} // namespace

TEST_F(PhotoSyncSheetTest, BackUpShowsTheScanThenWhatItCopiesAndReturnCloses) {
    EXPECT_EQ(shownButtons(), (QStringList{"Cancel", "Back Up"}));
    EXPECT_EQ(status(), "");

    click("Back Up");
    EXPECT_EQ(status(), "Looking for new files… 0 checked");
    EXPECT_EQ(shownButtons(), (QStringList{"Stop", "Done"}));
    settle();

    EXPECT_EQ(status(),
              "Copying 1 new file (2 KB). 0 already on this computer. Progress is shown in Transfers.");
    EXPECT_EQ(shownButtons(), QStringList{"Done"});
    EXPECT_EQ(model->transfers().items().size(), 1u);
    EXPECT_TRUE(PhotoBackupSettings::saved(device->historyKey())) << "Back Up saves first";
    QTest::keyClick(sheet, Qt::Key_Return);
    settle();
    EXPECT_TRUE(sheet.isNull());
}

TEST_F(PhotoSyncSheetTest, StopShowsIdleAtOnceAndEscapeClosesWithoutSaving) {
    click("Back Up");
    click("Stop");
    EXPECT_EQ(shownButtons(), (QStringList{"Cancel", "Back Up"}));
    EXPECT_EQ(status(), "");
    settle();
    EXPECT_TRUE(model->transfers().items().empty());
    defaults->remove("photoBackup");

    QTest::keyClick(sheet, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(defaults->value("photoBackup"), std::nullopt);
}

TEST_F(PhotoSyncSheetTest, DoneWhileScanningClosesAndTheBackupGoesOn) {
    click("Back Up");
    QTest::keyClick(sheet, Qt::Key_Escape);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
    tool.reset();
    settle();
    EXPECT_EQ(model->transfers().items().size(), 1u);
}

TEST_F(PhotoSyncSheetTest, WithEverySourceOffBackUpIsOffAndTheOnConnectToggleStillSaves) {
    for (QCheckBox *toggle : sheet->findChildren<QCheckBox *>())
        if (toggle->text() == "DCIM")
            QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
    EXPECT_EQ(shownButtons(), (QStringList{"Cancel", "Back Up (off)"}));
    QTest::keyClick(sheet, Qt::Key_Return);
    settle();
    EXPECT_EQ(tool->phase(), Phase::idle()) << "Return does nothing while Back Up is off";
    EXPECT_EQ(defaults->value("photoBackup"), std::nullopt);

    for (QCheckBox *toggle : sheet->findChildren<QCheckBox *>())
        if (toggle->text() == "Back up new photos when this phone connects")
            QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
    const std::optional<PhotoBackupSettings> saved = PhotoBackupSettings::saved(device->historyKey());
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->onConnect);
    EXPECT_TRUE(saved->sources.empty());
}

} // namespace corvane::test
