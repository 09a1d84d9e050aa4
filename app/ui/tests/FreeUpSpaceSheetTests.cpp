// The Free Up Space sheet: its texts, and the sheet driven by clicks and keys on a phone
// of a running app model whose photo backup holds copies of two old photos.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/autocopy/PhotoBackupSettings.h"
#include "app/platform/Convert.h"
#include "app/platform/Format.h"
#include "app/platform/MainActor.h"
#include "app/ui/kit/AlertDialog.h"
#include "app/ui/tests/ToolSheetScene.h"
#include "app/ui/tests/WidgetTexts.h"
#include "app/ui/tools/FreeUpSpaceSheet.h"
#include "app/ui/tools/FreeUpSpaceSheetTexts.h"

#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPRootHandle.h"

#include <gtest/gtest.h>

#include <fstream>

namespace corvane::test {

namespace Texts = FreeUpSpaceSheetTexts;

// The strings are written out in full, so a change of wording, plural or punctuation fails here.
// The choices of days show how a period is named: 180 days read as 6 months and 365 as 1 year,
// while 30 stay "30 days" and do not become a month.
TEST(FreeUpSpaceSheetTexts, CountsDaysAndOutcomesReadAsSentences) {
    EXPECT_EQ(Texts::keepChoice(180), "The last 6 months");
    EXPECT_EQ(Texts::keepLabel(365), "1 year");
    EXPECT_EQ(Texts::keepLabel(30), "30 days");
    EXPECT_EQ(Texts::deleteTitle(0), "Delete");
    EXPECT_EQ(Texts::deleteTitle(1), "Delete 1 file…");
    EXPECT_EQ(Texts::deleteTitle(2), "Delete 2 files…");
    EXPECT_EQ(Texts::deleteQuestion(1, "Tom's"), "Delete 1 file from Tom's?");
    EXPECT_EQ(Texts::nothingToFree(180), "Nothing to free up: everything older than 6 months that's on this "
                                         "computer is already off the phone, or "
                                         "not backed up yet.");
    // Two folder names are joined by "and" in front of one shared sentence.
    EXPECT_EQ(Texts::unreachable({"Back Up Photos", "Back Up Apps"}),
              "Back Up Photos and Back Up Apps: its folder on this computer isn't there (a drive that isn't "
              "connected?), "
              "so its files stay on the phone.");
    EXPECT_EQ(Texts::deleting(2, 5), "Checking and deleting… 2 of 5");

    // The expected size comes from the same formatter that the app uses, so the rows below check
    // the sentence around it and not how bytes are written.
    const QString size = Format::bytes(3000);
    const struct {
        int deleted;
        int kept;
        QString text;
    } results[] = {
        {3, 1,
         "Freed " + size +
             ": 3 files deleted. 1 file was kept, because it didn't match its copy on this computer."},
        {1, 0, "Freed " + size + ": 1 file deleted."},
        {0, 2,
         "Nothing deleted: 2 files were kept, because they didn't match their copies on this computer."},
        {0, 0, "Nothing deleted."},
    };
    // Every row passes 3000 bytes, also those with nothing deleted, where the text must leave the
    // size out. The two counts are printed on failure because all rows share one assertion.
    for (const auto &test : results)
        EXPECT_EQ(Texts::result(test.deleted, 3000, test.kept), test.text)
            << test.deleted << " " << test.kept;
}

namespace {

// The date of both photos on the phone. By the model's clock it has to be more than 30 days but
// less than a year ago: the tests expect both files to be offered at the 30 days the sheet starts
// with, and none at 1 year.
const mtpkit::Date old = mtpkit::Date(std::chrono::seconds(1760000000));

// Opens the sheet on a phone with two old photos whose copies lie in the backup folder. SetUp
// returns with the scan still unfinished, so a test can look at the scanning state first and call
// settle() to reach the result.
class FreeUpSpaceSheetTest : public ToolSheetScene<FreeUpSpaceSheet, FreeUpSpaceModel> {
protected:
    // The order matters: the phone gets its files before the app model starts with it, the backup
    // settings need the running device for their key, and they are saved before the tool's model
    // is made and the sheet opened.
    void SetUp() override {
        const Phone phone = makePhone("FREE1");
        const std::uint32_t dcim =
            phone->addFolder(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle, "DCIM");
        const std::filesystem::path backup = xdg.home() / "Photos";
        std::filesystem::create_directories(backup / "DCIM");
        // Each file holds its own name as its content, on the phone and on the computer, so the
        // copies match. "a.jpg" is 5 bytes, which gives the 5 and 10 bytes freed in the tests
        // below.
        for (const char *name : {"a.jpg", "b.jpg"}) {
            phone->addFile(mtpkit::sim::PhoneStorage::internalID, dcim, name, name, old);
            std::ofstream(backup / "DCIM" / name) << name;
        }
        startWith(phone);
        simulated = phone;
        // SetUp runs after construction, so this virtual call reaches a derived fixture's answer.
        // Without the settings the copies still lie on disk, but no backup is recorded for the
        // phone.
        if (backedUp())
            PhotoBackupSettings{Convert::toQString(device->storages().front().displayName()),
                                {"DCIM"},
                                Convert::fromPath(backup),
                                false}
                .save(device->historyKey());
        tool = std::make_shared<FreeUpSpaceModel>(*device);
        open();
    }
    virtual bool backedUp() const { return true; }

    // A failed ASSERT leaves this helper, not the test that called it; the test goes on with the
    // failure recorded.
    static void click(QWidget *target) {
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->isVisible());
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    }
    // Lists the visible buttons with their state, such as "Delete (off) (default)". The search
    // goes through all descendants, so buttons of a question showing inside the sheet would be
    // listed too.
    QStringList shownButtons() const {
        QStringList titles;
        for (const QPushButton *candidate : sheet->findChildren<QPushButton *>())
            if (candidate->isVisible())
                titles << candidate->text() + (candidate->isEnabled() ? "" : " (off)") +
                              (candidate->isDefault() ? " (default)" : "");
        return titles;
    }
    // Null while the sheet has no question among its children.
    AlertDialog *question() const { return sheet->findChild<AlertDialog *>(); }
    // Asks the simulated phone itself, so the answer does not depend on what the app believes it
    // deleted.
    bool onPhone(const char *name) const {
        return simulated->find(mtpkit::sim::PhoneStorage::internalID, std::string("DCIM/") + name)
            .has_value();
    }

    Phone simulated;
};

class FreeUpSpaceSheetNothingBackedUpTest : public FreeUpSpaceSheetTest {
protected:
    bool backedUp() const override { return false; }
};

} // namespace

TEST_F(FreeUpSpaceSheetTest, ReturnAsksAndOnlyAClickOnDeleteDeletes) {
    // Looked at before settle(), while nothing has been counted yet: Delete is already the default
    // button but still disabled.
    EXPECT_EQ(shownButtons(), (QStringList{"Cancel", "Delete (off) (default)"}));
    EXPECT_TRUE(labelTexts(*sheet).contains("Checking what's on this computer… 0 checked"));
    settle();
    EXPECT_EQ(shownButtons(), (QStringList{"Cancel", "Delete 2 files… (default)"}));

    QTest::keyClick(sheet, Qt::Key_Return);
    AlertDialog *asked = question();
    ASSERT_NE(asked, nullptr);
    EXPECT_TRUE(labelTexts(*asked).contains("Delete 2 files from Pixel_7?"));
    QTest::keyClick(asked, Qt::Key_Return);
    settle();
    EXPECT_TRUE(onPhone("a.jpg")) << "Return never deletes";
    EXPECT_EQ(tool->phase(), FreeUpSpaceModel::Phase::ready());

    // The question is looked up afresh after Return, and click() demands that it is visible, so it
    // must still be there to answer.
    asked = question();
    ASSERT_NE(asked, nullptr);
    click(button(*asked, "Delete"));
    // Checked before settling, while the deletion is under way.
    EXPECT_EQ(shownButtons(), QStringList{"Stop"});
    settle();
    EXPECT_FALSE(onPhone("a.jpg"));
    EXPECT_FALSE(onPhone("b.jpg"));
    EXPECT_EQ(status(), "Freed " + Format::bytes(10) + ": 2 files deleted.");
    EXPECT_EQ(shownButtons(), QStringList{"Done (default)"});
    EXPECT_FALSE(sheet->findChild<QComboBox *>()->isEnabled());
    // After the deletion nothing older than the chosen 30 days is left, so the sheet shows the
    // text for an empty result beside the outcome.
    EXPECT_TRUE(labelTexts(*sheet).contains(Texts::nothingToFree(30)));
    QTest::keyClick(sheet, Qt::Key_Return);
    settle();
    EXPECT_TRUE(sheet.isNull());
}

TEST_F(FreeUpSpaceSheetTest, TogglingAGroupOffLeavesNothingToDelete) {
    settle();
    // Stays null if no group has this title; click() then reports the failure.
    QCheckBox *photos = nullptr;
    for (QCheckBox *toggle : sheet->findChildren<QCheckBox *>())
        if (toggle->text() == "Photos and Videos")
            photos = toggle;
    click(photos);
    settle();
    EXPECT_EQ(shownButtons(), (QStringList{"Cancel", "Delete (off) (default)"}));
    // Delete is still the default button, but a disabled one must not react to Return.
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_EQ(question(), nullptr);
}

TEST_F(FreeUpSpaceSheetTest, EscapeWhileScanningStopsAndCloses) {
    // Sent without settling first, so the key arrives during the scan.
    QTest::keyClick(sheet, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(tool->phase(), FreeUpSpaceModel::Phase::scanning()) << "a stopped scan changes nothing";
}

// The key is sent at the first delete command. The file in progress is still deleted and the
// second is not begun, so the result is 1 file, 5 bytes and 0 kept. Escape stops the work the
// first time and closes the sheet the second time.
TEST_F(FreeUpSpaceSheetTest, EscapeWhileDeletingStopsAndStaysOpen) {
    settle();
    QPointer<FreeUpSpaceSheet> shown = sheet;
    simulated->onCommand([shown](const mtpkit::sim::ReceivedCommand &command) {
        // The key press is posted to the main actor and not made inside the phone's command
        // handler, because widgets belong to the main thread. The guarded pointer covers a sheet
        // that is gone by the time the posted work runs.
        if (command.operation == mtpkit::MTPOp::deleteObject)
            MainActor::post([shown] {
                if (shown)
                    QTest::keyClick(shown, Qt::Key_Escape);
            });
    });
    // Starts the deletion on the model directly, without going through the question.
    tool->deleteChosen();
    settle();
    ASSERT_FALSE(sheet.isNull());
    EXPECT_EQ(tool->phase(), FreeUpSpaceModel::Phase::finished(1, 5, 0));
    EXPECT_EQ(shownButtons(), QStringList{"Done (default)"});
    QTest::keyClick(sheet, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(sheet.isNull());
}

TEST_F(FreeUpSpaceSheetTest, AnotherChoiceOfDaysScansAgain) {
    settle();
    auto *days = sheet->findChild<QComboBox *>();
    EXPECT_EQ(days->currentText(), "The last 30 days");
    // Setting the index in code sends the combo box's change signals but not the one for a pick by
    // the user, so the sheet has to listen to a change signal.
    days->setCurrentIndex(days->findText("The last 1 year"));
    EXPECT_EQ(tool->phase(), FreeUpSpaceModel::Phase::scanning());
    settle();
    EXPECT_EQ(tool->keepDays(), 365);
    // Both photos are younger than a year, so the longer period leaves nothing to delete.
    EXPECT_EQ(shownButtons(), (QStringList{"Cancel", "Delete (off) (default)"}));
}

TEST_F(FreeUpSpaceSheetNothingBackedUpTest, TheNoteShowsAllItsLines) {
    settle();
    QLabel *note = nullptr;
    for (QLabel *label : sheet->findChildren<QLabel *>())
        if (label->text() == Texts::nothingBackedUp())
            note = label;
    ASSERT_NE(note, nullptr);
    ASSERT_TRUE(note->isVisible());
    // The text must need more than one line at this width, or the height check below would prove
    // nothing about wrapping.
    EXPECT_GT(note->heightForWidth(note->width()), note->fontMetrics().lineSpacing()) << "it wraps";
    EXPECT_GE(note->height(), note->heightForWidth(note->width())) << "every line of the note shows";
    const QWidget *box = note->parentWidget()->parentWidget();
    // The note's rectangle is moved into the box's coordinates, since contentsRect() is measured
    // from the box's own corner.
    const QRect inBox(note->mapTo(box, QPoint()), note->size());
    EXPECT_TRUE(box->contentsRect().contains(inBox)) << "its box holds it whole";
}

} // namespace corvane::test
