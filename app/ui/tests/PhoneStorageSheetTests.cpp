// The Phone Storage sheet: its texts and bars, and the sheet over a phone of a running
// app model while its walk runs, after it ends, and when it is left.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/platform/Format.h"
#include "app/platform/HiddenCharacters.h"
#include "app/platform/MainActor.h"
#include "app/ui/tests/ToolSheetScene.h"
#include "app/ui/tests/WidgetTexts.h"
#include "app/ui/tools/PhoneStorageSheet.h"
#include "app/ui/tools/PhoneStorageSheetBar.h"
#include "app/ui/tools/PhoneStorageSheetTexts.h"

#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPRootHandle.h"

#include <gtest/gtest.h>

#include <map>

namespace corvane::test {

namespace Texts = PhoneStorageSheetTexts;

TEST(PhoneStorageSheetTexts, HeaderNoteAndBars) {
    mtpkit::MTPStorage storage;
    storage.description = "Internal Storage";
    storage.capacity = 1000;
    storage.freeSpace = 400;
    EXPECT_EQ(Texts::header("Tom", storage),
              "What's using the space on Tom's internal storage: " + Format::bytes(600) + " used of " +
                  Format::bytes(1000) + ", " + Format::bytes(400) + " free.");
    // More free space than capacity gives 1000 - 2000, so used is expected to stop at 0 instead of
    // wrapping round to a huge count.
    storage.freeSpace = 2000;
    EXPECT_EQ(Texts::used(storage), 0u);
    EXPECT_TRUE(Texts::skipped(1).startsWith("1 folder couldn't be read: "));
    EXPECT_TRUE(Texts::skipped(2).startsWith("2 folders couldn't be read: "));

    // One byte in a million over a width of 200 comes to 0.0002, so the 2 comes from a minimum
    // width and not from the share.
    EXPECT_EQ(PhoneStorageSheetBar::filled(1, 1'000'000, 200), 2) << "a small kind still shows";
    EXPECT_EQ(PhoneStorageSheetBar::filled(500, 1000, 200), 100);
    // The share is 5 / 1 of 200, which is 1000, and the result is held to the full width of 200.
    EXPECT_EQ(PhoneStorageSheetBar::filled(5, 0, 200), 200) << "with nothing used the divisor is 1";
}

namespace {

class PhoneStorageSheetTest : public ToolSheetScene<PhoneStorageSheet, PhoneStorageModel> {
protected:
    // The phone gets its files before startWith, and device is read only after it. The model is
    // built on a changed copy of the first storage's report, so the space used can exceed what the
    // files add up to, while the walk still reads the simulated files.
    void SetUp() override {
        simulated = makePhone("STORE1");
        const std::uint32_t dcim =
            simulated->addFolder(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle, "DCIM");
        simulated->addFile(mtpkit::sim::PhoneStorage::internalID, dcim, "a.jpg", std::string(3000, 'a'));
        second = simulated->addFolder(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle, "Music");
        simulated->addFile(mtpkit::sim::PhoneStorage::internalID, second, "s.mp3", std::string(2000, 's'));
        startWith(simulated);
        // A million bytes used, of which the files account for 5,000.
        mtpkit::MTPStorage reported = device->storages().front();
        reported.capacity = 2'000'000;
        reported.freeSpace = 1'000'000;
        tool = std::make_shared<PhoneStorageModel>(*device, reported);
        // The callback stands for whatever follows the sheet: it only counts its calls and keeps
        // the address of the phone it was given, which the tests compare later.
        sheet = new PhoneStorageSheet(tool, [this](ConnectedDevice &phone) {
            ++freeUpCalls;
            freedOn = &phone;
        });
    }
    // Titles come in the order of the child widgets, and the tests compare that order too.
    // isVisible also needs every parent to be visible, so the list is empty until the sheet is
    // shown.
    QStringList boxes() const {
        QStringList titles;
        for (const QGroupBox *box : sheet->findChildren<QGroupBox *>())
            if (box->isVisible())
                titles << box->title();
        return titles;
    }
    // Only a visible label whose whole text is equal counts; a longer text that merely contains
    // the wanted one does not.
    bool shows(const QString &text) const {
        for (const QLabel *label : sheet->findChildren<QLabel *>())
            if (label->isVisible() && label->text() == text)
                return true;
        return false;
    }

    Phone simulated;
    // Handle of the Music folder, by which a test recognises the walk's request for that folder.
    std::uint32_t second = 0;
    int freeUpCalls = 0;
    ConnectedDevice *freedOn = nullptr;
};

} // namespace

TEST_F(PhoneStorageSheetTest, TheWalkShowsItsProgressThenTheLargestFiles) {
    sheet->show();
    settle();
    EXPECT_FALSE(tool->scanning());
    EXPECT_EQ(boxes(), (QStringList{"By kind", "Largest folders", "Largest files"}));
    EXPECT_TRUE(shows("Photos"));
    EXPECT_TRUE(shows("Music and recordings"));
    EXPECT_TRUE(shows("Apps and system"));
    EXPECT_TRUE(shows("a.jpg"));
    // The files are 3000 and 2000 bytes, so this is the count the walk would end on; it must give
    // way once the results are in.
    EXPECT_FALSE(shows(Texts::looking(2, 5000)));
}

TEST_F(PhoneStorageSheetTest, AFolderNamedWithHiddenCharactersShowsThemByTheirCodesInEveryColumn) {
    const std::uint32_t hostile = simulated->addFolder(
        mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle, "Pixel\u202Eorp\n8\u200B\U000E0041");
    // With 9000 bytes against 3000 and 2000, this file and its folder rank first, so the marked
    // name is sure to be in both lists.
    simulated->addFile(mtpkit::sim::PhoneStorage::internalID, hostile, "big.bin", std::string(9000, 'b'));
    sheet->show();
    settle();
    const QStringList texts = everyShownText(*sheet);
    for (const QString &text : texts)
        EXPECT_TRUE(HiddenCharacters::in(text).empty()) << text.toStdString();
    // Visible characters stay where they are and each hidden one is replaced on the spot. The last
    // one lies beyond 16 bits and is a surrogate pair in a QString, yet it must appear as one
    // code.
    const QString marked = QStringLiteral("Pixel‹U+202E›orp‹U+000A›8‹U+200B›‹U+E0041›");
    // The largest folders and, beside the largest file, the folder it is in.
    EXPECT_GE(texts.filter(marked).size(), 2) << texts.join(" | ").toStdString();
}

TEST_F(PhoneStorageSheetTest, WhileTheWalkRunsOnlyTheCountsShow) {
    // The posted checks may run after the sheet has been deleted; the guarded pointer is then null
    // and they return early.
    QPointer<PhoneStorageSheet> shown = sheet;
    bool seen = false;
    // The request for the Music folder marks the moment when DCIM has been read and Music has not.
    // The checks are posted to the main thread because widgets may be used only there, and they
    // run while the walk still waits for its answer.
    simulated->onCommand([&, shown](const mtpkit::sim::ReceivedCommand &command) {
        if (command.operation == mtpkit::MTPOp::getObjectPropList && command.parameters[0] == second)
            MainActor::post([&, shown] {
                if (!shown)
                    return;
                seen = true;
                EXPECT_EQ(boxes(), (QStringList{"By kind", "Largest folders"}));
                // Only a.jpg has been counted by now: 1 file of 3000 bytes.
                EXPECT_TRUE(shows(Texts::looking(1, 3000)));
                EXPECT_FALSE(shows("Apps and system"));
            });
    });
    sheet->show();
    settle();
    // Without this the test would also pass if the walk never asked for the folder and no check
    // ran.
    EXPECT_TRUE(seen);
}

TEST_F(PhoneStorageSheetTest, FreeUpSpaceStopsTheWalkClosesAndGoesOn) {
    QPointer<PhoneStorageSheet> shown = sheet;
    // Each such command posts a click, so several may be queued. The first one closes the sheet,
    // and the guard makes the later ones do nothing.
    simulated->onCommand([shown](const mtpkit::sim::ReceivedCommand &command) {
        if (command.operation == mtpkit::MTPOp::getObjectPropList)
            MainActor::post([shown] {
                if (shown && shown->isVisible())
                    QTest::mouseClick(button(*shown, "Free Up Space…"), Qt::LeftButton);
            });
    });
    sheet->show();
    settle();
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(freeUpCalls, 1);
    EXPECT_FALSE(tool->scanning());
    // Leaving the sheet stops the walk without leaving an error in the model.
    EXPECT_EQ(tool->error(), std::nullopt);
    EXPECT_LT(tool->files(), 2) << "the walk stopped";
}

TEST_F(PhoneStorageSheetTest, FreeUpSpaceWhileThePhoneIsAwaySaysSoAndGoesOnOnceItIsBack) {
    sheet->show();
    settle();
    unplug(simulated);
    QTest::mouseClick(button(*sheet, "Free Up Space…"), Qt::LeftButton);
    settle();
    // The sheet has to survive the refused click, since the steps below use it again.
    ASSERT_FALSE(sheet.isNull());
    EXPECT_TRUE(shows("The phone is not connected."));
    EXPECT_EQ(freeUpCalls, 0);

    ConnectedDevice &back = plugIn(simulated);
    QTest::mouseClick(button(*sheet, "Free Up Space…"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(freeUpCalls, 1);
    // The callback must get the phone as it is connected now, after the replug.
    EXPECT_EQ(freedOn, &back);
}

TEST_F(PhoneStorageSheetTest, AFullPhoneShowsEveryRowWhole) {
    // Every kind and more largest files than the scroll area holds: the area then lays its
    // content out at its minimum height.
    const auto folder = [this](std::uint32_t parent, const char *name) {
        return simulated->addFolder(mtpkit::sim::PhoneStorage::internalID, parent, name);
    };
    const auto file = [this](std::uint32_t parent, const std::string &name, std::size_t size) {
        simulated->addFile(mtpkit::sim::PhoneStorage::internalID, parent, name, std::string(size, 'x'));
    };
    // The inner call makes the outer folder and returns its handle, which becomes the parent of
    // the folder inside it.
    const std::uint32_t camera = folder(folder(mtpkit::MTPRootHandle, "Pictures"), "Camera");
    // Sizes run from 30,000 to 30,015, so no two are equal and all sixteen rank above the other
    // files.
    for (int index = 0; index < 16; ++index)
        file(camera, "IMG_" + std::to_string(index) + ".jpg", 30'000 + index);
    file(folder(mtpkit::MTPRootHandle, "Movies"), "clip.mp4", 4000);
    file(folder(folder(mtpkit::MTPRootHandle, "WhatsApp"), "Media"), "sent.jpg", 4000);
    file(folder(mtpkit::MTPRootHandle, "Documents"), "letter.pdf", 4000);
    file(folder(mtpkit::MTPRootHandle, "Download"), "game.apk", 4000);
    file(mtpkit::MTPRootHandle, "notes.bin", 4000);
    sheet->show();
    settle();

    std::map<QString, QGroupBox *> shown;
    for (QGroupBox *box : sheet->findChildren<QGroupBox *>())
        shown[box->title()] = box;
    // The map is keyed by title, so this also shows that no two boxes share one. It comes before
    // the lookups because operator[] would add a null box for a missing title.
    ASSERT_EQ(shown.size(), 3u);

    // Rows are the direct children of the box; the labels inside a row would be counted as well
    // without the option.
    const QList<QWidget *> kinds = shown["By kind"]->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(kinds.size(), 8) << "seven kinds and the apps and system";
    const QRect inside = shown["By kind"]->contentsRect();
    // Lower edge of what has been laid out so far. QRect::bottom is top + height - 1: a row at 10
    // with height 20 ends at 29, and the next one may not start above that.
    int below = inside.top();
    for (const QWidget *row : kinds) {
        EXPECT_GE(row->geometry().top(), below) << "rows do not overlap";
        EXPECT_LE(row->geometry().bottom(), inside.bottom()) << "the box holds the whole row";
        EXPECT_GE(row->height(), row->sizeHint().height()) << "the row is not squeezed";
        below = row->geometry().bottom();
    }

    const QList<QWidget *> files =
        shown["Largest files"]->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    // The phone holds 23 files: 16 pictures, 5 others of 4000 bytes, and the 2 from SetUp. The
    // list therefore stops at 20.
    ASSERT_EQ(files.size(), 20);
    for (const QWidget *row : files) {
        const QList<QLabel *> labels = row->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
        // The path and the size are the last two labels of a row, whatever stands before them.
        const QLabel *path = labels.at(labels.size() - 2);
        const QLabel *size = labels.back();
        EXPECT_FALSE(path->geometry().intersects(size->geometry())) << path->text().toStdString();
        // The label's text may already be shortened; what it holds now must fit its width, or the
        // end would be cut off in drawing.
        EXPECT_GE(path->width(), path->fontMetrics().horizontalAdvance(path->text()))
            << "the path shows whole or shortened, never cut";
    }
}

TEST_F(PhoneStorageSheetTest, ReturnAndEscapeClose) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        // The first key deletes the sheet made in SetUp, so the second round needs a new one on
        // the same model.
        if (!sheet)
            sheet = new PhoneStorageSheet(tool, {});
        sheet->show();
        QApplication::processEvents();
        QTest::keyClick(sheet, key);
        settle();
        EXPECT_TRUE(sheet.isNull()) << key;
    }
    EXPECT_EQ(freeUpCalls, 0);
}

} // namespace corvane::test
