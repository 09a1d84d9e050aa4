#include "app/browser/tests/ScriptedPanelRunner.h"
#include "app/move/tests/MoveScene.h"
#include "app/ui/tools/MoveToNewPhoneSheet.h"
#include "testsupport/app/QtPrinting.h"

#include <QCheckBox>
#include <QComboBox>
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
    EXPECT_EQ(buttonRow(*sheet), (QStringList{"Cancel", "[Copy to This Mac]"}));

    click(shown(*sheet, "DCIM"));
    click(shown(*sheet, "Download"));
    EXPECT_EQ(buttonRow(*sheet), (QStringList{"Cancel", "([Copy to This Mac])"})) << "nothing ticked";
    click(shown(*sheet, "DCIM"));
    EXPECT_EQ(buttonRow(*sheet), (QStringList{"Cancel", "[Copy to This Mac]"}));

    click(shown(*sheet, "Copy to This Mac"));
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

} // namespace

} // namespace corvane::test
