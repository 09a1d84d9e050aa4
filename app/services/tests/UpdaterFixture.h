/*
 * Lays out a throwaway installed app, a signing key, a loopback server and an updater joined to
 * them, so that a test can take an update from offer to install without touching real files. A
 * test names the newest version through the defaults and a new status check, puts a signed file
 * where the updater will ask for it, then calls consider() and waits for a phase; makeReady() does
 * these in that order. The updater is declared after the signer, server and app folder because
 * config() reads all three while the members are being initialised.
 */
#pragma once

#include "app/platform/Convert.h"
#include "app/services/StatusCheck.h"
#include "app/services/Updater.h"
#include "app/services/tests/CalmFixture.h"
#include "testsupport/app/LoopbackHttpServer.h"
#include "testsupport/app/UpdateFileMaker.h"

#include <QFile>

#include <filesystem>
#include <fstream>

namespace corvane::test {

namespace fs = std::filesystem;

// An installed Corvane 2.1 in a temporary app folder whose program records each start,
// updating itself from the test's loopback server with a key made for the test.
class UpdaterTest : public CalmTest {
protected:
    UpdaterTest() {
        // Member paths begin with the app folder's own name, as in Corvane/app-info.json, so the
        // tree is laid out from the parent of appFolder.
        for (const UpdateFileMaker::Member &member :
             maker.tree("2.1", "echo started >> " + startsFile().string()))
            place(member, appFolder.parent_path());
        // Quitting is only counted, so the test process lives on and can tell one quit from two.
        updater->setQuit([this] { ++quits; });
    }

    fs::path startsFile() const { return xdg.home() / "starts"; }
    static void place(const UpdateFileMaker::Member &member, const fs::path &root) {
        const fs::path path = root / member.path;
        fs::create_directories(path.parent_path());
        if (member.type == UpdateFileMaker::Type::dir)
            fs::create_directories(path);
        else if (member.type == UpdateFileMaker::Type::link)
            fs::create_symlink(member.contents, path);
        else
            std::ofstream(path, std::ios::binary) << member.contents;
        // Links are passed over because fs::permissions follows them and would change the target,
        // or fail where there is none.
        if (member.type != UpdateFileMaker::Type::link)
            fs::permissions(path, static_cast<fs::perms>(member.mode));
    }

    Updater::Config config() {
        return {appFolder,
                signer.publicKey(),
                server.url(""),
                xdg.home() / "cache" / "Corvane" / "Updates",
                "app.corvane.Corvane",
                "x86_64"};
    }
    // The status check names `version` as the newest.
    void offer(const QString &version) {
        defaults->set("statusLatestVersion", version);
        defaults->set("statusLatestURL", "https://corvane.example/download/");
        // The new check is made after both defaults are set. emplace() ends the earlier Scope
        // before installing the next, so two never overlap.
        statusCheck.emplace(
            std::make_shared<StatusCheck>(StatusCheck::Config{signer.publicKey(), std::nullopt}));
    }
    static QString fileName(const QString &version) {
        return QStringLiteral("/download/Corvane-%1-linux-x86_64.update").arg(version);
    }
    void serve(const QString &version, const QByteArray &file) {
        server.answer(fileName(version), {200, file});
    }
    QByteArray release(const QString &version) const {
        return maker.make(version, maker.tree(version, "echo new"));
    }
    void waitForPhase(Updater::Phase::Kind kind) {
        // Waiting for idle means something only after consider() has moved the phase on, since an
        // updater begins idle and the wait would end at once.
        EXPECT_TRUE(waitUntil([&] { return updater->phase().kind == kind; }));
        ManualClock::settle();
    }
    // The status check offers `version`, and its verified download is ready to install.
    void makeReady(const QString &version) {
        offer(version);
        serve(version, release(version));
        updater->consider();
        waitForPhase(Updater::Phase::Kind::ready);
    }
    fs::path updates() const { return xdg.home() / "cache" / "Corvane" / "Updates"; }
    std::string program() const {
        std::ifstream read(appFolder / "bin" / "corvane");
        return std::string(std::istreambuf_iterator<char>(read), {});
    }

    TestSigner signer;
    UpdateFileMaker maker{signer, "app.corvane.Corvane", "x86_64"};
    LoopbackHttpServer server;
    fs::path appFolder = xdg.home() / "apps" / "Corvane";
    std::optional<StatusCheck::Scope> statusCheck{
        std::in_place, std::make_shared<StatusCheck>(StatusCheck::Config{signer.publicKey(), std::nullopt})};
    std::shared_ptr<Updater> updater = std::make_shared<Updater>(config());
    Updater::Scope installedUpdater{updater};
    int quits = 0;
};

} // namespace corvane::test
