/*
 * Drives the sheets that back up and restore a phone's app files, from their texts and buttons to
 * the copies they hand to the transfers. A sheet shows the phase of its model; the tests build
 * both on a simulated phone, press buttons or keys, let the manual clock settle, then read labels,
 * phase and transfer list. Folder panels are scripted and notices recorded, and weak pointers tell
 * whether a sheet has gone. Settling matters: before it, a look-up or scan may still be running.
 * The later tests press keys during such work and take a sheet away with its phone.
 */
#include "WidgetTexts.h"

#include "app/appbackup/tests/AppBackupScene.h"
#include "app/browser/tests/ScriptedPanelRunner.h"
#include "app/platform/MainActor.h"
#include "app/ui/kit/Symbol.h"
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
    // The 12 passed to each row is the running count of checked files and shows up while scanning,
    // nowhere else. The numbers of a finished phase are files to copy, their bytes and files
    // already there: (3, 5, 2) reads as 3 files, 5 bytes and 2 already on the computer.
    for (const BackupCase &given : std::vector<BackupCase>{
             {BackupPhase::looking(), "", {"Cancel", "Back Up"}},
             {BackupPhase::ready(), "", {"Cancel", "Back Up"}},
             {BackupPhase::failed("It failed."), "It failed.", {"Cancel", "Back Up"}},
             {BackupPhase::scanning(), "Looking for new files\u2026 12 checked", {"Stop", "Done"}},
             {BackupPhase::finished(1, 5, 0),
              "Copying 1 file (5 bytes). 0 already on this computer. Progress is shown in Transfers.",
              {"Done"}},
             {BackupPhase::finished(3, 5, 2),
              "Copying 3 files (5 bytes). 2 already on this computer. Progress is shown in Transfers.",
              {"Done"}},
             {BackupPhase::finished(0, 0, 1),
              "Everything is up to date. 1 files were already on this computer.",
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
    // The guided flag turns "Restore" into "Continue" while choosing and after a failure; a scan
    // offers "Stop" even when guided. A fourth number counts files left alone because they differ,
    // and adds a sentence of its own. Files already on the phone are mentioned when nothing is
    // copied: the 4 in (1, 5, 4) leaves no trace in the text.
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
              {"Done"}},
             {RestorePhase::finished(2, 7, 0, 1),
              false,
              "Copying 2 files (7 bytes) to the phone. Progress is shown in Transfers. 1 file on the phone "
              "was "
              "left as it was: it differs from the backup's file of that name.",
              {"Done"}},
             {RestorePhase::finished(0, 0, 1, 3),
              false,
              "Nothing to copy: 1 files were already on the phone. 3 files on the phone were left as they "
              "were: "
              "they differ from the backup's files of those names.",
              {"Done"}}}) {
        EXPECT_EQ(AppToolTexts::restoreStatus(given.phase, 12), given.status);
        EXPECT_EQ(AppToolTexts::restoreButtons(given.phase, given.guided), given.buttons);
    }
    // The bytes come before the file count in the braces but after it in the text: 2000 and 12
    // give "12 files, 2 KB".
    EXPECT_EQ(AppToolTexts::holds({BackupApp::all()[0], 2000, 12, true}), "12 files, 2 KB");
    EXPECT_EQ(AppToolTexts::holds({BackupApp::all()[0], 5, 1, true}), "1 file, 5 bytes");
}

// Titles keep the order in which the search finds the buttons, and the default button stands in
// brackets, so one list comparison checks the order, the visibility and which button Return will
// press.
QStringList shownButtons(const QWidget &sheet) {
    QStringList titles;
    // Visibility is asked relative to the sheet, so a button counts as shown even while the sheet
    // itself is not on the screen.
    for (const QPushButton *candidate : sheet.findChildren<QPushButton *>())
        if (candidate->text().endsWith(u'\u2026'))
            continue; // the folder choosers
        else if (candidate->isVisibleTo(&sheet) && candidate->isDefault())
            titles << "[" + candidate->text() + "]";
        else if (candidate->isVisibleTo(&sheet))
            titles << candidate->text();
    return titles;
}

// A null button fails the test here, but the assertion leaves just this helper: the calling test
// runs on. The click lands 8 pixels from the left edge because a check box reacts on its box and
// label, and the middle of a wide one can lie beyond both.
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

// Looks at check boxes alone, so a push button with the same title is not taken for one. Null when
// none shows, which `click` reports as a failure.
QCheckBox *toggle(const QWidget &sheet, const QString &title) {
    for (QCheckBox *candidate : sheet.findChildren<QCheckBox *>())
        if (candidate->text() == title && candidate->isVisibleTo(&sheet))
            return candidate;
    return nullptr;
}

// The two sheets on simulated phones, with the real copy runs behind them.
class AppToolSheets : public ::testing::Test, public AppBackupScene {
protected:
    ~AppToolSheets() override {
        // A sheet a test left open would outlive its phone and stay among the program's
        // windows for the tests after it.
        for (const QPointer<QWidget> &sheet : opened)
            delete sheet;
        // The body of this destructor runs before the scene underneath is taken down, so the
        // transfers and phones still exist here. The sheets go first, so none is left to react
        // while the copies finish.
        finishTransfers();
    }

    // Opens a sheet on the phone's first storage and returns once its first look-up has settled,
    // so a test starts from a sheet that is ready for input. The caller names both types, as the
    // model cannot be deduced from the arguments. The weak pointer returned becomes null when the
    // sheet is deleted, which is how the tests see that it closed.
    template <class Sheet, class Model> QPointer<Sheet> open(ConnectedDevice &device) {
        auto model = std::make_shared<Model>(device, device.storages().front());
        // Decided at compile time, so the restore model needs no `setDestination`. The folder is
        // set before the sheet is built on the model.
        if constexpr (std::is_same_v<Model, AppBackupModel>)
            model->setDestination(backup);
        QPointer<Sheet> sheet = new Sheet(model);
        opened.push_back(sheet.data());
        sheet->open();
        ManualClock::settle();
        return sheet;
    }

    // Answers for the one phone a test has put in `returned`. Plugging a phone in is not enough:
    // until `returned` is set, the answer is null for whatever key is asked.
    ConnectedDevice *readyDevice(const QString &historyKey) const override {
        return returned != nullptr && returned->historyKey() == historyKey ? returned : nullptr;
    }

    // The order of these members counts, as they are built from top to bottom: the scope below
    // takes this runner, so the runner must come first. A test queues the answers of the folder
    // panels in `results` and reads the panels asked for in `shown`.
    std::shared_ptr<ScriptedPanelRunner> panels = std::make_shared<ScriptedPanelRunner>();
    PanelRunner::Scope installedPanels{panels};
    // Its key "OLD1" is also the key under which its backup settings are looked up.
    ConnectedDevice &phone = plugIn("OLD1", "Pixel 7");
    // A phone back after it left, as the application finds it by its key.
    ConnectedDevice *returned = nullptr;
    // Weak pointers, since many tests close their sheet themselves: such an entry is null by the
    // end, and deleting null does nothing.
    std::vector<QPointer<QWidget>> opened;
    std::filesystem::path backup = home() / "Backup";
};

TEST_F(AppToolSheets, BackingUpAPhoneWithWhatsAppOnly) {
    tree(phone).whatsApp(mtpkit::sim::AppPhoneTree::whatsAppPlace, when);
    QPointer<AppBackupSheet> sheet = open<AppBackupSheet, AppBackupModel>(phone);
    EXPECT_TRUE(labelTexts(*sheet).contains(
        "Not on this phone: WhatsApp Business, Signal, Telegram, Voice and Call Recordings."));
    EXPECT_TRUE(labelTexts(*sheet).contains(BackupApp::all()[0].copies));
    EXPECT_EQ(shownButtons(*sheet), QStringList({"Cancel", "[Back Up]"}));
    EXPECT_FALSE(toggle(*sheet, "WhatsApp")->icon().pixmap(16).isNull()) << "the app's row shows its symbol";

    // WhatsApp is the one app found on this phone, so clearing its box leaves nothing to back up
    // and the button must go grey. The second click brings the choice back for the run below.
    click(toggle(*sheet, "WhatsApp"));
    EXPECT_FALSE(button(*sheet, "Back Up")->isEnabled());
    click(toggle(*sheet, "WhatsApp"));
    EXPECT_TRUE(button(*sheet, "Back Up")->isEnabled());

    // Return goes to the sheet, not to a button, and works because "Back Up" is the default
    // button.
    QTest::keyClick(sheet, Qt::Key_Return);
    ManualClock::settle();
    EXPECT_TRUE(labelTexts(*sheet).contains(
        "Copying 5 files (56 bytes). 0 already on this computer. Progress is shown in Transfers."));
    EXPECT_EQ(shownButtons(*sheet), QStringList({"[Done]"}));
    // The transfers hold one entry for each file, so this agrees with the 5 files the label names.
    EXPECT_EQ(transfers_.items().size(), 5u);
    QTest::keyClick(sheet, Qt::Key_Escape);
    ManualClock::settle();
    EXPECT_TRUE(sheet.isNull()) << "Escape closes a finished sheet";
}

TEST_F(AppToolSheets, ANewFolderIsSavedOnlyWithTheOnConnectToggle) {
    tree(phone).recordings(when);
    // One answer for each press of "Change…", used in order: the first goes to the sheet that is
    // cancelled, the second to the one that saves. With different names, the check at the end can
    // tell which choice was kept.
    panels->results.push_back({PanelRunner::ok, {home() / "Chosen"}});
    panels->results.push_back({PanelRunner::ok, {home() / "Chosen again"}});
    QPointer<AppBackupSheet> sheet = open<AppBackupSheet, AppBackupModel>(phone);
    click(button(*sheet, "Change\u2026"));
    ASSERT_EQ(panels->shown.size(), 1u);
    EXPECT_EQ(panels->shown[0].panel.title, "Back up apps to");
    // The destination was home()/Backup, and the panel starts in the folder that holds it.
    EXPECT_EQ(panels->shown[0].panel.directory, home());
    QTest::keyClick(sheet, Qt::Key_Escape);
    ManualClock::settle();
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(AppBackupSettings::saved("OLD1"), std::nullopt) << "Cancel saves nothing";

    sheet = open<AppBackupSheet, AppBackupModel>(phone);
    click(button(*sheet, "Change\u2026"));
    // Ticking the box saves at once, without "Back Up" being pressed, and it saves the folder
    // chosen just before.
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
        "No app backup on this computer yet. Connect the old phone and use Back Up Apps first."));
    EXPECT_EQ(shownButtons(*sheet), QStringList({"Cancel", "[Restore]"}));
    EXPECT_FALSE(button(*sheet, "Restore")->isEnabled());

    // A folder that exists but holds no backup is a different case from having none to offer: the
    // list then names the folder, and the text speaks of that folder instead of asking for the old
    // phone.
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

// The symbols of the cards the sheet shows that have nothing drawn, by card title.
QStringList undrawnSymbols(const QWidget &sheet) {
    QStringList titles;
    // A card without a symbol label counts as undrawn, just like one whose label has no picture.
    // The title is read from the card's last label, so a card needs at least one label, and a
    // label added after the title would change what is reported here.
    for (const QWidget *card : sheet.findChildren<QWidget *>("guideCard")) {
        const auto *symbol = card->findChild<QLabel *>("guideCardSymbol");
        if (card->isVisibleTo(&sheet) && (!symbol || symbol->pixmap().isNull()))
            titles << card->findChildren<QLabel *>().last()->text();
    }
    return titles;
}

TEST(AppToolSymbols, EveryAppOfTheTableHasItsSymbol) {
    // Goes through the whole table, so an app added to it is checked without a change here.
    for (const BackupApp &app : BackupApp::all())
        EXPECT_FALSE(Symbol::pixmap(app.symbol, 16, Tint::primary).isNull()) << app.symbol.toStdString();
}

// Recordings need no guide; WhatsApp does: "Continue" leads into it, its Back and Escape
// lead out, and its start button restores.
TEST_F(AppToolSheets, AppsWithStepsGoThroughTheGuide) {
    write(backup / "Voice and Call Recordings" / "Recordings" / "a.m4a", "abc");
    write(backup / "WhatsApp" / "WhatsApp" / "Databases" / "msgstore.db.crypt14", "full");
    // Saved under the key of a phone that is not plugged in. That is how the sheet on the new
    // phone finds the folder, and the last field is the name its list shows.
    AppBackupSettings{"Internal shared storage", {"whatsapp"}, backup, false, "Old phone"}.save("OTHER");
    ConnectedDevice &newPhone = plugIn("NEW1", "Pixel 9");
    QPointer<RestoreAppsSheet> sheet = open<RestoreAppsSheet, RestoreAppsModel>(newPhone);
    EXPECT_EQ(sheet->findChild<QComboBox *>()->currentText(), "Old phone");
    // The recording holds "abc", hence 3 bytes.
    EXPECT_TRUE(labelTexts(*sheet).contains("1 file, 3 bytes"));
    EXPECT_EQ(shownButtons(*sheet), QStringList({"Cancel", "[Continue]"}));
    // Without WhatsApp just the recordings remain. They have no steps, so the button turns from
    // "Continue" into "Restore"; ticking WhatsApp again brings the guide back.
    click(toggle(*sheet, "WhatsApp"));
    EXPECT_EQ(shownButtons(*sheet), QStringList({"Cancel", "[Restore]"}));
    click(toggle(*sheet, "WhatsApp"));

    QTest::keyClick(sheet, Qt::Key_Return);
    ManualClock::settle();
    EXPECT_TRUE(labelTexts(*sheet).contains("Was this backup made just now?"));
    EXPECT_EQ(undrawnSymbols(*sheet), QStringList());
    QTest::keyClick(sheet, Qt::Key_Escape);
    ManualClock::settle();
    ASSERT_FALSE(sheet.isNull()) << "Escape leaves the guide, not the sheet";
    EXPECT_EQ(shownButtons(*sheet), QStringList({"Cancel", "[Continue]"}));

    click(shown(*sheet, "Continue"));
    ManualClock::settle();
    click(shown(*sheet, "Make a Fresh Backup First"));
    ManualClock::settle();
    // The backup belongs to "Old phone", which is not connected, so no fresh backup can be made
    // now and the guide says so.
    EXPECT_TRUE(labelTexts(*sheet).contains("Old phone offline"));
    EXPECT_EQ(undrawnSymbols(*sheet), QStringList());
    click(shown(*sheet, "Done"));
    ManualClock::settle();
    EXPECT_EQ(shownButtons(*sheet), QStringList({"Cancel", "[Continue]"}))
        << "Done leads back to the chooser";

    click(shown(*sheet, "Continue"));
    ManualClock::settle();
    click(shown(*sheet, "Yes, It's Up to Date"));
    ManualClock::settle();
    EXPECT_TRUE(labelTexts(*sheet).contains("Before copying: step 1 of 2"));
    EXPECT_EQ(undrawnSymbols(*sheet), QStringList());
    // "Next" stays disabled until the box of the step is ticked.
    EXPECT_FALSE(shown(*sheet, "Next")->isEnabled());
    // One round for each of the two steps. The box and the button are looked up anew in each
    // round, as the screen changes between them and the earlier one may still exist, hidden.
    for (int step = 0; step < 2; ++step) {
        click(toggle(*sheet, "I've done this"));
        ManualClock::settle();
        click(shown(*sheet, "Next"));
        ManualClock::settle();
    }
    EXPECT_TRUE(labelTexts(*sheet).contains("Ready to copy"));
    // On the last screen Return presses the start button, so the restore begins here.
    QTest::keyClick(sheet, Qt::Key_Return);
    ManualClock::settle();
    // Both chosen apps are copied in one run: 3 bytes of "abc" and 4 of "full" make the 7.
    EXPECT_TRUE(labelTexts(*sheet).contains(
        "Copying 2 files (7 bytes) to the phone. Progress is shown in Transfers."));
    EXPECT_TRUE(labelTexts(*sheet).contains("When Transfers shows the copies have finished:"));
    EXPECT_EQ(undrawnSymbols(*sheet), QStringList());
    EXPECT_EQ(shownButtons(*sheet), QStringList({"[Done]"}));
    click(shown(*sheet, "Done"));
}

// The label showing `text`, shown in `sheet`; none when no such label shows.
QLabel *shownLabel(const QWidget &sheet, const QString &text) {
    // The text must match in full, not in part. Callers also use the null result to prove that a
    // message is absent, so hidden labels must not count.
    for (QLabel *label : sheet.findChildren<QLabel *>())
        if (label->text() == text && label->isVisibleTo(&sheet))
            return label;
    return nullptr;
}

// A phone's name is the phone's to choose: the guide's cards show it as it is, and the
// ready card is as high as its text needs.
TEST_F(AppToolSheets, TheGuideShowsThePhonesNameAsItIsAndWholeCards) {
    write(backup / "WhatsApp" / "WhatsApp" / "Databases" / "msgstore.db.crypt14", "full");
    AppBackupSettings{"Internal shared storage", {"whatsapp"}, backup, false, "Old phone"}.save("OTHER");
    // Read as rich text, the tags would vanish and turn into bold and italic. `text()` returns the
    // raw string either way, so the check has to ask for the label's format.
    const QString name = "<b>Ann</b>'s <i>Pixel</i>";
    ConnectedDevice &newPhone = plugIn("NEW1", name.toStdString());
    QPointer<RestoreAppsSheet> sheet = open<RestoreAppsSheet, RestoreAppsModel>(newPhone);
    // A narrow sheet makes the text wrap, so that a card must grow in height to show it whole.
    sheet->resize(540, sheet->height());
    click(shown(*sheet, "Continue"));
    ManualClock::settle();
    // Searched again on each call, because the question card and the ready card have different
    // labels.
    const auto namedLabels = [&] {
        std::vector<QLabel *> labels;
        for (QLabel *label : sheet->findChildren<QLabel *>())
            if (label->text().contains(name) && label->isVisibleTo(sheet))
                labels.push_back(label);
        return labels;
    };
    // Without this check the loop below would pass on an empty list and prove nothing.
    ASSERT_FALSE(namedLabels().empty()) << "the question card names the phone";
    for (const QLabel *label : namedLabels())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();

    click(shown(*sheet, "Yes, It's Up to Date"));
    for (int step = 0; step < 2; ++step) {
        click(toggle(*sheet, "I've done this"));
        click(shown(*sheet, "Next"));
    }
    // The ready card must have its final size before it is measured, so pending work and layout
    // events run first.
    ManualClock::settle();
    QCoreApplication::processEvents();
    ASSERT_NE(shownLabel(*sheet, "Ready to copy"), nullptr);
    ASSERT_FALSE(namedLabels().empty()) << "the ready card names the phone";
    for (const QLabel *label : namedLabels()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_TRUE(showsWholeText(*label)) << "the ready card is cut off";
    }
    click(shown(*sheet, "Back"));
}

// Saved backup folders that cannot be examined count as absent: the sheet opens on the
// backups that can.
TEST_F(AppToolSheets, RestoreAppsOpensWhateverTheSavedFoldersAre) {
    // The link points at itself, so asking about it gives an error instead of a plain "not there".
    // The folder below it fails the same way, and a name of 300 letters is longer than common file
    // systems allow. Such an error must not keep the sheet from opening.
    std::filesystem::create_symlink("loop", home() / "loop");
    for (const std::filesystem::path &folder :
         {home() / "loop", home() / "loop" / "Apps", home() / std::string(300, 'a')}) {
        // Cut to 20 letters so that the long name does not fill a failure message.
        SCOPED_TRACE(folder.filename().string().substr(0, 20));
        AppBackupSettings{"Internal shared storage", {"whatsapp"}, folder, false, "Gone"}.save("GONE");
        QPointer<RestoreAppsSheet> sheet = open<RestoreAppsSheet, RestoreAppsModel>(phone);
        ASSERT_FALSE(sheet.isNull());
        EXPECT_EQ(sheet->findChild<QComboBox *>()->currentText(), "None found");
        click(shown(*sheet, "Cancel"));
        ManualClock::settle();
    }
}

// A large backup is read away from the main thread: the sheet says it is looking meanwhile.
TEST_F(AppToolSheets, RestoreAppsLooksForTheAppsOfTheBackupBeforeListingThem) {
    write(backup / "WhatsApp" / "WhatsApp" / "Databases" / "msgstore.db.crypt14", "full");
    AppBackupSettings{"Internal shared storage", {"whatsapp"}, backup, false, "Old phone"}.save("OTHER");
    // Built by hand because `open` settles, and by then the look-up would be over. The sheet is
    // therefore not among those the fixture deletes, and the test closes it with "Cancel" at the
    // end.
    QPointer<RestoreAppsSheet> sheet =
        new RestoreAppsSheet(std::make_shared<RestoreAppsModel>(phone, phone.storages().front()));
    sheet->open();
    EXPECT_NE(shownLabel(*sheet, "Looking for apps\u2026"), nullptr);
    // An unfinished look-up must not pass for an empty folder.
    EXPECT_EQ(shownLabel(*sheet, "This folder has no app backup made by Corvane."), nullptr);
    EXPECT_FALSE(button(*sheet, "Continue")->isEnabled());
    ManualClock::settle();
    EXPECT_EQ(shownLabel(*sheet, "Looking for apps\u2026"), nullptr);
    EXPECT_NE(toggle(*sheet, "WhatsApp"), nullptr);
    EXPECT_TRUE(button(*sheet, "Continue")->isEnabled());
    click(shown(*sheet, "Cancel"));
}

// Both sheets stay with their phone across an unplug: a step pressed while it is away says
// so, and once the same phone is back the step works.
TEST_F(AppToolSheets, TheSheetsWorkAgainWhenTheirPhoneComesBack) {
    write(backup / "Voice and Call Recordings" / "Recordings" / "a.m4a", "abc");
    tree(phone).recordings(when);
    // The test keeps both models, since they are what gets told about the returned phone; the
    // sheets just follow them.
    auto backUp = std::make_shared<AppBackupModel>(phone, phone.storages().front());
    backUp->setDestination(home() / "Backup of the phone");
    QPointer<AppBackupSheet> backUpSheet = new AppBackupSheet(backUp);
    backUpSheet->open();
    ManualClock::settle();
    AppBackupSettings{"Internal shared storage", {"recordings"}, backup, false, "Old phone"}.save("OTHER");
    auto restore = std::make_shared<RestoreAppsModel>(phone, phone.storages().front());
    // Built and settled while the phone is still there, so the look-up is done before the phone
    // leaves. The sheet is opened afterwards and meets the absence when its button is pressed.
    QPointer<RestoreAppsSheet> restoreSheet = new RestoreAppsSheet(restore);
    ManualClock::settle();

    unplug(phone);
    click(button(*backUpSheet, "Back Up"));
    EXPECT_NE(shownLabel(*backUpSheet, "The phone is not connected."), nullptr);
    EXPECT_TRUE(labelTexts(*backUpSheet).join(' ').contains("apps on Pixel 7 to this"))
        << "its phone's name stays";
    restoreSheet->open();
    click(shown(*restoreSheet, "Restore"));
    EXPECT_NE(shownLabel(*restoreSheet, "The phone is not connected."), nullptr);

    // Same key, but a new device: `phone` refers to the one that left and is not used from here
    // on. The simulated files are written again for it, and both models are moved to it before a
    // button is pressed.
    ConnectedDevice &back = plugIn("OLD1", "Pixel 7");
    tree(back).recordings(when);
    backUp->reconnect(back);
    restore->reconnect(back);
    click(shown(*restoreSheet, "Restore"));
    ManualClock::settle();
    EXPECT_NE(
        shownLabel(*restoreSheet, "Copying 1 file (3 bytes) to the phone. Progress is shown in Transfers."),
        nullptr);
    click(shown(*restoreSheet, "Done"));
    click(button(*backUpSheet, "Back Up"));
    ManualClock::settle();
    EXPECT_EQ(backUp->phase().kind, BackupPhase::Kind::finished);
    click(shown(*backUpSheet, "Done"));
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
    // The handler and the test share this flag. It is atomic so that it holds even if commands
    // arrive on another thread, and shared so that it lives as long as the handler.
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    simulated(newPhone).onCommand([sheet, stopped](const mtpkit::sim::ReceivedCommand &) {
        // `exchange` returns the earlier value, so the first command alone posts the click. The
        // click goes through the main actor, where widgets may be touched, and by the time it runs
        // the sheet may have gone, hence the check.
        if (!stopped->exchange(true))
            MainActor::post([sheet] {
                if (sheet)
                    click(shown(*sheet, "Stop"));
            });
    });
    click(shown(*sheet, "Restore"));
    ManualClock::settle();
    // Taken off before the checks, so that later commands no longer reach the handler.
    simulated(newPhone).onCommand({});

    // Proves that the restore did reach the phone and was stopped there. Without it, a restore
    // that sent no command could look the same.
    EXPECT_TRUE(stopped->load());
    EXPECT_EQ(sheet->model().phase(), RestoreAppsModel::Phase::choosing());
    EXPECT_TRUE(transfers_.items().empty());
    EXPECT_NE(shown(*sheet, "Yes, It's Up to Date"), nullptr) << "the guide from its first screen";
    QTest::keyClick(sheet, Qt::Key_Escape);
    ManualClock::settle();
    EXPECT_NE(shown(*sheet, "Continue"), nullptr) << "Escape in the guide goes back to the chooser";
}

// Where a sheet's model stands when a key comes; the chooser of Restore Apps stands `ready`.
// `looking` and `scanning` last only while the phone works, so their key comes with the
// phone's next command, while the model waits for the answer.
enum class At { looking, ready, failed, scanning, finished };

// One row of a key table. The phase before the key is an `At`, shared by both sheets, while the
// phase after it is the model's own kind, as the two models have different ones.
template <class Kind> struct KeyCase {
    At at;
    Qt::Key key;
    bool closes;
    Kind after;         // the model's phase once all has settled
    std::size_t queued; // copies handed to the transfers by then
};

template <class Kind> std::string nameOf(const KeyCase<Kind> &given) {
    // Indexed by the value of `At`, so the names must keep the order of that enumeration:
    // `scanning` is 3 and picks the fourth. A key other than Return is called Escape, which
    // suffices for the two keys in the tables.
    static const char *const phases[] = {"looking", "ready", "failed", "scanning", "finished"};
    return std::string(phases[int(given.at)]) + (given.key == Qt::Key_Return ? " + Return" : " + Escape");
}

// The keys of both sheets in each of their phases, pressed on the sheet. Each case has a
// phone and a folder of its own. A failure is mended before its key, so a retry succeeds.
class AppToolSheetKeys : public AppToolSheets {
protected:
    // Counts up `made`, which `make` then uses to name the backup folder: the first case gets
    // phone KEYS1 and folder "1". So call this before `make` in each case; with a shared folder,
    // files of an earlier case would count as already copied.
    ConnectedDevice &freshPhone() { return plugIn("KEYS" + std::to_string(++made)); }

    template <class Sheet, class Model>
    QPointer<Sheet> make(ConnectedDevice &device, std::shared_ptr<Model> &model) {
        // Handed back through the reference because the test reads the phase after the sheet may
        // have closed. Unlike `open`, this neither opens the sheet nor settles, so a handler can
        // be set in between.
        model = std::make_shared<Model>(device, device.storages().front());
        if constexpr (std::is_same_v<Model, AppBackupModel>)
            model->setDestination(backup / std::to_string(made));
        return new Sheet(model);
    }

    // Presses `key` on the sheet once, with the phone's next command.
    template <class Model>
    void pressAtNextCommand(ConnectedDevice &device, QWidget *shown, std::shared_ptr<Model> model,
                            Qt::Key key) {
        // Set this up before the step that makes the phone work. The handler holds the sheet
        // weakly, so it does not touch a deleted one, and the model strongly, so its phase can
        // still be read. It stays installed until `settle` removes it, but presses once.
        const QPointer<QWidget> sheet(shown);
        auto pressed = std::make_shared<std::atomic<bool>>(false);
        simulated(device).onCommand([this, sheet, model, key, pressed](const mtpkit::sim::ReceivedCommand &) {
            if (!pressed->exchange(true))
                MainActor::post([this, sheet, model, key] { press(sheet, *model, key); });
        });
    }

    // Presses `key` on the sheet, noting the phase the key meets.
    template <class Model> void press(const QPointer<QWidget> &sheet, const Model &model, Qt::Key key) {
        // Read before the key is sent, since the key may change the phase at once. It is noted
        // even if the sheet has gone, in which case no key is sent.
        met = int(model.phase().kind);
        if (sheet)
            QTest::keyClick(sheet.data(), key);
    }

    // Lets the case's work end, and what it handed over finish.
    template <class Sheet> void settle(ConnectedDevice &device, QPointer<Sheet> sheet) {
        // The order matters. Work and copies end first, then the handler goes, and `closed` is
        // read before the sheet is closed here; otherwise each case would seem to have closed its
        // sheet.
        ManualClock::settle();
        finishTransfers();
        simulated(device).onCommand({});
        closed = sheet.isNull();
        if (sheet)
            sheet->close();
        closeNotices();
    }

    // The key met the phase `at`, and the case ended as `given` says; `before` is how many
    // copies the transfers held before the case.
    template <class Model>
    void expectOutcome(const KeyCase<typename Model::Phase::Kind> &given, typename Model::Phase::Kind at,
                       const Model &model, std::size_t before) {
        EXPECT_EQ(met, int(at));
        EXPECT_EQ(closed, given.closes);
        EXPECT_EQ(model.phase().kind, given.after);
        // The transfer list still holds the copies of earlier cases, so the difference is what
        // this case added.
        EXPECT_EQ(transfers_.items().size() - before, given.queued);
    }

    int made = 0;
    // Empty until a key has been pressed, so a first case whose key did not come cannot match a
    // phase by chance.
    std::optional<int> met;
    bool closed = false;
};

TEST_F(AppToolSheetKeys, BackUpAppsAnswersEachKeyInEachPhase) {
    using Kind = AppBackupModel::Phase::Kind;
    // In the failed rows the first recording was already handed over when the second folder turned
    // out to be gone: Escape leaves that 1, and the retry on Return adds the other to make 2.
    // Closing the sheet during a scan does not stop the backup, so both keys there still end with
    // 2 copies.
    for (const KeyCase<Kind> &given : std::vector<KeyCase<Kind>>{
             {At::looking, Qt::Key_Escape, true, Kind::looking, 0},
             {At::looking, Qt::Key_Return, false, Kind::ready, 0}, // "Back Up" waits for the apps
             {At::ready, Qt::Key_Escape, true, Kind::ready, 0},
             {At::ready, Qt::Key_Return, false, Kind::finished, 2},
             {At::failed, Qt::Key_Escape, true, Kind::ready, 1},
             {At::failed, Qt::Key_Return, false, Kind::finished, 2},
             {At::scanning, Qt::Key_Return, true, Kind::finished, 2}, // the scan goes on
             {At::scanning, Qt::Key_Escape, true, Kind::finished, 2},
             {At::finished, Qt::Key_Return, true, Kind::finished, 2},
             {At::finished, Qt::Key_Escape, true, Kind::finished, 2}}) {
        SCOPED_TRACE(nameOf(given));
        // A recording in each of two recorder folders; the backup fails when the second
        // folder goes after the look-up.
        ConnectedDevice &device = freshPhone();
        tree(device).recordings(when);
        tree(device).file("Music/Recordings/b.m4a", "b", when);
        const std::size_t before = transfers_.items().size();
        std::shared_ptr<AppBackupModel> model;
        QPointer<AppBackupSheet> sheet = make<AppBackupSheet>(device, model);
        // Set before the sheet opens, because the settle below runs the look-up to its end, and
        // the key has to fall inside it.
        if (given.at == At::looking)
            pressAtNextCommand(device, sheet, model, given.key);
        sheet->open();
        ManualClock::settle();
        if (given.at == At::failed)
            simulated(device).remove(
                *simulated(device).find(mtpkit::sim::PhoneStorage::internalID, "Music/Recordings"));
        // Set after the look-up has settled, so the next command belongs to the scan that the
        // click starts.
        if (given.at == At::scanning)
            pressAtNextCommand(device, sheet, model, given.key);
        // These three phases need a run to have begun. With `scanning`, the key is pressed inside
        // the settle that follows the click.
        if (given.at == At::failed || given.at == At::scanning || given.at == At::finished) {
            click(button(*sheet, "Back Up"));
            ManualClock::settle();
        }
        // Puts the recording back before the key, so that Return can succeed where the first run
        // failed.
        if (given.at == At::failed)
            tree(device).file("Music/Recordings/b.m4a", "b", when);
        // The other two phases have had their key through the handler.
        if (given.at != At::looking && given.at != At::scanning)
            press(QPointer<QWidget>(sheet.data()), *model, given.key);
        settle(device, sheet);

        // The key met this phase of the model, or the row tested something else; `expectOutcome`
        // compares it with the one noted at the press.
        const Kind at = given.at == At::looking    ? Kind::looking
                        : given.at == At::ready    ? Kind::ready
                        : given.at == At::failed   ? Kind::failed
                        : given.at == At::scanning ? Kind::scanning
                                                   : Kind::finished;
        expectOutcome(given, at, *model, before);
    }
}

TEST_F(AppToolSheetKeys, RestoreAppsAnswersEachKeyInEachPhase) {
    using Kind = RestoreAppsModel::Phase::Kind;
    // One backup serves all rows. Since each row has a fresh phone, the file is not there yet and
    // counts as 1 copy again.
    write(backup / "Voice and Call Recordings" / "Recordings" / "a.m4a", "abc");
    AppBackupSettings{"Internal shared storage", {"recordings"}, backup, false, "Old phone"}.save("OTHER");
    // Escape during a scan differs from the backup sheet: it stops the restore, which goes back to
    // choosing with nothing queued. After a failure, Escape leaves the phase as it is and nothing
    // was handed over. There is no row for `looking`, as this model starts in its choosing phase.
    for (const KeyCase<Kind> &given : std::vector<KeyCase<Kind>>{
             {At::ready, Qt::Key_Escape, true, Kind::choosing, 0},
             {At::ready, Qt::Key_Return, false, Kind::finished, 1},
             {At::failed, Qt::Key_Escape, true, Kind::failed, 0},
             {At::failed, Qt::Key_Return, false, Kind::finished, 1},
             {At::scanning, Qt::Key_Return, false, Kind::finished, 1}, // no key stops a restore
             {At::scanning, Qt::Key_Escape, true, Kind::choosing, 0},
             {At::finished, Qt::Key_Return, true, Kind::finished, 1},
             {At::finished, Qt::Key_Escape, true, Kind::finished, 1}}) {
        SCOPED_TRACE(nameOf(given));
        // A file where the recorder's folder goes fails the restore.
        ConnectedDevice &device = freshPhone();
        const std::size_t before = transfers_.items().size();
        // A file called "Recordings" stands where the folder of that name has to go. It is made on
        // each phone and removed at once unless the row needs the failure.
        const std::uint32_t inTheWay = tree(device).file("Recordings", "x");
        if (given.at != At::failed)
            simulated(device).remove(inTheWay);
        std::shared_ptr<RestoreAppsModel> model;
        QPointer<RestoreAppsSheet> sheet = make<RestoreAppsSheet>(device, model);
        sheet->open();
        ManualClock::settle();
        if (given.at == At::scanning)
            pressAtNextCommand(device, sheet, model, given.key);
        if (given.at != At::ready) {
            click(button(*sheet, "Restore"));
            ManualClock::settle();
        }
        // The way is free before the key comes, so the retry on Return copies the file.
        if (given.at == At::failed)
            simulated(device).remove(inTheWay);
        if (given.at != At::scanning)
            press(QPointer<QWidget>(sheet.data()), *model, given.key);
        settle(device, sheet);

        // `ready` maps to `choosing`, the name this model has for a sheet waiting for input.
        const Kind at = given.at == At::ready      ? Kind::choosing
                        : given.at == At::failed   ? Kind::failed
                        : given.at == At::scanning ? Kind::scanning
                                                   : Kind::finished;
        expectOutcome(given, at, *model, before);
    }
}

} // namespace

// A window takes its sheet away with the phone's view when the phone is unplugged: the
// person is told why once the sheet is gone. A sheet the person closed, or one taken away
// while its phone stays, says nothing.
TEST_F(AppToolSheets, ASheetTakenAwayWithItsPhoneSaysSo) {
    const struct {
        const char *name;
        bool restore; // Restore Apps, else Back Up Apps
        bool closedFirst;
        bool unplugged;
        bool told;
    } cases[] = {
        {"Back Up Apps taken away with its phone", false, false, true, true},
        {"Restore Apps taken away with its phone", true, false, true, true},
        {"closed by the person, then its phone left", false, true, true, false},
        {"taken away while its phone stays", false, false, false, false},
    };
    int serial = 0;
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        ConnectedDevice &target = plugIn("P" + std::to_string(++serial), "Pixel 7");
        // Copied now, because the device may be gone when the notice is compared with it.
        const QString key = target.historyKey();
        // Owned by the test and parent of the sheet, so deleting it below deletes the sheet too,
        // without the person having closed it.
        auto *window = new QWidget; // stands for the browser view that presents the sheet
        QPointer<ToolSheet> sheet;
        if (test.restore)
            sheet = new RestoreAppsSheet(
                std::make_shared<RestoreAppsModel>(target, target.storages().front()), window);
        else
            sheet = new AppBackupSheet(std::make_shared<AppBackupModel>(target, target.storages().front()),
                                       window);
        sheet->open();
        ManualClock::settle();
        if (test.closedFirst)
            click(shown(*sheet, "Cancel"));
        // Notices of earlier cases stay in the record, so just those added from here on are looked
        // at.
        const std::size_t before = notices->notices().size();
        // The phone leaves before the window goes. In the last case it stays, and the same
        // deletion must pass in silence.
        if (test.unplugged)
            unplug(target);
        delete window;
        ManualClock::settle();
        EXPECT_TRUE(sheet.isNull());
        const std::vector<RecordingNoticePresenter::Record> told(notices->notices().begin() + before,
                                                                 notices->notices().end());
        if (!test.told) {
            EXPECT_TRUE(told.empty());
            continue;
        }
        const QString tool = test.restore ? "Restore Apps" : "Back Up Apps";
        // Stops the test unless there is exactly one notice, as the lines below read the first
        // entry.
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].title, "Pixel 7 is disconnected");
        EXPECT_EQ(told[0].message, tool + " closed. Plug the phone in, then open " + tool + " again.");
        EXPECT_EQ(told[0].buttons, QStringList{"OK"});
        EXPECT_EQ(told[0].phone, key) << "shown over the phone's own window";
        // Back, the phone makes the notice untrue: it goes by itself.
        returned = &plugIn("P" + std::to_string(serial), "Pixel 7");
        clock->advance(std::chrono::seconds(1));
        EXPECT_FALSE(notices->openTitles().contains("Pixel 7 is disconnected"));
        // Cleared so that the next case does not start with a phone already back.
        returned = nullptr;
        closeNotices();
    }
}

} // namespace corvane::test
