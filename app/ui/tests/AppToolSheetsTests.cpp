#include "WidgetTexts.h"

#include "app/appbackup/tests/AppBackupScene.h"
#include "app/browser/tests/ScriptedPanelRunner.h"
#include "app/platform/MainActor.h"
#include "app/ui/tools/AppBackupSheet.h"
#include "app/ui/tools/AppToolTexts.h"
#include "app/ui/tools/RestoreAppsSheet.h"
#include "testsupport/app/QtPrinting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace corvane::test {

namespace {

using BackupPhase = AppBackupModel::Phase;
using RestorePhase = RestoreAppsModel::Phase;

const mtpkit::Date when = mtpkit::Date(std::chrono::seconds(1767000000));

TEST(AppToolTexts, EachPhaseHasItsStatusAndButtons) {
    struct BackupCase {
        BackupPhase phase;
        const char *status;
        QStringList buttons;
    };
    for (const BackupCase &given : std::vector<BackupCase>{
             {BackupPhase::looking(), "", {"Cancel", "Back Up"}},
             {BackupPhase::ready(), "", {"Cancel", "Back Up"}},
             {BackupPhase::failed("It failed."), "It failed.", {"Cancel", "Back Up"}},
             {BackupPhase::scanning(), "Looking for new files\u2026 12 checked", {"Stop", "Done"}},
             {BackupPhase::finished(1, 5, 0),
              "Copying 1 file (5 bytes). 0 already on this Mac. Progress is shown in Transfers.",
              {"Done"}},
             {BackupPhase::finished(3, 5, 2),
              "Copying 3 files (5 bytes). 2 already on this Mac. Progress is shown in Transfers.",
              {"Done"}},
             {BackupPhase::finished(0, 0, 1),
              "Everything is up to date. 1 files were already on this Mac.",
              {"Done"}}}) {
        EXPECT_EQ(AppToolTexts::backupStatus(given.phase, 12), given.status);
        EXPECT_EQ(AppToolTexts::backupButtons(given.phase), given.buttons);
    }
    struct RestoreCase {
        RestorePhase phase;
        bool guided;
        const char *status;
        QStringList buttons;
    };
    for (const RestoreCase &given : std::vector<RestoreCase>{
             {RestorePhase::choosing(), false, "", {"Cancel", "Restore"}},
             {RestorePhase::choosing(), true, "", {"Cancel", "Continue"}},
             {RestorePhase::failed("It failed."), true, "It failed.", {"Cancel", "Continue"}},
             {RestorePhase::scanning(), true, "Comparing with the phone\u2026 12 checked", {"Stop"}},
             {RestorePhase::finished(1, 5, 4),
              false,
              "Copying 1 file (5 bytes) to the phone. Progress is shown in Transfers.",
              {"Done"}},
             {RestorePhase::finished(0, 0, 1),
              false,
              "Nothing to copy: 1 files were already on the phone.",
              {"Done"}}}) {
        EXPECT_EQ(AppToolTexts::restoreStatus(given.phase, 12), given.status);
        EXPECT_EQ(AppToolTexts::restoreButtons(given.phase, given.guided), given.buttons);
    }
    EXPECT_EQ(AppToolTexts::holds({BackupApp::all()[0], 2000, 12, true}), "12 files, 2 KB");
    EXPECT_EQ(AppToolTexts::holds({BackupApp::all()[0], 5, 1, true}), "1 file, 5 bytes");
}

QStringList shownButtons(const QWidget &sheet) {
    QStringList titles;
    for (const QPushButton *candidate : sheet.findChildren<QPushButton *>())
        if (candidate->text().endsWith(u'\u2026'))
            continue; // the folder choosers
        else if (candidate->isVisibleTo(&sheet) && candidate->isDefault())
            titles << "[" + candidate->text() + "]";
        else if (candidate->isVisibleTo(&sheet))
            titles << candidate->text();
    return titles;
}

void click(QAbstractButton *button) {
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

// The shown button titled `title`: a screen put away may linger until deleted.
QAbstractButton *shown(const QWidget &sheet, const QString &title) {
    for (QAbstractButton *candidate : sheet.findChildren<QAbstractButton *>())
        if (candidate->text() == title && candidate->isVisibleTo(&sheet))
            return candidate;
    return nullptr;
}

QCheckBox *toggle(const QWidget &sheet, const QString &title) {
    for (QCheckBox *candidate : sheet.findChildren<QCheckBox *>())
        if (candidate->text() == title && candidate->isVisibleTo(&sheet))
            return candidate;
    return nullptr;
}

// The two sheets on simulated phones, with the real copy runs behind them.
class AppToolSheets : public ::testing::Test, public AppBackupScene {
protected:
    ~AppToolSheets() override { finishTransfers(); }

    template <class Sheet, class Model> QPointer<Sheet> open(ConnectedDevice &device) {
        auto model = std::make_shared<Model>(device, device.storages().front());
        if constexpr (std::is_same_v<Model, AppBackupModel>)
            model->setDestination(backup);
        QPointer<Sheet> sheet = new Sheet(model);
        sheet->open();
        ManualClock::settle();
        return sheet;
    }

    std::shared_ptr<ScriptedPanelRunner> panels = std::make_shared<ScriptedPanelRunner>();
    PanelRunner::Scope installedPanels{panels};
    ConnectedDevice &phone = plugIn("OLD1", "Pixel 7");
    std::filesystem::path backup = home() / "Backup";
};

TEST_F(AppToolSheets, BackingUpAPhoneWithWhatsAppOnly) {
    tree(phone).whatsApp(mtpkit::sim::AppPhoneTree::whatsAppPlace, when);
    QPointer<AppBackupSheet> sheet = open<AppBackupSheet, AppBackupModel>(phone);
    EXPECT_TRUE(labelTexts(*sheet).contains(
        "Not on this phone: WhatsApp Business, Signal, Telegram, Voice and Call Recordings."));
    EXPECT_TRUE(labelTexts(*sheet).contains(BackupApp::all()[0].copies));
    EXPECT_EQ(shownButtons(*sheet), QStringList({"Cancel", "[Back Up]"}));

    click(toggle(*sheet, "WhatsApp"));
    EXPECT_FALSE(button(*sheet, "Back Up")->isEnabled());
    click(toggle(*sheet, "WhatsApp"));
    EXPECT_TRUE(button(*sheet, "Back Up")->isEnabled());

    QTest::keyClick(sheet, Qt::Key_Return);
    ManualClock::settle();
    EXPECT_TRUE(labelTexts(*sheet).contains(
        "Copying 5 files (56 bytes). 0 already on this Mac. Progress is shown in Transfers."));
    EXPECT_EQ(shownButtons(*sheet), QStringList({"[Done]"}));
    EXPECT_EQ(transfers_.items().size(), 5u);
    QTest::keyClick(sheet, Qt::Key_Escape);
    ManualClock::settle();
    EXPECT_TRUE(sheet.isNull()) << "Escape closes a finished sheet";
}

TEST_F(AppToolSheets, ANewFolderIsSavedOnlyWithTheOnConnectToggle) {
    tree(phone).recordings(when);
    panels->results.push_back({PanelRunner::ok, {home() / "Chosen"}});
    panels->results.push_back({PanelRunner::ok, {home() / "Chosen again"}});
    QPointer<AppBackupSheet> sheet = open<AppBackupSheet, AppBackupModel>(phone);
    click(button(*sheet, "Change\u2026"));
    ASSERT_EQ(panels->shown.size(), 1u);
    EXPECT_EQ(panels->shown[0].panel.title, "Back up apps to");
    EXPECT_EQ(panels->shown[0].panel.directory, home());
    QTest::keyClick(sheet, Qt::Key_Escape);
    ManualClock::settle();
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(AppBackupSettings::saved("OLD1"), std::nullopt) << "Cancel saves nothing";

    sheet = open<AppBackupSheet, AppBackupModel>(phone);
    click(button(*sheet, "Change\u2026"));
    click(toggle(*sheet, "Back up apps when this phone connects"));
    ASSERT_TRUE(AppBackupSettings::saved("OLD1"));
    EXPECT_EQ(AppBackupSettings::saved("OLD1")->destination, home() / "Chosen again");
    EXPECT_TRUE(AppBackupSettings::saved("OLD1")->onConnect);
    click(button(*sheet, "Cancel"));
}

TEST_F(AppToolSheets, RestoringWithoutABackupOffersNothing) {
    QPointer<RestoreAppsSheet> sheet = open<RestoreAppsSheet, RestoreAppsModel>(phone);
    EXPECT_EQ(sheet->findChild<QComboBox *>()->currentText(), "None found");
    EXPECT_TRUE(labelTexts(*sheet).contains(
        "No app backup on this Mac yet. Connect the old phone and use Back Up Apps first."));
    EXPECT_EQ(shownButtons(*sheet), QStringList({"Cancel", "[Restore]"}));
    EXPECT_FALSE(button(*sheet, "Restore")->isEnabled());

    panels->results.push_back({PanelRunner::ok, {home() / "Empty"}});
    std::filesystem::create_directories(home() / "Empty");
    click(button(*sheet, "Choose Folder\u2026"));
    EXPECT_EQ(panels->shown.back().panel.title, "Restore from the backup in");
    EXPECT_EQ(sheet->findChild<QComboBox *>()->currentText(), "Empty");
    EXPECT_TRUE(labelTexts(*sheet).contains("This folder has no app backup made by Corvane."));
    QTest::keyClick(sheet, Qt::Key_Escape);
    ManualClock::settle();
    EXPECT_TRUE(sheet.isNull());
}

// Recordings need no guide; WhatsApp does: "Continue" leads into it, its Back and Escape
// lead out, and its start button restores.
TEST_F(AppToolSheets, AppsWithStepsGoThroughTheGuide) {
    write(backup / "Voice and Call Recordings" / "Recordings" / "a.m4a", "abc");
    write(backup / "WhatsApp" / "WhatsApp" / "Databases" / "msgstore.db.crypt14", "full");
    AppBackupSettings{"Internal shared storage", {"whatsapp"}, backup, false, "Old phone"}.save("OTHER");
    ConnectedDevice &newPhone = plugIn("NEW1", "Pixel 9");
    QPointer<RestoreAppsSheet> sheet = open<RestoreAppsSheet, RestoreAppsModel>(newPhone);
    EXPECT_EQ(sheet->findChild<QComboBox *>()->currentText(), "Old phone");
    EXPECT_TRUE(labelTexts(*sheet).contains("1 file, 3 bytes"));
    EXPECT_EQ(shownButtons(*sheet), QStringList({"Cancel", "[Continue]"}));
    click(toggle(*sheet, "WhatsApp"));
    EXPECT_EQ(shownButtons(*sheet), QStringList({"Cancel", "[Restore]"}));
    click(toggle(*sheet, "WhatsApp"));

    QTest::keyClick(sheet, Qt::Key_Return);
    ManualClock::settle();
    EXPECT_TRUE(labelTexts(*sheet).contains("Was this backup made just now?"));
    QTest::keyClick(sheet, Qt::Key_Escape);
    ManualClock::settle();
    ASSERT_FALSE(sheet.isNull()) << "Escape leaves the guide, not the sheet";
    EXPECT_EQ(shownButtons(*sheet), QStringList({"Cancel", "[Continue]"}));

    click(shown(*sheet, "Continue"));
    ManualClock::settle();
    click(shown(*sheet, "Yes, It's Up to Date"));
    ManualClock::settle();
    EXPECT_TRUE(labelTexts(*sheet).contains("Before copying: step 1 of 2"));
    EXPECT_FALSE(shown(*sheet, "Next")->isEnabled());
    for (int step = 0; step < 2; ++step) {
        click(toggle(*sheet, "I've done this"));
        ManualClock::settle();
        click(shown(*sheet, "Next"));
        ManualClock::settle();
    }
    EXPECT_TRUE(labelTexts(*sheet).contains("Ready to copy"));
    QTest::keyClick(sheet, Qt::Key_Return);
    ManualClock::settle();
    EXPECT_TRUE(labelTexts(*sheet).contains(
        "Copying 2 files (7 bytes) to the phone. Progress is shown in Transfers."));
    EXPECT_TRUE(labelTexts(*sheet).contains("When Transfers shows the copies have finished:"));
    EXPECT_EQ(shownButtons(*sheet), QStringList({"[Done]"}));
    click(shown(*sheet, "Done"));
}

// "Stop" during a restore started from the guide brings the guide back at its start.
TEST_F(AppToolSheets, StopInAGuidedRestoreReturnsToTheGuidesFirstStep) {
    write(backup / "Signal" / "Signal" / "signal.backup", "signal");
    AppBackupSettings{"Internal shared storage", {"signal"}, backup, false, "Old phone"}.save("OTHER");
    ConnectedDevice &newPhone = plugIn("NEW1", "Pixel 9");
    QPointer<RestoreAppsSheet> sheet = open<RestoreAppsSheet, RestoreAppsModel>(newPhone);
    click(shown(*sheet, "Continue"));
    click(shown(*sheet, "Yes, It's Up to Date"));
    for (int step = 0; step < 2; ++step) {
        click(toggle(*sheet, "I've done this"));
        click(shown(*sheet, "Next"));
    }
    ManualClock::settle();
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    simulated(newPhone).onCommand([sheet, stopped](const mtpkit::sim::ReceivedCommand &) {
        if (!stopped->exchange(true))
            MainActor::post([sheet] {
                if (sheet)
                    click(shown(*sheet, "Stop"));
            });
    });
    click(shown(*sheet, "Restore"));
    ManualClock::settle();
    simulated(newPhone).onCommand({});

    EXPECT_TRUE(stopped->load());
    EXPECT_EQ(sheet->model().phase(), RestoreAppsModel::Phase::choosing());
    EXPECT_TRUE(transfers_.items().empty());
    EXPECT_NE(shown(*sheet, "Yes, It's Up to Date"), nullptr) << "the guide from its first screen";
    QTest::keyClick(sheet, Qt::Key_Escape);
    ManualClock::settle();
    EXPECT_NE(shown(*sheet, "Continue"), nullptr) << "Escape in the guide goes back to the chooser";
}

} // namespace

} // namespace corvane::test
