// The self-updater: what it downloads, what it refuses before unpacking, and installing at quit.
#include "app/services/tests/UpdaterFixture.h"

#include "app/platform/AppInfo.h"
#include "app/platform/Folders.h"
#include "app/services/AppFolder.h"
#include "app/services/Relauncher.h"
#include "testsupport/app/LogLines.h"
#include "testsupport/app/PrivateMountNamespace.h"
#include "testsupport/app/QtPrinting.h"

#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <set>

namespace corvane::test {

namespace {

using Kind = Updater::Phase::Kind;
using Member = UpdateFileMaker::Member;
using Type = UpdateFileMaker::Type;

// Every path under `folder`, links not followed.
std::set<std::string> listing(const fs::path &folder) {
    // A missing folder gives an empty set rather than an exception, because the error code
    // overloads end the walk on failure. Comparing listings therefore also works for folders that
    // don't exist.
    std::set<std::string> paths;
    std::error_code error;
    for (auto walk = fs::recursive_directory_iterator(folder, error);
         walk != fs::recursive_directory_iterator(); walk.increment(error))
        paths.insert(walk->path().string());
    return paths;
}

TEST_F(UpdaterTest, NothingIsDownloadedWhileOffOrUnableOrWithoutANewerVersion) {
    // 2.1 is the version already installed, so this offer isn't newer. The 3.0 offered next would
    // be, which leaves the setting as the reason that nothing happens.
    offer("2.1");
    updater->consider();
    offer("3.0");
    defaults->set("autoUpdate", false);
    updater->consider();
    defaults->set("autoUpdate", "yes");
    // This updater has no app folder, and the one after it has a folder but an empty key. Version
    // 3.0 is still on offer to both.
    Updater unable(
        {std::nullopt, signer.publicKey(), server.url(""), updates(), "app.corvane.Corvane", "x86_64"});
    unable.consider();
    Updater keyless({appFolder, "", server.url(""), updates(), "app.corvane.Corvane", "x86_64"});
    keyless.consider();
    EXPECT_EQ(keyless.unavailableReason(),
              "This copy of Corvane can't update itself. Download new versions from corvane.example.");
    // Downloads go on asynchronously, so queued work gets its turn before the test concludes that
    // nothing was asked for.
    ManualClock::settle();
    EXPECT_EQ(updater->phase(), Updater::Phase::idle());
    EXPECT_EQ(unable.phase(), Updater::Phase::idle());
    EXPECT_TRUE(logLines().isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(UpdaterTest, AMissingDownloadEndsIdleWithNothingLeft) {
    offer("3.0");
    updater->consider();
    waitForPhase(Kind::idle);
    // The updater adds a query to the path it asks for. The server records the request although
    // this test gave it no answer for that path.
    EXPECT_EQ(server.requests(), QStringList{fileName("3.0") + "?via=update"});
    EXPECT_EQ(logLines(), QStringList({"Update: downloading 3.0",
                                       "Update: 3.0 not installed: the download wasn't found"}));
    EXPECT_FALSE(fs::exists(updates())) << "nothing of a failed download stays";
}

TEST_F(UpdaterTest, ADownloadCutShortIsLoggedAsSuchWithNothingLeft) {
    offer("3.0");
    const QByteArray file = release("3.0");
    // The last number stops the answer halfway through the file, which must be told apart from a
    // complete file that fails its signature check.
    server.answer(fileName("3.0"), {200, file, false, file.size() / 2});
    updater->consider();
    waitForPhase(Kind::idle);
    EXPECT_EQ(logLines(), QStringList({"Update: downloading 3.0",
                                       "Update: 3.0 not installed: the download was cut short"}));
    EXPECT_FALSE(fs::exists(updates()));
}

TEST_F(UpdaterTest, ADownloadThatRunsOnPastItsArchiveOrItsManifestLineIsCutOffAndRefused) {
    offer("3.0");
    // The flag set to true keeps the answer going after `start`. After a whole release the surplus
    // follows the archive; after an empty start it falls where the manifest line should be, and
    // that line never ends. Unless the updater sets a limit itself, the wait for idle runs out.
    for (const QByteArray &start : {release("3.0"), QByteArray()}) {
        // A new log for each round keeps last() from reading the line left by the round before.
        EventLog::Scope freshLog;
        server.answer(fileName("3.0"), {200, start, true});
        updater->consider();
        waitForPhase(Kind::idle);
        EXPECT_EQ(logLines().last(),
                  "Update: 3.0 not installed: the downloaded app's signature isn't Corvane's (2)");
        EXPECT_FALSE(fs::exists(updates()));
    }
}

TEST_F(UpdaterTest, AVerifiedDownloadIsReadyOnceAndOfferedOnceAtACalmMoment) {
    offer("3.0");
    serve("3.0", release("3.0"));
    // An open notice holds back the offer to restart, so the phase can become ready while nothing
    // new is posted.
    showOtherNotice();
    updater->consider();
    // The second call comes while the download is under way and the third, below, once it is
    // ready. Neither may send another request or repeat a log line.
    updater->consider();
    waitForPhase(Kind::ready);
    updater->consider();
    ManualClock::settle();
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(logLines(), QStringList({"Update: downloading 3.0", "Update: 3.0 is ready to install"}));
    ASSERT_TRUE(updater->staged());
    EXPECT_TRUE(fs::is_regular_file(*updater->staged() / "bin" / "corvane"));
    // The staged app lies in a folder such as 3.0-1/New/Corvane, so two parents up is the folder
    // of that one download. The update file must be gone from there once it is unpacked.
    EXPECT_FALSE(
        fs::exists(updater->staged()->parent_path().parent_path() / "Corvane-3.0-linux-x86_64.update"));

    // The same wait is made twice: with the other notice open it brings nothing, and once that is
    // answered it brings the offer. The calm moment decides, not the time since the download.
    clock->advance(std::chrono::seconds(30));
    EXPECT_EQ(postedTitles(), QStringList{"Other"});
    notices->answer("Other", 0);
    clock->advance(std::chrono::seconds(30));
    ASSERT_EQ(postedTitles(), QStringList({"Other", "Corvane 3.0 is ready to install"}));
    EXPECT_EQ(notices->notices()[1].buttons, QStringList({"Restart Now", "Later"}));
}

TEST_F(UpdaterTest, ANewerVersionSupersedesTheOlderDownloadWhichRemovesOnlyItsOwnFolder) {
    serve("3.0", release("3.0"));
    serve("3.1", release("3.1"));
    // Holding the answers keeps the 3.0 download unfinished while 3.1 is offered. Otherwise it
    // could be ready before anything superseded it.
    server.hold();
    offer("3.0");
    updater->consider();
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    offer("3.1");
    updater->consider();
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 2; }));
    server.release();
    waitForPhase(Kind::ready);
    // A download folder is named for its version and a number that runs on across versions: 3.0-1
    // for the first, then 3.1-2. The stopped download clears its folder in its own time, hence the
    // wait.
    ASSERT_TRUE(waitUntil([&] { return !fs::exists(updates() / "3.0-1"); }));
    EXPECT_EQ(updater->phase(), Updater::Phase::ready({"3.1"}));
    ASSERT_TRUE(updater->staged());
    EXPECT_EQ(updater->staged(), updates() / "3.1-2" / "New" / "Corvane");
    // Installing shows that the staged 3.1 is still complete after the older download has cleaned
    // up.
    updater->installOnQuit();
    EXPECT_EQ(logLines().last(), "Update: installed 3.1");
}

TEST_F(UpdaterTest, AVersionOfferedAgainWhileItsStoppedDownloadStillEndsIsDownloadedAfresh) {
    serve("3.0", release("3.0"));
    serve("3.1", release("3.1"));
    server.hold();
    // The first download of 3.0 is stopped by 3.1, which 3.0 stops in turn; all three
    // answers come once the server lets them go, the stopped ones first.
    qsizetype asked = 0;
    // Waiting for one more request each round proves that every offer starts a download of its
    // own. The second 3.0 must not be taken for the first, which is stopped but hasn't ended yet.
    for (const char *version : {"3.0", "3.1", "3.0"}) {
        offer(version);
        updater->consider();
        ASSERT_TRUE(waitUntil([&] { return server.requests().size() == asked + 1; }));
        ++asked;
    }
    server.release();
    waitForPhase(Kind::ready);
    ManualClock::settle();
    EXPECT_EQ(updater->phase(), Updater::Phase::ready({"3.0"}));
    ASSERT_TRUE(updater->staged());
    EXPECT_TRUE(fs::is_regular_file(*updater->staged() / "bin" / "corvane"));
    // A download stopped by another offer isn't a failure, so it ends without a line in the log.
    EXPECT_EQ(logLines().filter("not installed"), QStringList());
}

TEST_F(UpdaterTest, ASpoiltUpdateFileIsRefusedBeforeAnythingOutsideItsFolderIsWritten) {
    const TestSigner other;
    const std::vector<Member> tree = maker.tree("3.0", "echo new");
    using Spoil = UpdateFileMaker::Spoil;
    // One way to spoil a release: `members` is the tree given to the maker, `spoil` says at which
    // step of the making the damage is done, and `text` is the reason expected in the log.
    struct Case {
        const char *name;
        Spoil spoil;
        std::vector<Member> members;
        QString text;
    };
    // The same change is used twice. Made after signing it breaks the signature, giving (1); made
    // before signing the manifest is genuine, and only the comparison with the wanted 3.0 refuses
    // 3.0.1.
    const auto setVersion = [](nlohmann::json &manifest) { manifest["version"] = "3.0.1"; };
    // The link is a listed member and `below` adds a file beneath it. If unpacking followed the
    // link, that file would land in /etc. The refusal must name the link itself, so it comes
    // before the file is reached.
    std::vector<Member> linkedOut = tree;
    linkedOut.push_back({"Corvane/etc", Type::link, "/etc", 0777});
    std::vector<Member> below = {{"Corvane/etc/x", Type::file, "planted", 0644}};
    // The number closing a signature message tells which check refused. (1) is the manifest
    // against its signature and key, (2) the archive's bytes against the manifest, and (3) the
    // app's files against those the manifest lists. An unlisted member gets past the first two, so
    // only (3) or the check for unsafe entries can stop it.
    const Case cases[] = {
        {"archive byte",
         {.archive = [](QByteArray &bytes) { bytes[600] = bytes[600] ^ 1; }},
         tree,
         "the downloaded app's signature isn't Corvane's (2)"},
        {"archive longer",
         {.archive = [](QByteArray &bytes) { bytes.append('x'); }},
         tree,
         "the downloaded app's signature isn't Corvane's (2)"},
        {"version after signing",
         {.afterSigning = setVersion},
         tree,
         "the downloaded app's signature isn't Corvane's (1)"},
        {"version signed", {.beforeSigning = setVersion}, tree, "the downloaded app isn't version 3.0"},
        {"beta",
         {.beforeSigning = [](nlohmann::json &m) { m["beta"] = true; }},
         tree,
         "the downloaded app isn't version 3.0"},
        {"another arch",
         {.beforeSigning = [](nlohmann::json &m) { m["arch"] = "aarch64"; }},
         tree,
         "the disk image holds no Corvane"},
        {"another key", {.signer = &other}, tree, "the downloaded app's signature isn't Corvane's (1)"},
        {"signature byte",
         {.signature = [](QByteArray &bytes) { bytes[5] = bytes[5] ^ 1; }},
         tree,
         "the downloaded app's signature isn't Corvane's (1)"},
        {"manifest unreadable",
         {.beforeSigning = [](nlohmann::json &m) { m["files"] = 5; }},
         tree,
         "the downloaded app couldn't be checked"},
        {"extra member",
         {.unlisted = {{"Corvane/extra", Type::file, "x", 0644}}},
         tree,
         "the downloaded app's signature isn't Corvane's (3)"},
        {"missing member",
         {.unarchived = {"Corvane/app-info.json"}},
         tree,
         "the downloaded app's signature isn't Corvane's (3)"},
        {"dot dot",
         {.unlisted = {{"../x", Type::file, "x", 0644}}},
         tree,
         "the update holds an unsafe entry “../x”"},
        {"absolute",
         {.unlisted = {{"/tmp/corvane-planted", Type::file, "x", 0644}}},
         tree,
         "the update holds an unsafe entry “/tmp/corvane-planted”"},
        {"link out", {.unlisted = below}, linkedOut, "the update holds an unsafe entry “Corvane/etc”"},
        {"hard link",
         {.unlisted = {{"Corvane/hard", Type::hardlink, "/etc/passwd", 0644}}},
         tree,
         "the update holds an unsafe entry “Corvane/hard”"},
    };
    const fs::path image = xdg.home() / "image.update";
    // These two defaults make the updater take 3.0 from a local file, so this test needs neither
    // an offer nor a server answer. The path stays the same and each case rewrites the file.
    defaults->set("updateTestImage", image.string());
    defaults->set("updateTestVersion", "3.0");
    const fs::path temporary = Folders::temporary();
    // The parent of the updates folder is made before the snapshot. A refused update removes only
    // the updates folder, so a parent made along the way would show up as a difference.
    fs::create_directories(updates().parent_path());
    const auto before = std::tuple(listing(appFolder), listing(temporary), listing(xdg.home() / "cache"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EventLog::Scope freshLog;
        {
            // The inner block closes the stream, so the whole file is on disk before the updater
            // reads it.
            std::ofstream write(image, std::ios::binary);
            const QByteArray bytes = maker.make("3.0", c.members, c.spoil);
            write.write(bytes.constData(), bytes.size());
        }
        updater->consider();
        waitForPhase(Kind::idle);
        EXPECT_EQ(logLines(),
                  QStringList({"Update: downloading 3.0", "Update: 3.0 not installed: " + c.text}));
        EXPECT_FALSE(fs::exists(updates()));
        EXPECT_EQ(std::tuple(listing(appFolder), listing(temporary), listing(xdg.home() / "cache")), before);
        EXPECT_FALSE(fs::exists("/tmp/corvane-planted"));
        EXPECT_FALSE(fs::exists(xdg.home() / "cache" / "x"));
    }
}

TEST_F(UpdaterTest, AReadyUpdateIsInstalledWholeAtQuitAndAChangedStagedCopyKeepsTheOldApp) {
    offer("3.0");
    serve("3.0", release("3.0"));
    updater->consider();
    waitForPhase(Kind::ready);
    // The staged copy is changed after it was verified. The install therefore has to check the
    // files again at quit, and (3) shows that it does.
    std::ofstream(*updater->staged() / "bin" / "corvane", std::ios::app) << "rm -rf ~\n";
    updater->installOnQuit();
    EXPECT_EQ(logLines().last(),
              "Update: couldn't install 3.0: the downloaded app's signature isn't Corvane's (3)");
    // The installed program holds "echo started" and a release holds "echo new", so this text
    // tells which version is in place, here and in the tests below.
    EXPECT_NE(program().find("echo started"), std::string::npos);

    Updater fresh(config());
    // A second updater on the same folders acts as the next launch. Its start() removes the spoilt
    // download, so consider() has to fetch 3.0 again.
    fresh.start();
    EXPECT_FALSE(fs::exists(updates()));
    fresh.consider();
    // waitForPhase() watches the fixture's updater, so this one is waited for by hand. The loop
    // ends when the phase is ready or when a wait runs out, in which case the install below fails
    // the test.
    while (fresh.phase().kind != Kind::ready && waitUntil([&] { return fresh.phase().kind == Kind::ready; }))
        ;
    ManualClock::settle();
    fresh.installOnQuit();
    EXPECT_EQ(logLines().last(), "Update: installed 3.0");
    EXPECT_EQ(program(), "#!/bin/sh\necho new\n");
    EXPECT_FALSE(fs::exists(updates()));
    // The exact listing of the parent folder shows two things at once: the new tree is complete,
    // and neither the old version nor a working copy is left beside it.
    EXPECT_EQ(listing(appFolder.parent_path()),
              (std::set<std::string>{appFolder.string(), (appFolder / "bin").string(),
                                     (appFolder / "bin" / "corvane").string(),
                                     (appFolder / "app-info.json").string(), (appFolder / "lib").string()}));
    EXPECT_FALSE(fs::exists(startsFile())) << "quitting without Restart Now opens nothing";
}

TEST_F(UpdaterTest, AnInstallStoppedBeforeTheSwapLeavesTheOldAppWholeAndTheNextStartTidiesUp) {
    offer("3.0");
    serve("3.0", release("3.0"));
    updater->consider();
    waitForPhase(Kind::ready);
    // Only the copying step of an install is run here, with no swap after it, which leaves the
    // disk as a process killed between the two would.
    const fs::path copy = AppFolder::copyBeside(*updater->staged(), appFolder);
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_NE(program().find("echo started"), std::string::npos);
    // The old program is really run, not just read, so its execute permission and contents are
    // both known to have survived.
    ASSERT_EQ(std::system((appFolder / "bin" / "corvane").c_str()), 0);
    EXPECT_TRUE(fs::exists(startsFile()));

    Updater next(config());
    // The leftover copy lies beside the app rather than in the updates folder, so start() has to
    // look there too, and must leave the app itself alone.
    next.start();
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(fs::exists(appFolder / "app-info.json"));
}

TEST_F(UpdaterTest, APrefixSharedWithOtherProgramsIsNeverUpdatedAndKeepsEverything) {
    // Installed straight into ~/.local: its app-info.json names us, beside another program
    // and Corvane's own transfer history.
    const fs::path local = xdg.home() / ".local";
    fs::create_directories(local / "bin");
    fs::create_directories(local / "share" / "Corvane" / "Transfer History");
    std::ofstream(local / "bin" / "corvane") << "#!/bin/sh\n";
    // The identifier is the right one, so it can't be the ground for refusing. What counts is that
    // the folder holds other things as well.
    std::ofstream(local / "app-info.json") << R"({"identifier":"app.corvane.Corvane","version":"2.1"})";
    std::ofstream(local / "bin" / "other-tool") << "another program";
    std::ofstream(local / "share" / "Corvane" / "Transfer History" / "phone.json") << "history";
    const std::set<std::string> before = listing(local);
    Updater shared({local, signer.publicKey(), server.url(""), updates(), "app.corvane.Corvane", "x86_64"});
    offer("3.0");
    serve("3.0", release("3.0"));

    shared.start();
    // The full sequence of a session is run, from start to quit, with a good release on offer.
    // Each step could otherwise fetch, tidy or replace something in the shared folder.
    shared.consider();
    ManualClock::settle();
    shared.installOnQuit();

    EXPECT_EQ(shared.unavailableReason(),
              "Install Corvane in a folder of its own to update it automatically.");
    EXPECT_EQ(shared.phase(), Updater::Phase::idle());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(logLines().isEmpty());
    EXPECT_EQ(listing(local), before);
    EXPECT_FALSE(fs::exists(updates()));
}

TEST_F(UpdaterTest, WhateverCameIntoTheAppFolderSinceTheDownloadStopsTheInstallAndIsKept) {
    makeReady("3.0");
    // `make` puts one foreign entry at `entry`, and the loop takes it away again, so each case is
    // tried alone against the same staged update.
    struct Case {
        const char *name;
        fs::path entry;
        std::function<void(const fs::path &)> make;
    };
    const Case cases[] = {
        {"a file", appFolder / "notes.txt", [](const fs::path &at) { std::ofstream(at) << "mine"; }},
        {"a link", appFolder / "bin" / "photos",
         [&](const fs::path &at) { fs::create_symlink(xdg.home(), at); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.make(c.entry);
        // The listing is taken after the foreign entry is made, so equality later means that the
        // entry was kept and that no working copy stayed behind.
        const std::set<std::string> before = listing(appFolder.parent_path());

        updater->installOnQuit();

        EXPECT_EQ(logLines().last(), "Update: couldn't install 3.0: “" +
                                         QString::fromStdString(appFolder.string()) +
                                         "” holds files that aren't Corvane's");
        EXPECT_NE(program().find("echo started"), std::string::npos);
        EXPECT_EQ(listing(appFolder.parent_path()), before) << "nothing beside it either";
        // For the link this removes the link and not the home folder it points to.
        fs::remove(c.entry);
    }
    // With the foreign entries gone the same staged update installs, so the two refusals neither
    // used it up nor spoilt it.
    updater->installOnQuit();
    EXPECT_EQ(logLines().last(), "Update: installed 3.0");
}

TEST_F(UpdaterTest, ASwapThatCannotBeMadeLeavesTheRunningVersionWhole) {
    // Mounts made from here on belong to this namespace alone, so the rest of the system never
    // sees them.
    RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    makeReady("3.0");
    struct Case {
        const char *name;
        fs::path mounted; // bound onto itself, read-only when asked
        bool readOnly;
        const char *error;
    };
    // Mounts stop even root, which permissions do not.
    const Case cases[] = {
        {"the app folder is a mount point", appFolder, false, "Device or resource busy"},
        {"nothing beside it is writable", appFolder.parent_path(), true, "Read-only file system"},
    };
    const std::set<std::string> before = listing(appFolder.parent_path());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Binding a folder onto itself keeps its contents but turns it into a mount point, which
        // the kernel won't rename. That alone makes the swap fail in the first case.
        ASSERT_EQ(::mount(c.mounted.c_str(), c.mounted.c_str(), nullptr, MS_BIND, nullptr), 0);
        // Linux ignores the read-only flag when a bind mount is first made, so it takes a second
        // call that remounts it.
        if (c.readOnly)
            ASSERT_EQ(::mount(nullptr, c.mounted.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr),
                      0);

        updater->installOnQuit();

        EXPECT_EQ(logLines().last(), QStringLiteral("Update: couldn't install 3.0: ") + c.error);
        EXPECT_NE(program().find("echo started"), std::string::npos);
        EXPECT_EQ(listing(appFolder.parent_path()), before);
        EXPECT_TRUE(updater->staged() && fs::exists(*updater->staged()))
            << "the update stays for the next quit";
        // The mount has to go before the next round, or the next case would meet the obstacle of
        // this one as well.
        ASSERT_EQ(::umount(c.mounted.c_str()), 0);
    }
}

TEST_F(UpdaterTest, AnOldTreeThatCannotBeRemovedStillLeavesTheNewVersionInstalled) {
    RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    makeReady("3.0");
    // Only bin is mounted, not the app folder above it. The app folder can still be renamed, so
    // the swap succeeds, and the trouble comes when the old bin is to be emptied.
    const fs::path bin = appFolder / "bin";
    ASSERT_EQ(::mount(bin.c_str(), bin.c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(::mount(nullptr, bin.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);

    updater->installOnQuit();

    const QStringList lines = logLines();
    ASSERT_GE(lines.size(), 2);
    // The order matters: the install is reported first and the failed removal after it, as an
    // addition to a success. The old tree's name ends in a part that varies, so only its beginning
    // is compared.
    EXPECT_EQ(lines[lines.size() - 2], "Update: installed 3.0");
    EXPECT_TRUE(lines.last().startsWith("Update: the earlier version couldn't be removed: Read-only file "
                                        "system; it was left in “" +
                                        QString::fromStdString(appFolder.parent_path().string()) +
                                        "/.Corvane.new-"))
        << lines.last().toStdString();
    EXPECT_EQ(program(), "#!/bin/sh\necho new\n");
    EXPECT_FALSE(fs::exists(updates()));
}

TEST_F(UpdaterTest, RestartNowWaitsWhileACopyRunsThenQuitsOnce) {
    start();
    ConnectedDevice &phone = plugIn(makePhone("SERIAL-1"));
    offer("3.0");
    serve("3.0", release("3.0"));
    updater->consider();
    waitForPhase(Kind::ready);
    // The offer's buttons are 0, Restart Now, and 1, Later. An answer of -1 picks neither, so no
    // restart has been asked for yet.
    notices->answer("Corvane 3.0 is ready to install", -1);
    queueDownload(phone, "IMG_1.jpg");
    // Without a running transfer restartNow() would have nothing to wait for and the checks below
    // would prove nothing.
    ASSERT_GE(model->transfers().activeCount(), 1);

    updater->restartNow();
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(postedTitles().last(), "Corvane will restart when copying has finished");
    attempt->finishAll(&ManualClock::settle);
    // Copying has finished, but the notice about it is still open and holds the restart back. The
    // quit needs both: no active transfers and a calm moment.
    clock->advance(std::chrono::seconds(30));
    EXPECT_EQ(quits, 0) << "the notice is still open";
    notices->answer("Corvane will restart when copying has finished", 0);
    clock->advance(std::chrono::seconds(30));
    EXPECT_EQ(quits, 1);
    // Three more intervals go by to show that the request is spent by the first quit and isn't
    // carried out again.
    clock->advance(std::chrono::seconds(90));
    EXPECT_EQ(quits, 1);
}

TEST_F(UpdaterTest, TwoReadyChecksOfferOnePrompt) {
    offer("3.0");
    serve("3.0", release("3.0"));
    showOtherNotice();
    updater->consider();
    waitForPhase(Kind::ready);
    // The same version is offered again through a new status check while the first prompt still
    // waits behind the other notice. Were a second prompt queued, both would appear within the 60
    // seconds.
    offer("3.0");
    updater->consider();
    notices->answer("Other", 0);
    clock->advance(std::chrono::seconds(60));
    EXPECT_EQ(postedTitles().count("Corvane 3.0 is ready to install"), 1);
}

TEST_F(UpdaterTest, UntilTheTermsAreAgreedToNothingIsFetchedOrInstalledAndARestartWaits) {
    bool agreed = true;
    // The check refers to the local flag, so changing `agreed` later changes what the updater is
    // told the next time it asks.
    updater->setTermsCheck([&agreed] { return agreed; });
    makeReady("3.0");
    notices->answer(Updater::readyTitle("3.0"), 1);
    // The next status file raises the terms and names a newer version.
    agreed = false;
    offer("3.1");
    serve("3.1", release("3.1"));
    updater->consider();
    ManualClock::settle();
    // The staged 3.0 stays ready although 3.1 is newer. Without agreement it is neither replaced
    // nor thrown away.
    EXPECT_EQ(updater->phase(), Updater::Phase::ready({"3.0"}));
    EXPECT_EQ(server.requests(), QStringList{fileName("3.0") + "?via=update"});

    updater->restartNow();
    clock->advance(std::chrono::seconds(60));
    EXPECT_EQ(quits, 0);
    updater->installOnQuit(); // as Quit on the terms prompt ends the application
    EXPECT_NE(program().find("echo started"), std::string::npos);
    // The last line is still the one from the download: an install held back by the terms is
    // skipped in silence, not logged as a failure.
    EXPECT_EQ(logLines().last(), "Update: 3.0 is ready to install");

    agreed = true;
    // restartNow() isn't called again. The earlier request has been kept, and time passing is
    // enough to carry it out once the terms are agreed to.
    clock->advance(std::chrono::seconds(30));
    EXPECT_EQ(quits, 1) << "the restart asked for follows the agreement";
}

TEST_F(UpdaterTest, ADownloadUnderWayWhenTheTermsAreRaisedStopsAndLeavesNothing) {
    bool agreed = true;
    updater->setTermsCheck([&agreed] { return agreed; });
    offer("3.0");
    serve("3.0", release("3.0"));
    updater->consider();
    // consider() changes the phase before it returns, so the download is known to be under way
    // without any waiting.
    ASSERT_EQ(updater->phase().kind, Kind::downloading);

    agreed = false;
    updater->consider();

    EXPECT_EQ(updater->phase(), Updater::Phase::idle());
    // The phase turns idle at once, but the folder goes only when the stopped download has wound
    // up. After that the phase is checked again, since a late answer must not bring the update
    // back.
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(updates()); }));
    ManualClock::settle();
    EXPECT_EQ(updater->phase(), Updater::Phase::idle());
    EXPECT_FALSE(updater->staged());
    EXPECT_EQ(logLines(), QStringList{"Update: downloading 3.0"});
}

TEST_F(UpdaterTest, AnInstallThatFailedAtQuitIsToldOnceAtACalmMomentOfTheNextStart) {
    makeReady("3.0");
    // Later rather than Restart Now, which would leave a waiting relauncher behind the test:
    // both quits install alike.
    notices->answer(Updater::readyTitle("3.0"), 1);
    // A file that isn't part of the app makes the install fail while the staged update itself is
    // good.
    std::ofstream(appFolder / "notes.txt") << "mine";
    updater->installOnQuit();
    ASSERT_NE(program().find("echo started"), std::string::npos);

    showOtherNotice();
    // The updater that failed is not the one that tells of it, so the reason has to outlast the
    // first one, in something that a new updater reads.
    Updater next(config());
    next.start();
    clock->advance(std::chrono::seconds(30));
    EXPECT_FALSE(postedTitles().contains("Corvane 3.0 wasn't installed")) << "not over another notice";
    notices->answer("Other", 0);
    clock->advance(std::chrono::seconds(30));
    ASSERT_EQ(postedTitles().count("Corvane 3.0 wasn't installed"), 1);
    const RecordingNoticePresenter::Record &told = notices->notices().back();
    // The message gives the reason from the log and adds the version still running, so the reader
    // knows that the app was left as it was.
    EXPECT_EQ(told.message, "Corvane couldn't install the update: “" +
                                QString::fromStdString(appFolder.string()) +
                                "” holds files that aren't Corvane's. You're still using Corvane 2.1.");
    EXPECT_EQ(told.buttons, QStringList{"OK"});
    notices->answer(told.title, 0);

    // A third updater starts after the notice was answered. The count stays at one, so the failure
    // is forgotten once it has been told.
    Updater later(config());
    later.start();
    clock->advance(std::chrono::seconds(60));
    EXPECT_EQ(postedTitles().count("Corvane 3.0 wasn't installed"), 1);
}

// This thread without the rights that let root change any file, as a person's account is,
// until it goes: a folder's permissions then refuse it.
class WithoutOverridingRights {
public:
    WithoutOverridingRights() {
        // Version 3 of this interface spreads 64 capability bits over two 32-bit structures, which
        // is why both arrays have two elements. The header's zero pid means the calling thread.
        header.version = _LINUX_CAPABILITY_VERSION_3;
        EXPECT_EQ(::syscall(SYS_capget, &header, saved), 0);
        __user_cap_data_struct fewer[2] = {saved[0], saved[1]};
        // The three rights are numbered 1, 2 and 3, so all lie in the first structure and bits
        // worth 2 + 4 + 8 = 14 are cleared. Only the effective set loses them; the permitted set
        // keeps them, which lets the destructor take them back.
        for (const int right : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            fewer[0].effective &= ~(1u << right);
        EXPECT_EQ(::syscall(SYS_capset, &header, fewer), 0);
    }
    ~WithoutOverridingRights() { ::syscall(SYS_capset, &header, saved); }

private:
    __user_cap_header_struct header{};
    __user_cap_data_struct saved[2]{};
};

TEST_F(UpdaterTest, AnInstallRefusedForWantOfRightsNamesTheFolderAndWhatToDo) {
    makeReady("3.0");
    notices->answer(Updater::readyTitle("3.0"), 1);
    const fs::path holder = appFolder.parent_path();
    // Replacing a folder changes entries in its parent, so write permission is taken from the
    // parent and not from the app folder.
    fs::permissions(holder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    {
        // The rights are given up for the install alone and are back at the end of the block,
        // before the permissions are restored.
        const WithoutOverridingRights asAPerson;
        updater->installOnQuit();
    }
    fs::permissions(holder, fs::perms::owner_write, fs::perm_options::add);
    ASSERT_NE(program().find("echo started"), std::string::npos);
    EXPECT_EQ(logLines().last(), "Update: couldn't install 3.0: Permission denied");

    Updater next(config());
    next.start();
    clock->advance(std::chrono::seconds(60));
    ASSERT_EQ(postedTitles().count("Corvane 3.0 wasn't installed"), 1);
    // The log keeps the system's bare "Permission denied", while the notice names the folder that
    // couldn't be written and says where to get the new version.
    EXPECT_EQ(notices->notices().back().message,
              "Corvane couldn't install the update: your account can't change files in “" +
                  QString::fromStdString(holder.string()) + "”. Download new versions from " +
                  AppInfo::siteName() + ". You're still using Corvane 2.1.");
}

TEST(Relauncher, TheStandInStartsOnceAfterTheQuittingProcessIsGone) {
    TemporaryXdg xdg;
    const fs::path folder = xdg.home() / "Corvane";
    fs::create_directories(folder / "bin");
    const fs::path starts = xdg.home() / "starts";
    std::ofstream(folder / "bin" / "corvane") << "#!/bin/sh\necho started >> " << starts.string() << "\n";
    // A file written through a stream isn't executable, and the relauncher has to be able to run
    // this one.
    fs::permissions(folder / "bin" / "corvane", fs::perms::owner_all);
    // A child stands in for the quitting application: only it holds the stand-in's write end. It
    // quits once the test has looked, however late a busy machine lets the test look.
    int quit[2];
    ASSERT_EQ(::pipe(quit), 0);
    const pid_t quitting = ::fork();
    if (quitting == 0) {
        ::close(quit[1]);
        Relauncher::start(folder);
        char told = 0;
        // The read blocks until the test closes its write end, and then returns 0 at end of file.
        // This process closed its own copy of that end first, as otherwise the read would never
        // finish.
        [[maybe_unused]] const ssize_t ignored = ::read(quit[0], &told, 1);
        ::_exit(0);
    }
    ::close(quit[0]);
    ::usleep(100 * 1000);
    // A tenth of a second has passed with the child still blocked in its read, which gives a
    // premature start time to show itself.
    EXPECT_FALSE(fs::exists(starts)) << "started while the quitting process still runs";
    ::close(quit[1]);
    int status = 0;
    ::waitpid(quitting, &status, 0);
    // The shell creates the file before it writes the line: wait for the line itself.
    const auto written = [&] {
        // If the file doesn't exist yet the stream yields nothing, so the result is an empty
        // string and the wait goes on.
        std::ifstream read(starts);
        return std::string(std::istreambuf_iterator<char>(read), {});
    };
    ASSERT_TRUE(waitUntil([&] { return !written().empty(); }));
    ::usleep(100 * 1000);
    // The pause before this leaves room for a second start, which would append another line and
    // make the text differ.
    EXPECT_EQ(written(), "started\n");
}

} // namespace

} // namespace corvane::test
