/*
 * Checks which window a file panel is attached to, where a download goes, and what an upload puts
 * in the queue. A scripted runner takes the place of real panels: a test queues the results it
 * should give, and the runner records each panel with its parent window. Notices are answered by a
 * handler in the same way. The browser tests then look at the transfer queue, the stored settings
 * and the recorded notices, after letting pending events and the manual clock settle.
 */
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QWindow>

#include "app/browser/FilePanels.h"
#include "app/browser/tests/BrowserFixture.h"
#include "app/browser/tests/ScriptedPanelRunner.h"
#include "app/phones/Prefs.h"
#include "app/platform/FolderVolume.h"
#include "app/platform/RememberedFolders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

using namespace corvane;
using namespace corvane::test;

namespace {

// Gives each test a scripted panel runner and real windows to attach panels to. Members are
// destroyed in reverse order, so the windows go first, then the scope that installed the runner.
class FilePanelsTest : public ::testing::Test {
protected:
    // A shown window of this type and name, active or not.
    QWindow &window(Qt::WindowType type, const QString &name, bool active) {
        // Windows are held by pointer so that the references returned here stay valid when the
        // vector grows.
        windows.push_back(std::make_unique<QWindow>());
        QWindow &made = *windows.back();
        made.setFlags(type);
        made.setObjectName(name);
        made.resize(200, 100);
        made.show();
        if (active) {
            made.requestActivate();
            QDeadlineTimer deadline(5000);
            // Activation arrives through the event loop, so events are pumped until the window has
            // the focus or five seconds are over. Running out of time isn't reported here, which
            // is why the tests assert focusWindow() themselves.
            while (QGuiApplication::focusWindow() != &made && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return made;
    }

    // Runs the panel only for the parent it was given, which is read from the newest record; the
    // result is dropped.
    QWindow *sheetParentOf(const OpenPanel &panel) {
        FilePanels::run(panel);
        return runner->shown.back().sheetParent;
    }

    std::shared_ptr<ScriptedPanelRunner> runner = std::make_shared<ScriptedPanelRunner>();
    // Initialised after runner, which it installs, so the two must stay in this order.
    PanelRunner::Scope installed{runner};
    std::vector<std::unique_ptr<QWindow>> windows;
};

} // namespace

TEST_F(FilePanelsTest, WithoutAnyWindowAPanelIsModalToTheApplication) {
    runner->results.push_back({PanelRunner::ok, {"/home/me/a.jpg"}});
    const PanelRunner::Result result = FilePanels::run({.title = "Upload to DCIM"});
    EXPECT_EQ(result.response, PanelRunner::ok);
    EXPECT_EQ(result.urls, std::vector<std::filesystem::path>{"/home/me/a.jpg"});
    ASSERT_EQ(runner->shown.size(), 1u);
    EXPECT_EQ(runner->shown[0].panel.title, "Upload to DCIM");
    EXPECT_EQ(runner->shown[0].sheetParent, nullptr);
}

TEST_F(FilePanelsTest, APanelHangsFromTheActiveWindow) {
    // A main window is set as well, so the test shows that the active window is preferred to it.
    runner->main = &window(Qt::Window, "mainWindow-1", false);
    QWindow &active = window(Qt::Window, "browser", true);
    ASSERT_EQ(QGuiApplication::focusWindow(), &active);
    EXPECT_EQ(sheetParentOf({}), &active);
}

TEST_F(FilePanelsTest, OverANoticeOrThePreviewThePanelIsModalToTheApplication) {
    // An ordinary main window is there in both rounds, yet the panel doesn't fall back to it while
    // a dialog or tool window is active.
    for (const Qt::WindowType panel : {Qt::Dialog, Qt::Tool}) {
        runner->main = &window(Qt::Window, "mainWindow-1", false);
        QWindow &notice = window(panel, "notice", true);
        ASSERT_EQ(QGuiApplication::focusWindow(), &notice);
        EXPECT_EQ(sheetParentOf({}), nullptr);
        // Closes this round's windows so that the next one starts without an active window.
        windows.clear();
    }
}

TEST_F(FilePanelsTest, WithNoActiveWindowThePanelHangsFromTheMainWindowUnlessItIsAPanel) {
    QWindow &main = window(Qt::Window, "mainWindow-1", false);
    // The main window is shown but not activated, so only the runner's main window can supply the
    // parent.
    ASSERT_EQ(QGuiApplication::focusWindow(), nullptr);
    runner->main = &main;
    EXPECT_EQ(sheetParentOf({}), &main);
    runner->main = &window(Qt::Dialog, "notice", false);
    EXPECT_EQ(sheetParentOf({}), nullptr);
}

namespace {

// The panels of a browser that shows a.txt and b.txt at the root of its phone.
class FilePanelsOfABrowser : public BrowserTest {
protected:
    // The files are put on the phone before the base class sets up the browser, and load() then
    // lists them, so listed(a) and listed(b) can be used in the tests.
    void SetUp() override {
        a = phone.addFile(internal, MTPRootHandle, "a.txt", "a");
        b = phone.addFile(internal, MTPRootHandle, "b.txt", "b");
        BrowserTest::SetUp();
        load();
        // The handler captures this and reads tick and pressed when a notice appears, so a test
        // can change its answer between two downloads. Not every notice has a checkbox, hence the
        // null check.
        notices->answerModalNotices([this](const RecordingNoticePresenter::Record &, Notice::Checkbox *box) {
            if (box != nullptr)
                box->isOn = tick;
            return pressed;
        });
    }

    // Asks for a download as the Download command does, and lets the notice run.
    void download(const std::vector<mtpkit::MTPObject> &objects, bool askForLocation) {
        // The notice and the queueing may finish only once control returns to the event loop, so
        // callers can check results right after this returns.
        FilePanels::download(objects, *browser, askForLocation);
        QCoreApplication::processEvents();
        ManualClock::settle();
    }

    std::vector<std::filesystem::path> destinations() const {
        std::vector<std::filesystem::path> folders;
        // An item without a destination gives an empty path instead of being skipped, so positions
        // here match those in the queue.
        for (const TransferManager::Item &item : transfers.items())
            folders.push_back(item->destinationFolder().value_or(std::filesystem::path()));
        return folders;
    }

    std::uint32_t a = 0;
    std::uint32_t b = 0;
    // Whether the next notice's checkbox gets ticked.
    bool tick = false;
    // Index of the button that answers a notice: 0 is Download, 1 is Cancel.
    int pressed = 0;
    std::shared_ptr<ScriptedPanelRunner> runner = std::make_shared<ScriptedPanelRunner>();
    PanelRunner::Scope installedRunner{runner};
};

} // namespace

TEST_F(FilePanelsOfABrowser, WhereADownloadGoes) {
    const std::filesystem::path chosen = xdg.home() / "chosen";
    const std::filesystem::path set = xdg.home() / "set";
    struct Case {
        const char *what;
        bool askForLocation;
        bool asksAlways;
        bool folderSet;
        bool noticeHidden;
        std::vector<std::filesystem::path> to; // empty: nothing queued
        int panels;
        int notices;
    };
    // An explicit request to choose wins over the settings, and asking always wins over a folder
    // that is set. With neither, a set folder is used silently, and the default folder comes last,
    // after a notice unless that is hidden. The notice is answered with button 0, so its download
    // goes ahead.
    const Case cases[] = {
        {"Download To… shows the panel, never the notice", true, false, false, false, {chosen}, 1, 0},
        {"asking always", false, true, true, false, {chosen}, 1, 0},
        {"a download folder set", false, false, true, false, {set}, 0, 0},
        {"no folder ever chosen: the notice", false, false, false, false, {Prefs::downloadFolderURL()}, 0, 1},
        {"the notice hidden", false, false, false, true, {Prefs::downloadFolderURL()}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        defaults->set("askDownloadLocation", c.asksAlways);
        if (c.folderSet)
            defaults->set("downloadFolder", set.string());
        else
            defaults->remove("downloadFolder");
        defaults->set("downloadFolderNoticeHidden", c.noticeHidden);
        // Panels, notices and transfers pile up over the cases, so each case is judged by what it
        // added to these counts.
        const std::size_t panelsBefore = runner->shown.size();
        const std::size_t noticesBefore = notices->notices().size();
        const std::size_t queuedBefore = transfers.items().size();
        // A result is queued even for cases that expect no panel, so a panel shown by mistake
        // would send the download to the chosen folder. What is left over is cleared after the
        // download, or the next case would get it.
        runner->results.push_back({PanelRunner::ok, {chosen}});
        download({listed(a)}, c.askForLocation);
        runner->results.clear();
        EXPECT_EQ(runner->shown.size() - panelsBefore, static_cast<std::size_t>(c.panels));
        EXPECT_EQ(notices->notices().size() - noticesBefore, static_cast<std::size_t>(c.notices));
        const std::vector<std::filesystem::path> all = destinations();
        // Skips the transfers queued by earlier cases and compares only the new ones.
        EXPECT_EQ(std::vector(all.begin() + static_cast<std::ptrdiff_t>(queuedBefore), all.end()), c.to);
    }
}

// A folder once kept on a drive that is gone for good is never refused for ever: chosen
// again for a download, it is taken on the file system it is on now.
TEST_F(FilePanelsOfABrowser, AFolderChosenForADownloadIsKeptWithTheFileSystemItIsOnNow) {
    const std::filesystem::path chosen = xdg.home() / "chosen";
    std::filesystem::create_directories(chosen);
    const std::optional<FolderVolume> here = FolderVolume::of(chosen, {});
    ASSERT_TRUE(here);
    // Adding 1 to the real device number makes the remembered file system differ from the one the
    // folder is on now.
    defaults->set(RememberedFolders::settingKey,
                  {{chosen.string(), {{"device", here->device + 1}, {"mountPoint", "/mnt/old"}}}});
    runner->results.push_back({PanelRunner::ok, {chosen}});
    download({listed(a)}, true);
    EXPECT_EQ(RememberedFolders::of(chosen), here);
    EXPECT_EQ(destinations(), std::vector{chosen});
}

// A disk mounted by hand at ~/srv/disk2 held the download folder and was pulled out,
// leaving its empty mount point on the computer's disk. Download To… that place keeps the
// disk remembered, and the download is refused in the disk's words, writing nothing.
TEST_F(FilePanelsOfABrowser, DownloadToThePlaceOfADiskThatIsAwayKeepsTheDiskAndWritesNothing) {
    const std::filesystem::path point = xdg.home() / "srv/disk2";
    std::filesystem::create_directories(point);
    const std::optional<FolderVolume> here = FolderVolume::of(point, {});
    ASSERT_TRUE(here);
    // Both the device and the file system ID differ from those of the folder underneath.
    // value_or(0) + 1 gives a different ID even if the real one can't be read.
    const FolderVolume disk{std::nullopt, here->device + 1, point, here->fileSystemID.value_or(0) + 1};
    const std::filesystem::path downloads = point / "Downloads";
    // The disk is remembered for the Downloads folder inside the mount point, while the panel
    // below chooses the mount point itself. The disk has to be recognised from its mount point,
    // not from an equal path.
    defaults->set(
        RememberedFolders::settingKey,
        {{downloads.string(),
          {{"device", disk.device}, {"mountPoint", point.string()}, {"fileSystemID", *disk.fileSystemID}}}});

    runner->results.push_back({PanelRunner::ok, {point}});
    download({listed(a)}, true);
    ASSERT_EQ(transfers.items().size(), 1u);
    // The transfer is queued and then fails, and the disk is called by the last part of its mount
    // point.
    EXPECT_EQ(transfers.items()[0]->state(), TransferItem::State::failed("“disk2” isn't connected."));
    EXPECT_TRUE(std::filesystem::is_empty(point)) << "written on the computer's disk";
    EXPECT_EQ(notices->openTitles(), QStringList{"“disk2” isn't connected."});
    // Both the old folder and the newly chosen one must now lead to the missing disk, not to the
    // file system that is there in its place.
    EXPECT_EQ(RememberedFolders::of(downloads), disk);
    EXPECT_EQ(RememberedFolders::of(point), disk);
    // The refusal's notice is still open, so it is closed before the fixture is torn down.
    notices->closeAllOpen([] { QCoreApplication::processEvents(); });
}

TEST_F(FilePanelsOfABrowser, TheNoticeComesBackUntilItsBoxIsTicked) {
    pressed = 1; // Cancel
    download({listed(a)}, false);
    ASSERT_EQ(notices->notices().size(), 1u);
    const RecordingNoticePresenter::Record &notice = notices->notices()[0];
    EXPECT_EQ(notice.title, "Downloads go to your Downloads folder");
    EXPECT_EQ(notice.message, "You can choose another folder, or have Corvane ask each time, in Corvane "
                              "Settings, under Downloads.");
    EXPECT_EQ(notice.buttons, (QStringList{"Download", "Cancel"}));
    EXPECT_TRUE(notice.hasCheckbox);
    EXPECT_EQ(notice.phone, browser->device().historyKey()) << "over the window it was asked from";
    // The tick counts even though the answer is still Cancel: this download is dropped, but the
    // choice is stored. The third one therefore goes ahead without a notice, although pressed
    // still stands for Cancel.
    tick = true;
    download({listed(a)}, false);
    EXPECT_EQ(notices->notices().size(), 2u);
    EXPECT_TRUE(transfers.items().empty()) << "Cancel downloads nothing";
    EXPECT_EQ(defaults->boolean("downloadFolderNoticeHidden"), true);
    download({listed(a)}, false);
    EXPECT_EQ(notices->notices().size(), 2u);
    EXPECT_EQ(destinations(), std::vector{Prefs::downloadFolderURL()});
}

TEST_F(FilePanelsOfABrowser, NothingToDownloadOrACancelledPanelDoesNothing) {
    // Nothing to download means no panel at all, so only the two calls below show up in the count
    // of panels.
    download({}, true);
    // The response decides: the folder that comes with a cancelled panel is ignored.
    runner->results.push_back({0, {xdg.home()}});
    download({listed(a)}, true);
    // Confirmed but without a folder, which is treated like a cancelled panel.
    runner->results.push_back({PanelRunner::ok, {}});
    download({listed(a)}, true);
    EXPECT_EQ(runner->shown.size(), 2u);
    EXPECT_TRUE(notices->notices().empty());
    EXPECT_TRUE(transfers.items().empty());
}

TEST_F(FilePanelsOfABrowser, TheDownloadPanelNamesOneObjectOrCountsThem) {
    // One object is named in the title, several are counted.
    EXPECT_EQ(FilePanels::downloadPanel({listed(a)}).title, "Download “a.txt”");
    const OpenPanel panel = FilePanels::downloadPanel({listed(a), listed(b)});
    EXPECT_EQ(panel.title, "Download 2 items");
    EXPECT_EQ(panel.prompt, "Download");
    EXPECT_FALSE(panel.canChooseFiles);
    EXPECT_TRUE(panel.canChooseDirectories);
    EXPECT_TRUE(panel.canCreateDirectories);
    EXPECT_EQ(panel.directory, Prefs::downloadFolderURL());
}

TEST_F(FilePanelsOfABrowser, UploadHandsEveryChosenFileInTheirOrderToTheShownFolder) {
    const std::filesystem::path up = xdg.home() / "up";
    std::filesystem::create_directories(up / "folder");
    // Opening for writing creates empty files; only their names matter here.
    for (const char *name : {"z.txt", "b.txt", "folder/c.txt"})
        std::fclose(std::fopen((up / name).c_str(), "w"));
    // The folder is chosen between the two files, and the file inside it takes its place in the
    // queue: z.txt, c.txt, b.txt. The phone already has a b.txt from SetUp(), so the last one is
    // uploaded as "b (1).txt".
    runner->results.push_back({PanelRunner::ok, {up / "z.txt", up / "folder", up / "b.txt"}});
    FilePanels::upload(*browser);
    ManualClock::settle();
    ASSERT_EQ(runner->shown.size(), 1u);
    const OpenPanel &panel = runner->shown[0].panel;
    EXPECT_EQ(panel.title, "Upload to " + browser->currentTitle());
    EXPECT_EQ(panel.prompt, "Upload");
    EXPECT_TRUE(panel.canChooseFiles && panel.canChooseDirectories && panel.allowsMultipleSelection);
    std::vector<QString> names;
    for (const TransferManager::Item &item : transfers.items())
        names.push_back(item->name);
    EXPECT_EQ(names, (std::vector<QString>{"z.txt", "c.txt", "b (1).txt"}));
}

// A panel or notice runs a loop of its own, in which the phone may leave and its browser go.
TEST_F(FilePanelsOfABrowser, WhatEndsAfterItsBrowserWentDoesNothing) {
    // Each case starts an action that opens a panel or a notice, and the browser passed to it is
    // destroyed before that closes.
    struct Case {
        const char *what;
        std::function<void(BrowserModel &)> ask;
    };
    const Case cases[] = {
        {"upload", [](BrowserModel &shown) { FilePanels::upload(shown); }},
        {"download to a folder",
         [this](BrowserModel &shown) { FilePanels::download({listed(a)}, shown, true); }},
        {"download after the notice",
         [this](BrowserModel &shown) { FilePanels::download({listed(a)}, shown, false); }},
    };
    // Runs while the panel is open, so the action comes back to a browser that no longer exists.
    runner->whileShown = [this] { browser.reset(); };
    notices->answerModalNotices([this](const RecordingNoticePresenter::Record &, Notice::Checkbox *) {
        browser.reset();
        // This answer means Download, so it is the missing browser alone that keeps the transfer
        // from being queued.
        return 0;
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The first case uses the fixture's browser; each later one needs a new one, since the
        // case before destroyed it.
        if (!browser) {
            browser = std::make_unique<BrowserModel>(*device, device->storages().front(), transfers);
            load();
        }
        runner->results.push_back({PanelRunner::ok, {xdg.home()}});
        c.ask(*browser);
        QCoreApplication::processEvents();
        ManualClock::settle();
        EXPECT_EQ(browser, nullptr);
        // The panel returned ok with a folder, so an action that carried on would have queued
        // something.
        EXPECT_TRUE(transfers.items().empty());
        runner->results.clear();
    }
}
