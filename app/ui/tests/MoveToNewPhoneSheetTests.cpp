#include "app/browser/tests/ScriptedPanelRunner.h"
#include "app/move/tests/MoveScene.h"
#include "app/ui/tools/MoveToNewPhoneSheet.h"
#include "testsupport/app/QtPrinting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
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

QString status(const QWidget &sheet) { return sheet.findChild<QLabel *>("moveStatus")->text(); }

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
    std::shared_ptr<ScriptedPanelRunner> panels = std::make_shared<ScriptedPanelRunner>();
    PanelRunner::Scope installedPanels{panels};
};

TEST(MoveSheetGrid, HeightFollowsTheRowsUpToSix) {
    EXPECT_EQ(MoveToNewPhoneSheet::gridHeight(7), 66);
    EXPECT_EQ(MoveToNewPhoneSheet::gridHeight(3), 22);
    EXPECT_EQ(MoveToNewPhoneSheet::gridHeight(20), 132);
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
    EXPECT_EQ(status(*sheet), "Copying 1 file (3 bytes). 0 already there. Progress is shown in Transfers.");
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
    const std::filesystem::path folder = home() / "move";
    write(folder / "Files" / "DCIM" / "a.jpg", "aaa");
    PhoneMove{"Old", "OLD", {}, {}, Convert::fromPath(folder), std::nullopt, std::nullopt}.save();
    QPointer<MoveToNewPhoneSheet> sheet = open(phone);
    EXPECT_EQ(sheet->model().step(), MoveModel::Step::toNew);
    click(shown(*sheet, "3. Check"));
    click(shown(*sheet, "Check Pixel 7"));
    EXPECT_EQ(status(*sheet), "1 file of 1 aren't on Pixel 7 yet. Keep your old phone until they are.\n"
                              "      DCIM: 1 file, 3 bytes");
    EXPECT_EQ(buttonRow(*sheet), (QStringList{"Cancel", "[Copy Missing Files]"}));
    click(shown(*sheet, "Copy Missing Files"));
    finishTransfers();
    EXPECT_EQ(sheet->model().step(), MoveModel::Step::toNew);
    EXPECT_EQ(phoneText(phone, "DCIM/a.jpg"), "aaa");
    click(shown(*sheet, "3. Check"));
    click(shown(*sheet, "Check Pixel 7"));
    EXPECT_EQ(status(*sheet),
              "Everything is on Pixel 7: 1 file, 3 bytes. It's safe to reset your old phone.");
    EXPECT_EQ(buttonRow(*sheet), QStringList{"[Done]"});
    closeNotices();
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

} // namespace

} // namespace corvane::test
