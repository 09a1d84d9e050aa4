/*
 * Drives a real SettingsView through its widgets and checks both directions: what a click leaves
 * in Defaults, on disk or in the transfer history, and what a stored value makes the view show.
 * The fixture builds a temporary home, a settings store, an updater and a folder chooser for each
 * test and installs them through Scope objects, so the view is never handed them. Tests therefore
 * prepare the stored state first, then open the view, act on it and compare both ends. Titles,
 * setting keys and object names are matched literally, so renaming one in the view breaks the
 * lookup here.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTabWidget>
#include <QTest>

#include "app/browser/PanelRunner.h"
#include "app/phones/Prefs.h"
#include "app/platform/AppInfo.h"
#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/platform/EventLog.h"
#include "app/platform/FolderVolume.h"
#include "app/platform/Folders.h"
#include "app/platform/Notice.h"
#include "app/platform/RememberedFolders.h"
#include "app/services/Updater.h"
#include "app/shell/AutostartEntry.h"
#include "app/transfers/TransferHistory.h"
#include "app/transfers/TransferItem.h"
#include "app/ui/kit/AlertDialog.h"
#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/settings/DownloadSettings.h"
#include "app/ui/settings/SettingsView.h"
#include "app/ui/settings/TransferSettings.h"
#include "app/ui/shell/AppTheme.h"
#include "app/ui/tests/WidgetTexts.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/RecordingNoticePresenter.h"
#include "testsupport/app/TemporaryXdg.h"
#include "testsupport/app/TestSigner.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

using namespace corvane;
using Tab = SettingsView::Tab;

namespace {

// Shows nothing: ends each folder chooser with the next scripted result.
class ChoosingPanelRunner final : public PanelRunner {
public:
    QWindow *mainWindow() const override { return nullptr; }
    // Returns at once, without an event loop. The request is recorded before the queue is looked
    // at, so a test can inspect the panel even when it scripted no answer. An empty queue gives a
    // value-initialized Result, which the download folder test relies on as a cancel.
    Result run(const OpenPanel &panel, QWindow *) override {
        shown.push_back(panel);
        if (results.empty())
            return {};
        Result next = results.front();
        results.pop_front();
        return next;
    }
    // Each result is removed as it is used, so a test queues one per click, in the order of the
    // clicks.
    std::deque<Result> results;
    std::vector<OpenPanel> shown;
};

class SettingsViewTest : public ::testing::Test {
protected:
    // The theme is application-wide and would carry over into the next test. This body runs before
    // the members are destroyed, so the settings store and the scopes are still in place. Objects
    // waiting on deleteLater are then deleted by hand, since no event loop is sure to run between
    // tests.
    ~SettingsViewTest() override {
        AppTheme{AppTheme::Value::system}.apply();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The returned pointer owns the view, hence WA_DeleteOnClose is off: closing the window, as
    // Escape does, would otherwise delete it a first time and the pointer a second. A failed wait
    // for exposure is recorded but the view is still returned.
    std::unique_ptr<SettingsView> open() {
        auto view = std::make_unique<SettingsView>();
        view->setAttribute(Qt::WA_DeleteOnClose, false);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }

    // Matches the accessible name exactly and searches nested children too. The result is null
    // when no switch has that title, so assert on it before use where a miss is possible.
    static QCheckBox *toggle(QWidget *pane, const QString &title) {
        for (QCheckBox *box : pane->findChildren<QCheckBox *>())
            if (box->accessibleName() == title)
                return box;
        return nullptr;
    }

    // Creating "bin" also creates the folder above it, which the stream needs because it makes no
    // directories. The stream is a temporary, so the manifest is closed by the end of its
    // statement. The folder is handed back so that the call can stand inside a Config initializer.
    static std::filesystem::path installedApp(const std::filesystem::path &folder) {
        std::filesystem::create_directories(folder / "bin");
        std::ofstream(folder / "app-info.json")
            << R"({"identifier":"app.corvane.Corvane","version":"2.1","files":{"app-info.json":"file","bin":"dir"}})";
        return folder;
    }

    // Uses the enumerator's number as the page index, so the tabs must be added in the order in
    // which Tab declares them.
    static QWidget *pane(SettingsView &view, Tab tab) {
        return view.findChild<QTabWidget *>()->widget(static_cast<int>(tab));
    }

    // The order of these members matters. The home is set up first because the settings file, the
    // app folder and the update folder below are derived from it during initialization, and it is
    // destroyed last, after everything that uses those paths. Likewise each object stands before
    // the Scope that installs it.
    TemporaryXdg xdg;
    InstalledManualClock clock;
    EventLog::Scope eventLog;
    std::shared_ptr<Defaults> defaults = std::make_shared<Defaults>(Defaults::standardFile(), &EventLog::add);
    Defaults::Scope installedDefaults{defaults};
    // A Corvane that can update itself, so that its switch is on offer.
    TestSigner signer;
    Updater::Scope installedUpdater{std::make_shared<Updater>(
        Updater::Config{installedApp(xdg.home() / "Corvane"), signer.publicKey(), std::nullopt,
                        xdg.home() / "Updates", AppInfo::Facts::defaultIdentifier(), "x86_64"})};
    std::shared_ptr<ChoosingPanelRunner> panels = std::make_shared<ChoosingPanelRunner>();
    PanelRunner::Scope installedPanels{panels};
};

} // namespace

TEST_F(SettingsViewTest, TheWindowOpensOnTheStoredTabAndOnGeneralWhenNoneIsNamed) {
    struct Case {
        std::optional<nlohmann::json> stored;
        Tab expected;
    };
    // The names are matched exactly: "About" with a capital and the unknown "settings" both fall
    // back to general, and so do values that are not strings, such as 42 and true.
    const Case cases[] = {
        {std::nullopt, Tab::general}, {"downloads", Tab::downloads}, {"transfers", Tab::transfers},
        {"sync", Tab::sync},          {"browsing", Tab::browsing},   {"about", Tab::about},
        {"About", Tab::general},      {"settings", Tab::general},    {42, Tab::general},
        {true, Tab::general},
    };
    for (const Case &c : cases) {
        // The store is shared by all the cases, so the absent case has to remove the key instead
        // of trusting that it was never set. That keeps the case valid wherever it stands in the
        // table.
        if (c.stored)
            defaults->set(SettingsView::tabKey, *c.stored);
        else
            defaults->remove(SettingsView::tabKey);
        std::unique_ptr<SettingsView> view = open();
        EXPECT_EQ(view->tab(), c.expected) << (c.stored ? c.stored->dump() : "absent");
        EXPECT_EQ(view->windowTitle(), SettingsView::title(c.expected));
        EXPECT_EQ(view->width(), SettingsView::fixedWidth);
    }
}

TEST_F(SettingsViewTest, OpeningSettingsWritesNothing) {
    // Both values are invalid on purpose. A view that corrected what it read would write a valid
    // name back, and that write would be caught below.
    defaults->set(SettingsView::tabKey, "no such tab");
    defaults->set(AppTheme::key, "sepia");
    defaults->flush();
    // Created after the two sets above, so that their own changes are not counted.
    QSignalSpy changes(defaults.get(), &Defaults::changed);
    std::unique_ptr<SettingsView> view = open();
    // The panes are shown directly instead of by switching tabs, because switching stores the new
    // tab and would itself count as a change.
    for (int index = 0; index < view->findChild<QTabWidget *>()->count(); ++index)
        pane(*view, static_cast<Tab>(index))->show();
    ManualClock::settle();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(defaults->string(SettingsView::tabKey), "no such tab");
    EXPECT_FALSE(std::filesystem::exists(AutostartEntry::file()));
}

TEST_F(SettingsViewTest, AChosenTabIsKeptAndAStoredTabIsShownAtOnce) {
    std::unique_ptr<SettingsView> view = open();
    view->findChild<QTabWidget *>()->setCurrentIndex(static_cast<int>(Tab::about));
    EXPECT_EQ(defaults->string(SettingsView::tabKey), "about");
    // The same view is still open here, so it has to follow the store and not just read it when it
    // is built.
    defaults->set(SettingsView::tabKey, "sync");
    EXPECT_EQ(view->tab(), Tab::sync);
}

TEST_F(SettingsViewTest, SwitchesShowTheirSettingOrItsDefaultAndStoreEveryChangeAtOnce) {
    struct Case {
        Tab tab;
        const char *title;
        const char *key;
        bool fallback;
    };
    // The last column is the value expected when the stored one is unusable.
    const Case cases[] = {
        {Tab::general, "Open phones in separate windows", "phoneWindows", false},
        {Tab::general, "Open Corvane when a phone is ready", "openWhenReady", true},
        {Tab::general, "Download and install updates automatically", "autoUpdate", true},
        {Tab::downloads, "Ask where to save each download", "askDownloadLocation", false},
        {Tab::transfers, "Resume interrupted transfers", "resumeTransfers", true},
        {Tab::transfers, "Copy without asking", "copyWithoutAsking", false},
        {Tab::transfers, "Remember transfer history", "rememberTransferHistory", true},
        {Tab::browsing, "Return to the last folder", "rememberBrowserLocation", false},
        {Tab::browsing, "Show hidden files", "showHiddenFiles", false},
    };
    for (const Case &c : cases) {
        // A value of another type reads as the default.
        defaults->set(c.key, "yes");
        std::unique_ptr<SettingsView> view = open();
        QCheckBox *box = toggle(pane(*view, c.tab), c.title);
        ASSERT_NE(box, nullptr) << c.title;
        EXPECT_EQ(box->isChecked(), c.fallback) << c.title;
        // Traced for "phoneWindows", whose default is false: "yes" shows as off, the click stores
        // true, and setting false through the store turns the open box off again. For a default of
        // true each step is the opposite.
        box->click();
        EXPECT_EQ(defaults->boolean(c.key), !c.fallback) << c.title;
        defaults->set(c.key, c.fallback);
        EXPECT_EQ(box->isChecked(), c.fallback) << c.title << ": a change elsewhere shows";
    }
}

TEST_F(SettingsViewTest, DescriptionsStandUnderTheirSwitches) {
    std::unique_ptr<SettingsView> view = open();
    QStringList descriptions;
    for (QLabel *label : pane(*view, Tab::transfers)->findChildren<QLabel *>("description"))
        descriptions.append(label->text());
    // Order and number both count: a swapped pair or a third description on this tab fails.
    // "Remember transfer history" therefore has to stay without one.
    EXPECT_EQ(
        descriptions,
        QStringList({"When a phone is unplugged during a transfer, continue when it is connected again.",
                     "When a phone connects, Back Up Photos and Auto Folder Copy start at once, without "
                     "first showing what they found."}));
}

TEST_F(SettingsViewTest, ThemeReadsUnknownValuesAsSystemAndDarkReachesEveryWindow) {
    struct Case {
        const char *stored;
        AppTheme::Value expected;
    };
    // Here too the match is exact, so "Dark" and the empty string read as system.
    for (const Case &c : {Case{"light", AppTheme::Value::light}, Case{"dark", AppTheme::Value::dark},
                          Case{"system", AppTheme::Value::system}, Case{"Dark", AppTheme::Value::system},
                          Case{"", AppTheme::Value::system}}) {
        defaults->set(AppTheme::key, c.stored);
        EXPECT_EQ(AppTheme::current().value, c.expected) << c.stored;
    }
    defaults->set(AppTheme::key, 7);
    EXPECT_EQ(AppTheme::current().value, AppTheme::Value::system);

    // Taken before any choice is clicked, so that the return to System at the end can be compared
    // with the look the application started with.
    const QString startStyle = QApplication::style()->name();
    const QColor startWindow = QApplication::palette().color(QPalette::Window);
    // A window outside the settings view, which shows that the theme reaches the whole application
    // and not just the view that changed it.
    QWidget other;
    other.show();
    std::unique_ptr<SettingsView> view = open();
    auto *picker = pane(*view, Tab::general)->findChild<QWidget *>("theme");
    const QList<QAbstractButton *> choices = picker->findChildren<QAbstractButton *>();
    ASSERT_EQ(choices.size(), 3);
    // The number 7 stored above is still in place and reads as system. The buttons are addressed
    // by position: 0 is System, 1 is Light and 2 is Dark.
    EXPECT_TRUE(choices[0]->isChecked()) << "System";

    choices[2]->click();
    QCoreApplication::processEvents(); // the palette reaches the widgets one turn later
    EXPECT_EQ(defaults->string(AppTheme::key), "dark");
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    // Lightness runs from 0 to 255. Dark must fall below 100 and light above 150, which leaves
    // room for the exact shades to change without the two being confused.
    for (QWidget *window : {static_cast<QWidget *>(&other), static_cast<QWidget *>(view.get())})
        EXPECT_LT(window->palette().color(QPalette::Window).lightness(), 100);

    choices[1]->click();
    QCoreApplication::processEvents();
    EXPECT_GT(other.palette().color(QPalette::Window).lightness(), 150);

    // System must undo the earlier choices completely: the original style comes back in place of
    // Fusion, along with the original window colour.
    choices[0]->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(defaults->string(AppTheme::key), "system");
    EXPECT_EQ(QApplication::style()->name(), startStyle);
    EXPECT_EQ(other.palette().color(QPalette::Window), startWindow);
}

TEST_F(SettingsViewTest, TheDownloadFolderShowsTheDefaultAndChangesOnlyWhenAFolderIsChosen) {
    std::unique_ptr<SettingsView> view = open();
    auto *folder = pane(*view, Tab::downloads)->findChild<ElidedLabel *>("downloadFolder");
    auto *change = pane(*view, Tab::downloads)->findChild<QPushButton *>("change");
    EXPECT_EQ(folder->fullText(), Convert::fromPath(Prefs::downloadFolderURL()));

    // Nothing is queued yet, so this first click plays a cancelled chooser, while the recorded
    // panel shows how it was set up and that it starts in the current download folder.
    change->click();
    ASSERT_EQ(panels->shown.size(), 1u);
    EXPECT_EQ(panels->shown[0].title, "Save downloads to");
    EXPECT_EQ(panels->shown[0].prompt, "Choose");
    EXPECT_FALSE(panels->shown[0].canChooseFiles);
    EXPECT_TRUE(panels->shown[0].canChooseDirectories);
    EXPECT_TRUE(panels->shown[0].canCreateDirectories);
    EXPECT_EQ(panels->shown[0].directory, Prefs::downloadFolderURL());
    // The absence of the key is checked, not its value, since storing the default folder on a
    // cancel would look the same on screen.
    EXPECT_FALSE(defaults->value(DownloadSettings::folderKey).has_value()) << "a cancel changes nothing";

    const std::filesystem::path chosen = xdg.home() / "Phone copies";
    std::filesystem::create_directories(chosen);
    EXPECT_EQ(RememberedFolders::of(chosen), std::nullopt);
    panels->results.push_back({PanelRunner::ok, {chosen}});
    change->click();
    EXPECT_EQ(defaults->string(DownloadSettings::folderKey), Convert::fromPath(chosen));
    EXPECT_EQ(folder->fullText(), Convert::fromPath(chosen));
    // Kept with its file system, as a tool's folder is: downloads there while that drive
    // is away are refused.
    const std::optional<FolderVolume> here = FolderVolume::of(chosen, {});
    ASSERT_TRUE(here);
    EXPECT_EQ(RememberedFolders::of(chosen), here);

    // A folder remembered on a drive that is gone for good is taken anew once chosen again.
    defaults->set(RememberedFolders::settingKey,
                  {{chosen.string(), {{"device", here->device + 1}, {"mountPoint", "/mnt/old"}}}});
    panels->results.push_back({PanelRunner::ok, {chosen}});
    change->click();
    EXPECT_EQ(RememberedFolders::of(chosen), here);
}

// A disk mounted by hand at ~/srv/disk2 held the download folder and was pulled out,
// leaving its empty mount point on the computer's disk. Chosen in Change…, that place is
// refused in the disk's words and everything stays as it was; once the disk is back, the
// same choice is taken.
TEST_F(SettingsViewTest, ChangeRefusesThePlaceOfADiskThatIsAwayAndKeepsTheDisk) {
    auto notices = std::make_shared<RecordingNoticePresenter>();
    Notice::PresenterScope installedNotices{notices};
    // Answers a modal notice with button 0, here its single "OK", so that the click that raises it
    // can return without a user.
    notices->answerModalNotices(
        [](const RecordingNoticePresenter::Record &, Notice::Checkbox *) { return 0; });
    const std::filesystem::path point = xdg.home() / "srv/disk2";
    const std::filesystem::path downloads = point / "Downloads";
    // Only the mount point is created. The Downloads folder inside it stays missing, as it would
    // with the disk pulled out.
    std::filesystem::create_directories(point);
    const std::optional<FolderVolume> here = FolderVolume::of(point, {});
    ASSERT_TRUE(here);
    // Describes a disk that differs from the present file system in both numbers. With a file
    // system ID of 7 the disk gets 8, and with none it gets 1, so neither case can be mistaken for
    // the file system found at the mount point.
    const FolderVolume disk{std::nullopt, here->device + 1, point, here->fileSystemID.value_or(0) + 1};
    defaults->set(DownloadSettings::folderKey, Convert::fromPath(downloads));
    defaults->set(
        RememberedFolders::settingKey,
        {{downloads.string(),
          {{"device", disk.device}, {"mountPoint", point.string()}, {"fileSystemID", *disk.fileSystemID}}}});

    std::unique_ptr<SettingsView> view = open();
    auto *change = pane(*view, Tab::downloads)->findChild<QPushButton *>("change");
    auto *folder = pane(*view, Tab::downloads)->findChild<ElidedLabel *>("downloadFolder");
    // The choice is the mount point, not the remembered folder below it. The refusal must
    // therefore come from the mount point in the record, as no record exists for the chosen path
    // itself.
    panels->results.push_back({PanelRunner::ok, {point}});
    QTest::mouseClick(change, Qt::LeftButton);

    ASSERT_EQ(notices->notices().size(), 1u);
    EXPECT_EQ(notices->notices()[0].title, "“disk2” isn't connected.");
    EXPECT_EQ(notices->notices()[0].message, "Connect it, then choose the folder again.");
    EXPECT_EQ(notices->notices()[0].buttons, QStringList{"OK"});
    EXPECT_EQ(defaults->string(DownloadSettings::folderKey), Convert::fromPath(downloads));
    EXPECT_EQ(folder->fullText(), Convert::fromPath(downloads));
    // The record of the missing disk must survive the refusal, and the refused place must not gain
    // one of its own.
    EXPECT_EQ(RememberedFolders::of(downloads), disk);
    EXPECT_EQ(RememberedFolders::of(point), std::nullopt);

    // The disk back at its place (here, the file system the folder is on): taken.
    defaults->set(RememberedFolders::settingKey,
                  {{downloads.string(), {{"device", here->device}, {"mountPoint", point.string()}}}});
    panels->results.push_back({PanelRunner::ok, {point}});
    QTest::mouseClick(change, Qt::LeftButton);
    // Still the one notice from the refused attempt, so the second choice went through without a
    // question.
    EXPECT_EQ(notices->notices().size(), 1u);
    EXPECT_EQ(defaults->string(DownloadSettings::folderKey), Convert::fromPath(point));
    EXPECT_EQ(RememberedFolders::of(point), here);
}

TEST_F(SettingsViewTest, TheLoginSwitchWritesAndRemovesTheEntryAndShowsAFailureInRed) {
    std::unique_ptr<SettingsView> view = open();
    QWidget *general = pane(*view, Tab::general);
    QCheckBox *login = toggle(general, "Open Corvane when you log in");
    auto *error = general->findChild<QLabel *>("loginError");
    EXPECT_FALSE(login->isChecked());
    login->click();
    EXPECT_TRUE(std::filesystem::exists(AutostartEntry::file()));
    EXPECT_TRUE(login->isChecked());
    login->click();
    EXPECT_FALSE(std::filesystem::exists(AutostartEntry::file()));

    // A file where the autostart folder belongs: the entry cannot be written.
    std::filesystem::remove_all(AutostartEntry::file().parent_path());
    std::ofstream(AutostartEntry::file().parent_path()) << "not a folder";
    login->click();
    // The switch shows what is really in place, so a failed write puts it back to off even though
    // it was clicked.
    EXPECT_FALSE(login->isChecked());
    // Asks whether the label would show if its pane did, so the check does not depend on the state
    // of the window. Only the start of the text is compared, since what follows the colon is the
    // cause of the failure.
    EXPECT_TRUE(error->isVisibleTo(general));
    EXPECT_TRUE(error->text().startsWith("Couldn't change the login item: ")) << error->text().toStdString();
}

// The window keeps its rows in sight: a row that appears on the shown tab grows it.
TEST_F(SettingsViewTest, TheWindowGrowsWhenTheLoginErrorAppearsAndEscapeClosesIt) {
    std::unique_ptr<SettingsView> view = open();
    QWidget *general = pane(*view, Tab::general);
    auto *error = general->findChild<QLabel *>("loginError");
    const int before = view->height();
    // No entry has been written in this test, so the folder above the autostart folder may not
    // exist yet, and the stream below would not create it.
    std::filesystem::create_directories(AutostartEntry::file().parent_path().parent_path());
    std::filesystem::remove_all(AutostartEntry::file().parent_path());
    std::ofstream(AutostartEntry::file().parent_path()) << "not a folder";
    QCheckBox *login = toggle(general, "Open Corvane when you log in");
    // A check box reacts only over its indicator and label. The default click position is the
    // widget's centre, which may lie beyond the label in a wide row, so the click is aimed near
    // the left edge.
    QTest::mouseClick(login, Qt::LeftButton, {}, QPoint(8, login->height() / 2));
    // Two passes, because handling the first layout events can post further ones that resize the
    // window.
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_TRUE(error->isVisible());
    // Half the row's height is a tolerant lower bound: for a label 16 pixels high the window must
    // grow by more than 8. The exact fit is checked next, by mapping the label into the window's
    // coordinates.
    EXPECT_GT(view->height(), before + error->height() / 2);
    const QRect shown(error->mapTo(view.get(), QPoint()), error->size());
    EXPECT_TRUE(view->rect().contains(shown)) << "the error row lies inside the window";

    // Sent to the widget that has the focus, as a real key press would be, or to the view when
    // nothing has it.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : view.get(), Qt::Key_Escape);
    EXPECT_FALSE(view->isVisible());
}

// A copy that cannot update itself says why in place of the switch's description, and its
// switch stays off and out of reach whatever "autoUpdate" holds.
TEST_F(SettingsViewTest, AnUpdaterThatCannotWorkShowsWhyUnderItsDisabledSwitch) {
    struct Case {
        const char *what;
        std::optional<std::filesystem::path> appFolder;
        bool hasKey;
        QString reason;
    };
    const QString cannot =
        "This copy of Corvane can't update itself. Download new versions from " + AppInfo::siteName() + ".";
    // Each case takes away one thing the fixture's updater has: the app folder, the key, or a
    // location outside the temporary folder. The last one has a remedy, so its reason differs from
    // the other two.
    const Case cases[] = {
        {"a build tree", std::nullopt, true, cannot},
        {"no update key", installedApp(xdg.home() / "Corvane"), false, cannot},
        {"the temporary folder", installedApp(Folders::temporary() / "Corvane"), true,
         "Install Corvane in a folder of its own to update it automatically."},
    };
    // Stored as on, so that an unchecked box can only come from the updater's state and not from
    // the setting.
    defaults->set("autoUpdate", true);
    for (const Case &c : cases) {
        // Stands in for the fixture's updater until the end of the iteration. It is declared
        // before the view, so the view is destroyed while this updater is still installed.
        Updater::Scope unavailable{std::make_shared<Updater>(
            Updater::Config{c.appFolder, c.hasKey ? signer.publicKey() : QString(), std::nullopt,
                            xdg.home() / "Updates", AppInfo::Facts::defaultIdentifier(), "x86_64"})};
        std::unique_ptr<SettingsView> view = open();
        QWidget *general = pane(*view, Tab::general);
        QCheckBox *autoUpdate = toggle(general, "Download and install updates automatically");
        ASSERT_NE(autoUpdate, nullptr) << c.what;
        EXPECT_FALSE(autoUpdate->isEnabled()) << c.what;
        EXPECT_FALSE(autoUpdate->isChecked()) << c.what;

        QLabel *shown = nullptr;
        // The tab may hold several labels named "description", so the one wanted is found by its
        // text.
        for (QLabel *label : general->findChildren<QLabel *>("description"))
            if (label->text() == c.reason)
                shown = label;
        ASSERT_NE(shown, nullptr) << c.what << ": the reason is shown";
        EXPECT_TRUE(shown->isVisible()) << c.what;
        const QRect inWindow(shown->mapTo(view.get(), QPoint()), shown->size());
        EXPECT_TRUE(view->rect().contains(inWindow)) << c.what << ": the reason lies inside the window";
        EXPECT_TRUE(test::showsWholeText(*shown)) << c.what << ": no line of the reason is cut off";
        EXPECT_FALSE(test::labelTexts(*general).contains(
            "Corvane downloads new versions by itself and asks before restarting."))
            << c.what;

        // The box shows off while true is stored. The click must not write the displayed state
        // back, or the user's choice would be lost for a copy that can update itself.
        QTest::mouseClick(autoUpdate, Qt::LeftButton, {}, QPoint(8, autoUpdate->height() / 2));
        EXPECT_EQ(defaults->boolean("autoUpdate"), true) << c.what << ": a click changes nothing";
    }
}

// Clearing empties every phone's history, in memory and on disk, and touches nothing
// else; any other way out of the question changes nothing.
TEST_F(SettingsViewTest, ClearHistoryClearsEveryPhonesHistoryOnlyOnceConfirmed) {
    struct Case {
        const char *answer; // a button's title, or none for Escape
        bool clears;
    };
    const Case cases[] = {{"Clear History", true}, {"Cancel", false}, {nullptr, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer != nullptr ? c.answer : "Escape");
        // A fresh home for each case, so that files left by one answer cannot satisfy or spoil the
        // checks of the next. Being declared first, it outlives the history and the view that use
        // it.
        TemporaryXdg folders;
        auto history = std::make_shared<TransferHistory>();
        TransferHistory::Scope installedHistory(history);
        for (const QString &key : {QStringLiteral("PIXEL"), QStringLiteral("GALAXY")}) {
            TransferItem item(TransferItem::Direction::download, 1, key + ".jpg", 1000);
            item.setState(TransferItem::State::completed());
            history->record(item, key);
        }
        // Writes the records out now, so that the files exist before the question is asked and
        // their later absence proves a deletion.
        history->flush();
        // A downloaded file and the application's other data beside the history.
        const std::filesystem::path kept[] = {folders.home() / "Downloads" / "PIXEL.jpg",
                                              TransferHistory::folder().parent_path() /
                                                  "Partial Downloads.json"};
        for (const std::filesystem::path &file : kept) {
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file) << "kept";
        }
        ASSERT_TRUE(std::filesystem::exists(TransferHistory::file("GALAXY")));

        std::unique_ptr<SettingsView> view = open();
        // The tab has to be in front before the click, since the mouse event is aimed at a button
        // that must be visible.
        view->findChild<QTabWidget *>()->setCurrentIndex(static_cast<int>(Tab::transfers));
        auto *transfers = qobject_cast<TransferSettings *>(pane(*view, Tab::transfers));
        ASSERT_NE(transfers, nullptr);
        QTest::mouseClick(transfers->findChild<QPushButton *>("clearHistory"), Qt::LeftButton);
        // The click returns while the question is still open, so the dialog can be examined and
        // answered from here.
        AlertDialog *confirmation = transfers->clearHistoryConfirmation();
        ASSERT_NE(confirmation, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(confirmation));
        EXPECT_EQ(confirmation->windowModality(), Qt::WindowModal);
        QStringList texts;
        for (const QLabel *label : confirmation->findChildren<QLabel *>())
            texts.append(label->text());
        EXPECT_EQ(texts, QStringList({"Clear the transfer history of every phone?",
                                      "Files on the computer and on your phones are not affected."}));
        if (c.answer != nullptr) {
            QPushButton *button = nullptr;
            for (QPushButton *candidate : confirmation->findChildren<QPushButton *>())
                if (candidate->text() == c.answer)
                    button = candidate;
            ASSERT_NE(button, nullptr);
            // The title must match a button exactly, and a missing one stops the test above
            // instead of clicking a null pointer.
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            QTest::keyClick(confirmation, Qt::Key_Escape);
        }
        // The question is over once this accessor returns null. The confirmation pointer must not
        // be used after that.
        EXPECT_TRUE(QTest::qWaitFor([&] { return transfers->clearHistoryConfirmation() == nullptr; }));
        // Any write still pending has to reach the disk before the files are checked.
        history->flush();

        // Memory and disk must agree. After "Clear History" the records are empty and neither
        // phone's file exists; after "Cancel" or Escape the records remain and both files do,
        // which is why existence is compared as unequal to the clears flag.
        EXPECT_EQ(history->records().empty(), c.clears);
        for (const QString &key : {QStringLiteral("PIXEL"), QStringLiteral("GALAXY")})
            EXPECT_NE(std::filesystem::exists(TransferHistory::file(key)), c.clears) << key.toStdString();
        for (const std::filesystem::path &file : kept)
            EXPECT_TRUE(std::filesystem::exists(file)) << file;
    }
}
