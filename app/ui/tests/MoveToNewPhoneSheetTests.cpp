#include "app/browser/tests/ScriptedPanelRunner.h"
#include "app/move/MoveTexts.h"
#include "app/move/tests/MoveScene.h"
#include "app/phones/ShownName.h"
#include "app/transfers/TransferItem.h"
#include "app/ui/tools/MoveGridCell.h"
#include "app/ui/tools/MoveStatusLine.h"
#include "app/ui/tools/MoveToNewPhoneSheet.h"
#include "testsupport/app/QtPrinting.h"

#include "MTPKit/codec/MTPOp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane::test {

namespace {

// The row's buttons as shown, the default one in brackets, a disabled one in parentheses.
QStringList buttonRow(const QWidget &sheet) {
    QStringList titles;
    for (const QPushButton *button : sheet.findChildren<QPushButton *>()) {
        if (!button->isVisibleTo(&sheet) || button->isCheckable() || button->text().endsWith(u'\u2026'))
            continue;
        QString title = button->text();
        if (button->isDefault())
            title = "[" + title + "]";
        if (!button->isEnabled())
            title = "(" + title + ")";
        titles << title;
    }
    return titles;
}

QAbstractButton *shown(const QWidget &sheet, const QString &title) {
    for (QAbstractButton *candidate : sheet.findChildren<QAbstractButton *>())
        if (candidate->text() == title && candidate->isVisibleTo(&sheet))
            return candidate;
    return nullptr;
}

void click(QAbstractButton *button) {
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    ManualClock::settle();
}

QString status(const QWidget &sheet) { return sheet.findChild<MoveStatusLine *>()->title(); }

// The texts the sheet shows now, its boxes' titles among them.
QStringList shownTexts(const QWidget &sheet) {
    QStringList texts;
    for (const QLabel *label : sheet.findChildren<QLabel *>())
        if (label->isVisibleTo(&sheet) && !label->text().isEmpty())
            texts << label->text();
    for (const QGroupBox *box : sheet.findChildren<QGroupBox *>())
        if (box->isVisibleTo(&sheet))
            texts << box->title();
    return texts;
}

// A click where the button is drawn while the phone holds an answer: nothing waits for it.
void pressAt(QAbstractButton *button) {
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    ManualClock::runQueuedWork();
}

void press(QWidget *sheet, Qt::Key key) {
    QTest::keyClick(sheet, key);
    ManualClock::settle();
}

class MoveSheet : public ::testing::Test, public MoveScene {
protected:
    QPointer<MoveToNewPhoneSheet> open(ConnectedDevice &device) {
        QPointer<MoveToNewPhoneSheet> sheet = new MoveToNewPhoneSheet(model(device));
        sheet->open();
        ManualClock::settle();
        QCoreApplication::processEvents();
        return sheet;
    }
    // Starts step 1 where its button is drawn; the phone holds its answer to the step's
    // first listing. False when the step never asked.
    static bool heldInStepOne(QWidget &sheet, mtpkit::sim::PhoneFaults &faults) {
        faults.hold(mtpkit::MTPOp::getObjectPropList);
        pressAt(shown(sheet, "Copy to This Computer"));
        return faults.waitUntilHeld();
    }
    // A move of another phone holding one photo, listed where the sheet finds it.
    void saveOldPhonesMove() {
        const std::filesystem::path folder = home() / "move";
        write(folder / "Files" / "DCIM" / "a.jpg", "aaa");
        PhoneMove{"Old", "OLD", {}, {}, Convert::fromPath(folder), std::nullopt, std::nullopt}.save();
    }
    std::shared_ptr<ScriptedPanelRunner> panels = std::make_shared<ScriptedPanelRunner>();
    PanelRunner::Scope installedPanels{panels};
};

TEST(MoveSheetGrid, HeightFollowsTheRows) {
    EXPECT_EQ(MoveToNewPhoneSheet::gridHeight(7), 66);
    EXPECT_EQ(MoveToNewPhoneSheet::gridHeight(3), 22);
    EXPECT_EQ(MoveToNewPhoneSheet::gridHeight(20), 154);
    EXPECT_EQ(MoveToNewPhoneSheet::gridHeight(0), 0);
}

TEST_F(MoveSheet, CopyingFromTheOldPhoneThroughTheButtons) {
    ConnectedDevice &phone = plugIn("OLD");
    tree(phone).file("DCIM/a.jpg", "aaa");
    tree(phone).file("Download/d.pdf", "dd");
    QPointer<MoveToNewPhoneSheet> sheet = open(phone);
    EXPECT_EQ(buttonRow(*sheet), (QStringList{"Cancel", "[Copy to This Computer]"}));

    click(shown(*sheet, "DCIM"));
    click(shown(*sheet, "Download"));
    EXPECT_EQ(buttonRow(*sheet), (QStringList{"Cancel", "([Copy to This Computer])"})) << "nothing ticked";
    click(shown(*sheet, "DCIM"));
    EXPECT_EQ(buttonRow(*sheet), (QStringList{"Cancel", "[Copy to This Computer]"}));

    click(shown(*sheet, "Copy to This Computer"));
    finishTransfers();
    QCoreApplication::processEvents();
    EXPECT_EQ(status(*sheet), "Copied 1 file (3 bytes). 0 already there.") << "its copy has ended";
    EXPECT_EQ(buttonRow(*sheet), QStringList{"[Done]"});
    EXPECT_EQ(text(sheet->model().destination() / "Files" / "DCIM" / "a.jpg"), "aaa");
    closeNotices();
    click(shown(*sheet, "Done"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!sheet || !sheet->isVisible()) << "closed";
    delete sheet;
}

TEST_F(MoveSheet, ChoosingAFolderThatHoldsNoMove) {
    ConnectedDevice &phone = plugIn("NEW");
    QPointer<MoveToNewPhoneSheet> sheet = open(phone);
    click(shown(*sheet, "2. Copy to New Phone"));
    EXPECT_EQ(buttonRow(*sheet), (QStringList{"Cancel", "([Copy to Pixel 7])"}));
    EXPECT_EQ(sheet->findChildren<QComboBox *>().front()->currentText(), "None yet");
    panels->results.push_back({PanelRunner::ok, {home()}});
    int notices = 0;
    this->notices->answerModalNotices(
        [&](const RecordingNoticePresenter::Record &record, Notice::Checkbox *) {
            ++notices;
            EXPECT_EQ(record.title, "Not a move");
            EXPECT_EQ(record.message, "That folder wasn't made by Move to New Phone.");
            EXPECT_EQ(record.buttons, QStringList{"OK"});
            return 0;
        });
    click(shown(*sheet, "Choose Folder\u2026"));
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(sheet->model().chosenMove(), std::nullopt);
    delete sheet;
}

TEST_F(MoveSheet, ACheckWithFilesMissingOffersToCopyThem) {
    ConnectedDevice &phone = plugIn("NEW");
    saveOldPhonesMove();
    QPointer<MoveToNewPhoneSheet> sheet = open(phone);
    EXPECT_EQ(sheet->model().step(), MoveModel::Step::toNew);
    click(shown(*sheet, "3. Check"));
    click(shown(*sheet, "Check Pixel 7"));
    EXPECT_EQ(status(*sheet), "1 file of 1 isn't on Pixel 7 yet. Keep your old phone until it is.");
    EXPECT_EQ(sheet->findChild<MoveStatusLine *>()->gapRows(), QStringList{"DCIM: 1 file, 3 bytes"});
    EXPECT_EQ(buttonRow(*sheet), (QStringList{"Cancel", "[Copy Missing Files]"}));
    click(shown(*sheet, "Copy Missing Files"));
    finishTransfers();
    EXPECT_EQ(sheet->model().step(), MoveModel::Step::toNew);
    EXPECT_EQ(phoneText(phone, "DCIM/a.jpg"), "aaa");
    click(shown(*sheet, "3. Check"));
    click(shown(*sheet, "Check Pixel 7"));
    EXPECT_EQ(status(*sheet),
              "Everything is on Pixel 7: 1 file, 3 bytes. It's safe to reset your old phone.");
    EXPECT_TRUE(sheet->findChild<MoveStatusLine *>()->gapRows().isEmpty());
    EXPECT_EQ(sheet->findChild<QLabel *>("moveStatus")->font().weight(), QFont::DemiBold);
    EXPECT_EQ(buttonRow(*sheet), QStringList{"[Done]"});
    closeNotices();
    delete sheet;
}

// The new phone holds one of the move's photos at another size: Copy Missing Files copies
// the other and says, on the sheet, which one it left alone and why.
TEST_F(MoveSheet, CopyMissingFilesNamesWhatItLeftAlone) {
    ConnectedDevice &phone = plugIn("NEW", "Pixel 8");
    saveOldPhonesMove();
    write(home() / "move" / "Files" / "DCIM" / "b.jpg", "bb");
    tree(phone).file("DCIM/a.jpg", "a different photo");
    QPointer<MoveToNewPhoneSheet> sheet = open(phone);
    click(shown(*sheet, "3. Check"));
    click(shown(*sheet, "Check Pixel 8"));
    EXPECT_EQ(status(*sheet), "2 files of 2 aren't on Pixel 8 yet. Keep your old phone until they are.");
    click(shown(*sheet, "Copy Missing Files"));
    EXPECT_EQ(status(*sheet), "Copying 1 file (2 bytes). 0 already there. Progress is shown in Transfers. "
                              "When it has finished, use step 3, Check.");
    EXPECT_EQ(sheet->findChild<MoveStatusLine *>()->leftAloneText(),
              MoveTexts::leftAlone({"DCIM/a.jpg"}, "Pixel 8"));
    finishTransfers();
    EXPECT_EQ(phoneText(phone, "DCIM/b.jpg"), "bb");
    closeNotices();
    delete sheet;
}

// A long "Left alone" line under step 2's result: at the size the sheet opens at, and on a
// screen too short for the whole sheet, the line and the Done button are shown whole.
TEST_F(MoveSheet, StepTwosLeftAloneLineLeavesDoneInSight) {
    ConnectedDevice &phone = plugIn("NEW", "Pixel 8");
    saveOldPhonesMove();
    for (const char *name : {"b.jpg", "c.jpg", "IMG_20260101_120000_with_a_long_name.jpg"}) {
        write(home() / "move" / "Files" / "DCIM" / name, "cc");
        tree(phone).file(std::string("DCIM/") + name, "a different photo");
    }
    write(home() / "move" / "Files" / "DCIM" / "new.jpg", "n");
    QPointer<MoveToNewPhoneSheet> sheet = open(phone);
    click(shown(*sheet, "Copy to Pixel 8"));
    finishTransfers();
    QCoreApplication::processEvents();
    ASSERT_FALSE(sheet->findChild<MoveStatusLine *>()->leftAloneText().isEmpty());
    const auto whole = [&] {
        for (const QWidget *part : {static_cast<QWidget *>(shown(*sheet, "Done")),
                                    static_cast<QWidget *>(sheet->findChild<MoveStatusLine *>())}) {
            ASSERT_NE(part, nullptr);
            EXPECT_EQ(part->visibleRegion().boundingRect(), part->rect()) << part->metaObject()->className();
        }
    };
    whole();
    // As a short screen leaves it: the page scrolls, the result and the buttons stay.
    sheet->resize(sheet->width(), sheet->height() - 150);
    QCoreApplication::processEvents();
    whole();
    closeNotices();
    delete sheet;
}

// Stop while step 1's copies wait for the phone: none is left running, and the sheet says
// how many files were left.
TEST_F(MoveSheet, StopDuringStepOneStopsItsCopiesAndSaysWhatWasLeft) {
    ConnectedDevice &phone = plugIn("OLD");
    tree(phone).file("DCIM/a.jpg", "aaa");
    tree(phone).file("DCIM/b.jpg", "bb");
    tree(phone).file("Music/m.mp3", "m");
    QPointer<MoveToNewPhoneSheet> sheet = open(phone);
    ASSERT_TRUE(heldAtListing(phone, "Music", [&] { pressAt(shown(*sheet, "Copy to This Computer")); }));
    ASSERT_EQ(transfers_.items().size(), 2u);
    pressAt(shown(*sheet, "Stop"));
    simulated(phone).faults().letGo();
    ManualClock::settle();
    finishTransfers();
    for (const auto &item : transfers_.items())
        EXPECT_EQ(item->state().kind, TransferItem::State::Kind::cancelled);
    EXPECT_EQ(status(*sheet), MoveTexts::stoppedFromOld(2, 5));
    EXPECT_EQ(buttonRow(*sheet), (QStringList{"Cancel", "[Copy to This Computer]"}));
    delete sheet;
}

// Step 1 cut by an unplug after DCIM/a's copies were handed over: the sheet offers Stop and
// Done while it waits, and once the phone is back and every copy has ended, its line counts
// the whole step and one report tells it.
TEST_F(MoveSheet, StepOneAcrossAnUnplugTellsTheWholeStep) {
    const auto fill = [&](ConnectedDevice &phone) {
        for (int i = 0; i < 120; ++i)
            tree(phone).file("DCIM/a/f" + std::to_string(i), "x");
        tree(phone).file("DCIM/b/later.jpg", "b");
        tree(phone).file("Music/m.mp3", "mm");
    };
    ConnectedDevice &old = plugIn("OLD");
    fill(old);
    QPointer<MoveToNewPhoneSheet> sheet = open(old);
    ASSERT_TRUE(heldAtListing(old, "DCIM/b", [&] { pressAt(shown(*sheet, "Copy to This Computer")); }));
    unplugNow(old, [&] { simulated(old).faults().letGo(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(status(*sheet),
              "Pixel 7 was disconnected. Copying carries on when it's connected again, as long as Corvane "
              "stays open (after a quit, copy again: it copies only what's missing).");
    EXPECT_EQ(buttonRow(*sheet), (QStringList{"Stop", "[Done]"}));

    ConnectedDevice &back = plugIn("OLD");
    fill(back);
    transfers_.resumeInterrupted(back);
    clock->advance(std::chrono::seconds(2));
    ManualClock::settle();
    finishTransfers();
    QCoreApplication::processEvents();
    EXPECT_EQ(status(*sheet), "Copied 122 files (123 bytes). 0 already there.");
    EXPECT_EQ(buttonRow(*sheet), QStringList{"[Done]"});
    closeNotices();
    EXPECT_EQ(std::ranges::count(notices->notices(), QStringLiteral("Move to New Phone finished"),
                                 &RecordingNoticePresenter::Record::title),
              1);
    delete sheet;
}

// Stop while step 1 waits for its phone: the copies cut off by the unplug are cancelled and
// the sheet says what was left.
TEST_F(MoveSheet, StopWhileStepOneWaitsForItsPhone) {
    ConnectedDevice &old = plugIn("OLD");
    for (int i = 0; i < 100; ++i)
        tree(old).file("DCIM/a/f" + std::to_string(i), "x");
    tree(old).file("DCIM/b/later.jpg", "b");
    QPointer<MoveToNewPhoneSheet> sheet = open(old);
    ASSERT_TRUE(heldAtListing(old, "DCIM/b", [&] { pressAt(shown(*sheet, "Copy to This Computer")); }));
    unplugNow(old, [&] { simulated(old).faults().letGo(); });
    QCoreApplication::processEvents();
    click(shown(*sheet, "Stop"));
    EXPECT_EQ(status(*sheet), MoveTexts::stoppedFromOld(100, 100));
    EXPECT_EQ(buttonRow(*sheet), (QStringList{"Cancel", "[Copy to This Computer]"}));
    for (const auto &item : transfers_.items())
        EXPECT_EQ(item->state().kind, TransferItem::State::Kind::cancelled);
    delete sheet;
}

// The sheet opened again from the phone's menu while its step 1 waits, with the phone back:
// it shows that step, its line and Stop, offers no second step 1, and its Stop stops the
// step and its copies.
TEST_F(MoveSheet, ASecondSheetWhileStepOneWaitsShowsThatStepAndStopsIt) {
    const auto fromMenu = [&](ConnectedDevice &phone) {
        QPointer<MoveToNewPhoneSheet> sheet =
            new MoveToNewPhoneSheet(MoveModel::forPhone(phone, phone.storages().front()));
        sheet->open();
        ManualClock::settle();
        QCoreApplication::processEvents();
        return sheet;
    };
    ConnectedDevice &old = plugIn("OLD");
    for (int i = 0; i < 100; ++i)
        tree(old).file("DCIM/a/f" + std::to_string(i), "x");
    tree(old).file("DCIM/b/later.jpg", "b");
    QPointer<MoveToNewPhoneSheet> first = fromMenu(old);
    ASSERT_TRUE(heldAtListing(old, "DCIM/b", [&] { pressAt(shown(*first, "Copy to This Computer")); }));
    unplugNow(old, [&] { simulated(old).faults().letGo(); });
    QCoreApplication::processEvents();
    const QString waiting = status(*first);
    click(shown(*first, "Done"));
    EXPECT_TRUE(!first || !first->isVisible()) << "Done closes the sheet and leaves the step waiting";

    ConnectedDevice &back = plugIn("OLD");
    QPointer<MoveToNewPhoneSheet> second = fromMenu(back);
    EXPECT_EQ(status(*second), waiting);
    EXPECT_EQ(buttonRow(*second), (QStringList{"Stop", "[Done]"}));
    EXPECT_EQ(shown(*second, "Copy to This Computer"), nullptr);
    click(shown(*second, "Stop"));
    EXPECT_EQ(status(*second), MoveTexts::stoppedFromOld(100, 100));
    // The stopped step does not take up the phone that is back.
    clock->advance(std::chrono::seconds(4));
    ManualClock::settle();
    EXPECT_EQ(transfers_.items().size(), 100u);
    for (const auto &item : transfers_.items())
        EXPECT_EQ(item->state().kind, TransferItem::State::Kind::cancelled);
    EXPECT_EQ(status(*second), MoveTexts::stoppedFromOld(100, 100));
    delete second;
    delete first;
}

// Two sheets opened before either started step 1 both offer it; the second press is refused
// while the first step copies, and the phone's files are queued once.
TEST_F(MoveSheet, ASecondSheetOpenedBeforeStepOneStartedDoesNotStartAnother) {
    ConnectedDevice &old = plugIn("OLD");
    for (int i = 0; i < 10; ++i)
        tree(old).file("DCIM/a/f" + std::to_string(i), "x");
    tree(old).file("DCIM/b/later.jpg", "b");
    QPointer<MoveToNewPhoneSheet> first =
        new MoveToNewPhoneSheet(MoveModel::forPhone(old, old.storages().front()));
    QPointer<MoveToNewPhoneSheet> second =
        new MoveToNewPhoneSheet(MoveModel::forPhone(old, old.storages().front()));
    for (MoveToNewPhoneSheet *sheet : {first.data(), second.data()})
        sheet->open();
    ManualClock::settle();
    QCoreApplication::processEvents();
    ASSERT_TRUE(heldAtListing(old, "DCIM/b", [&] { pressAt(shown(*first, "Copy to This Computer")); }));
    pressAt(shown(*second, "Copy to This Computer"));
    EXPECT_EQ(status(*second), MoveTexts::alreadyCopyingFrom(shownName(old)));
    simulated(old).faults().letGo();
    ManualClock::settle();
    finishTransfers();
    QCoreApplication::processEvents();
    EXPECT_EQ(transfers_.items().size(), 11u);
    EXPECT_EQ(status(*first), "Copied 11 files (11 bytes). 0 already there.");
    delete second;
    delete first;
}

// Copies of step 1 that fail (the phone lost the files after listing them): the line says
// so in words and offers the step again.
TEST_F(MoveSheet, StepOnesFailedCopiesAreToldAndOfferedAgain) {
    ConnectedDevice &old = plugIn("OLD");
    tree(old).file("DCIM/a.jpg", "aaa");
    tree(old).file("DCIM/Camera/b.jpg", "bb");
    tree(old).file("DCIM/Camera/c.jpg", "c");
    tree(old).file("Music/m.mp3", "mm");
    QPointer<MoveToNewPhoneSheet> sheet = open(old);
    ASSERT_TRUE(heldAtListing(old, "Music", [&] { pressAt(shown(*sheet, "Copy to This Computer")); }));
    for (const char *lost : {"DCIM/Camera/b.jpg", "DCIM/Camera/c.jpg"})
        simulated(old).remove(*simulated(old).find(mtpkit::sim::PhoneStorage::internalID, lost));
    simulated(old).faults().letGo();
    ManualClock::settle();
    finishTransfers();
    QCoreApplication::processEvents();
    EXPECT_EQ(status(*sheet), "Copied 2 files (5 bytes). 2 files couldn't be copied. 0 already there. "
                              "Copying again copies only what's missing.");
    EXPECT_EQ(buttonRow(*sheet), (QStringList{"Cancel", "[Copy to This Computer]"}));
    closeNotices();
    delete sheet;
}

// At the size the sheet opens at, a label is cut only where it does not fit, in its middle,
// and what is shown fits where the style draws it, its closing parenthesis kept.
TEST_F(MoveSheet, GridLabelsFitWhereTheyAreDrawn) {
    ConnectedDevice &phone = plugIn("OLD");
    mtpkit::sim::AppPhoneTree phoneTree = tree(phone);
    phoneTree.whatsApp(mtpkit::sim::AppPhoneTree::whatsAppPlace, {});
    phoneTree.folder("WhatsApp/Media");
    phoneTree.signal({});
    phoneTree.file("Recordings/r.m4a", "r");
    phoneTree.file("DCIM/a.jpg", "a");
    QPointer<MoveToNewPhoneSheet> sheet = open(phone);
    const QList<MoveGridCell *> cells = sheet->findChildren<MoveGridCell *>();
    ASSERT_GE(cells.size(), 4);
    for (const MoveGridCell *cell : cells) {
        SCOPED_TRACE(cell->name().toStdString());
        QStyleOptionButton option;
        option.initFrom(cell);
        option.text = cell->text();
        option.icon = cell->icon();
        option.iconSize = cell->iconSize();
        const int room = cell->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, cell).width() -
                         cell->iconSize().width() - 4;
        const int whole = cell->fontMetrics().horizontalAdvance(cell->name());
        EXPECT_LE(cell->fontMetrics().horizontalAdvance(cell->text()), room) << "drawn whole";
        if (whole <= room) {
            EXPECT_EQ(cell->text(), cell->name()) << "not cut where it fits";
        } else {
            EXPECT_TRUE(cell->text().contains(u'\u2026'));
            EXPECT_EQ(cell->text().back(), cell->name().back()) << "its end is kept";
        }
        if (cell->name().endsWith(')'))
            EXPECT_EQ(cell->toolTip(), cell->name()) << "a folder's whole label";
    }
    delete sheet;
}

// A move of another phone holding a photo, WhatsApp's chat backup and a recording.
class GuidedMove : public MoveSheet {
protected:
    void SetUp() override {
        write(folder / "Files" / "DCIM" / "a.jpg", "aaa");
        write(folder / "Apps" / "WhatsApp" / "WhatsApp" / "Databases" / "msgstore.db.crypt14", "chats");
        write(folder / "Apps" / "Voice and Call Recordings" / "Recordings" / "r.m4a", "rr");
        PhoneMove{"Old", "OLD", {}, {}, Convert::fromPath(folder), std::nullopt, std::nullopt}.save();
    }
    // Goes through the guide's question and both cards to its last screen.
    void confirmEverything(QWidget *sheet) {
        click(shown(*sheet, "Yes, It's Up to Date"));
        for (int card = 0; card < 2; ++card) {
            click(shown(*sheet, "I've done this"));
            click(shown(*sheet, "Next"));
        }
    }
    const std::filesystem::path folder = home() / "move";
};

TEST_F(GuidedMove, ContinueLeadsThroughTheGuideIntoTheCopyAndTheStepsAfterIt) {
    ConnectedDevice &phone = plugIn("NEW");
    QPointer<MoveToNewPhoneSheet> sheet = open(phone);
    const QStringList page = shownTexts(*sheet);
    EXPECT_TRUE(page.contains("Apps in this move"));
    EXPECT_TRUE(page.contains("WhatsApp"));
    EXPECT_TRUE(page.contains("Voice and Call Recordings"));
    EXPECT_TRUE(page.contains("Continue shows what to do on the phone before copying."));
    EXPECT_EQ(buttonRow(*sheet), (QStringList{"Cancel", "[Continue]"}));

    press(sheet, Qt::Key_Return);
    EXPECT_TRUE(shownTexts(*sheet).contains("Was this backup made just now?"));
    EXPECT_FALSE(shownTexts(*sheet).contains("Apps in this move")) << "the guide replaces the page";
    EXPECT_EQ(shown(*sheet, "Cancel"), nullptr) << "and the button row";
    press(sheet, Qt::Key_Escape);
    ASSERT_FALSE(sheet.isNull()) << "Escape leaves the guide, not the sheet";
    EXPECT_EQ(buttonRow(*sheet), (QStringList{"Cancel", "[Continue]"}));
    EXPECT_TRUE(transfers_.items().empty());

    click(shown(*sheet, "Continue"));
    confirmEverything(sheet);
    EXPECT_TRUE(shownTexts(*sheet).contains("Ready to copy"));
    click(shown(*sheet, "Copy to Pixel 7"));
    EXPECT_EQ(status(*sheet), "Copying 3 files (10 bytes). 0 already there. Progress is shown in "
                              "Transfers. When it has finished, use step 3, Check.");
    const QStringList after = shownTexts(*sheet);
    EXPECT_TRUE(after.contains("When Transfers shows the copies have finished:"));
    EXPECT_TRUE(after.contains("Open WhatsApp and verify the same phone number you used on the old phone."));
    EXPECT_FALSE(after.contains("Apps in this move"));
    EXPECT_EQ(buttonRow(*sheet), QStringList{"[Done]"});

    finishTransfers();
    EXPECT_EQ(phoneText(phone, "DCIM/a.jpg"), "aaa");
    EXPECT_EQ(phoneText(phone, "Android/media/com.whatsapp/WhatsApp/Databases/msgstore.db.crypt14"), "chats");
    EXPECT_EQ(phoneText(phone, "Recordings/r.m4a"), "rr");
    closeNotices();
    delete sheet;
}

TEST_F(GuidedMove, ChangingTheStepEndsTheGuide) {
    ConnectedDevice &phone = plugIn("NEW");
    QPointer<MoveToNewPhoneSheet> sheet = open(phone);
    click(shown(*sheet, "Continue"));
    ASSERT_NE(shown(*sheet, "Yes, It's Up to Date"), nullptr);
    click(shown(*sheet, "3. Check"));
    click(shown(*sheet, "2. Copy to New Phone"));
    EXPECT_EQ(shown(*sheet, "Yes, It's Up to Date"), nullptr);
    EXPECT_EQ(buttonRow(*sheet), (QStringList{"Cancel", "[Continue]"}));
    delete sheet;
}

// Apps without steps before copying copy at once; the steps after it show even with no
// app to name.
TEST_F(MoveSheet, AMoveWithoutGuidedAppsCopiesAtOnce) {
    ConnectedDevice &phone = plugIn("NEW");
    const std::filesystem::path folder = home() / "move";
    write(folder / "Files" / "DCIM" / "a.jpg", "aaa");
    write(folder / "Apps" / "Voice and Call Recordings" / "Recordings" / "r.m4a", "rr");
    PhoneMove{"Old", "OLD", {}, {}, Convert::fromPath(folder), std::nullopt, std::nullopt}.save();
    QPointer<MoveToNewPhoneSheet> sheet = open(phone);
    EXPECT_TRUE(shownTexts(*sheet).contains("Voice and Call Recordings"));
    EXPECT_FALSE(shownTexts(*sheet).contains("Continue shows what to do on the phone before copying."));
    EXPECT_EQ(buttonRow(*sheet), (QStringList{"Cancel", "[Copy to Pixel 7]"}));
    press(sheet, Qt::Key_Return);
    EXPECT_TRUE(shownTexts(*sheet).contains("When Transfers shows the copies have finished:"));
    EXPECT_EQ(buttonRow(*sheet), QStringList{"[Done]"});
    finishTransfers();
    EXPECT_EQ(phoneText(phone, "Recordings/r.m4a"), "rr");
    closeNotices();
    delete sheet;
}

// Twenty folders, seven rows: the page has the room, so none waits behind the scroll bar.
TEST_F(MoveSheet, TheGridUsesThePagesRoomBeforeScrolling) {
    ConnectedDevice &phone = plugIn("OLD");
    for (int index = 0; index < 20; ++index)
        tree(phone).file("Folder " + std::to_string(index) + "/a.jpg", "a");
    QPointer<MoveToNewPhoneSheet> sheet = open(phone);
    const QList<MoveGridCell *> cells = sheet->findChildren<MoveGridCell *>();
    ASSERT_EQ(cells.size(), 20);
    const QWidget *viewport = sheet->findChild<QScrollArea *>()->viewport();
    for (const MoveGridCell *cell : cells)
        EXPECT_TRUE(viewport->rect().contains(QRect(cell->mapTo(viewport, QPoint(0, 0)), cell->size())))
            << cell->name().toStdString();
    delete sheet;
}

// Fourteen entries, the longest name cut in its middle: every tick shows whole in the grid.
TEST_F(MoveSheet, TheGridShowsFourteenEntriesWhole) {
    ConnectedDevice &phone = plugIn("OLD");
    const QString longName = "A folder with a name far too long for one column of the grid";
    for (int index = 0; index < 13; ++index)
        tree(phone).file("Folder " + std::to_string(index) + "/a.jpg", "a");
    tree(phone).file(longName.toStdString() + "/a.jpg", "a");
    QPointer<MoveToNewPhoneSheet> sheet = open(phone);
    const QList<MoveGridCell *> cells = sheet->findChildren<MoveGridCell *>();
    ASSERT_EQ(cells.size(), 14);
    const QWidget *viewport = sheet->findChild<QScrollArea *>()->viewport();
    for (const MoveGridCell *cell : cells) {
        SCOPED_TRACE(cell->name().toStdString());
        const QRect drawn(cell->mapTo(viewport, QPoint(0, 0)), cell->size());
        EXPECT_TRUE(viewport->rect().contains(drawn)) << "clipped";
        EXPECT_GE(cell->height(), cell->fontMetrics().height()) << "taller than its text";
        if (cell->name() == longName) {
            EXPECT_TRUE(cell->text().contains(u'\u2026'));
            EXPECT_TRUE(cell->text().startsWith("A folder"));
            EXPECT_EQ(cell->toolTip(), longName);
        }
    }
    delete sheet;
}

// The phone goes while the sheet is open: its name stays in every text, a step pressed
// says it is away, and the same phone back is checked.
TEST_F(MoveSheet, TheSheetKeepsItsPhoneAcrossAnUnplug) {
    ConnectedDevice &phone = plugIn("NEW");
    saveOldPhonesMove();
    QPointer<MoveToNewPhoneSheet> sheet = open(phone);
    click(shown(*sheet, "3. Check"));
    unplugNow(phone);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shownTexts(*sheet).contains("Checks that every file of the move is on Pixel 7, with the same "
                                            "size. Nothing is changed on the phone."));
    click(shown(*sheet, "Check Pixel 7"));
    EXPECT_EQ(status(*sheet), "Pixel 7 isn't connected. Connect it, then try again.");

    ConnectedDevice &back = plugIn("NEW");
    tree(back).file("DCIM/a.jpg", "aaa");
    click(shown(*sheet, "Check Pixel 7"));
    EXPECT_EQ(status(*sheet),
              "Everything is on Pixel 7: 1 file, 3 bytes. It's safe to reset your old phone.");
    delete sheet;
}

// A nickname is shown as it is typed, never read as markup.
TEST_F(MoveSheet, ThePhonesNameIsShownAsItIs) {
    ConnectedDevice &phone = plugIn("NEW");
    phone.setNickname("<b>Mine</b>");
    saveOldPhonesMove();
    tree(phone).file("DCIM/a.jpg", "aaa");
    QPointer<MoveToNewPhoneSheet> sheet = open(phone);
    click(shown(*sheet, "3. Check"));
    click(shown(*sheet, "Check <b>Mine</b>"));
    int named = 0;
    for (const QLabel *label : sheet->findChildren<QLabel *>())
        if (label->text().contains("<b>Mine</b>")) {
            ++named;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    EXPECT_GE(named, 3) << "the page, the status line and the step 2 page name the phone";
    delete sheet;
}

// Step 1 runs while the window is minimised and brought back: the sheet does not look at
// the phone again, so Stop still stops step 1 and nothing more is queued.
TEST_F(MoveSheet, MinimisingDuringStepOneLeavesStopToIt) {
    ConnectedDevice &phone = plugIn("OLD");
    tree(phone).file("DCIM/a.jpg", "aaa");
    mtpkit::sim::PhoneFaults &faults = simulated(phone).faults();
    QPointer<MoveToNewPhoneSheet> sheet = open(phone);
    ASSERT_TRUE(heldInStepOne(*sheet, faults));
    sheet->setWindowState(Qt::WindowMinimized);
    ManualClock::runQueuedWork();
    sheet->setWindowState(Qt::WindowNoState);
    ManualClock::runQueuedWork();
    EXPECT_EQ(buttonRow(*sheet), (QStringList{"Stop", "[Done]"}));
    pressAt(shown(*sheet, "Stop"));
    faults.letGo();
    ManualClock::settle();
    finishTransfers();
    EXPECT_EQ(sheet->model().phase(), MoveModel::Phase::stopped(MoveTexts::stoppedFromOld(0, 0)));
    EXPECT_EQ(status(*sheet), MoveTexts::stoppedFromOld(0, 0));
    EXPECT_TRUE(transfers_.items().empty());
    EXPECT_EQ(buttonRow(*sheet), (QStringList{"Cancel", "[Copy to This Computer]"}));
    delete sheet;
}

// Progress redraws the sheet between the press and the release of Stop: the press lands.
TEST_F(MoveSheet, StopPressedWhileProgressChangesStops) {
    ConnectedDevice &phone = plugIn("OLD");
    tree(phone).file("DCIM/a.jpg", "aaa");
    mtpkit::sim::PhoneFaults &faults = simulated(phone).faults();
    QPointer<MoveToNewPhoneSheet> sheet = open(phone);
    ASSERT_TRUE(heldInStepOne(*sheet, faults));
    const QPointer<QAbstractButton> stop = shown(*sheet, "Stop");
    ASSERT_NE(stop, nullptr);
    const QPoint at(8, stop->height() / 2);
    QTest::mousePress(stop, Qt::LeftButton, {}, at);
    // The root's listing comes back: the step moves on to DCIM, redrawn, and is held at its
    // listing.
    ASSERT_TRUE(heldAtListing(phone, "DCIM", [&] { faults.letGo(); }));
    ASSERT_EQ(sheet->model().scanFolder(), "DCIM");
    // A row built anew since the press has another Stop, which never saw the press.
    QTest::mouseRelease(stop ? stop.data() : shown(*sheet, "Stop"), Qt::LeftButton, {}, at);
    faults.letGo();
    ManualClock::settle();
    finishTransfers();
    EXPECT_EQ(sheet->model().phase().kind, MoveModel::Phase::Kind::stopped);
    EXPECT_TRUE(transfers_.items().empty());
    delete sheet;
}

} // namespace

} // namespace corvane::test
