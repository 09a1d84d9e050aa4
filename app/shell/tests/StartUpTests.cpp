/*
 * Runs the built application as child processes in a temporary XDG home and judges it from
 * outside, by exit status, standard error and the files it leaves. The helper starts the first
 * copy and returns once its socket exists, because a second start made before that would find
 * nobody to hand over to. The waits have time limits, so a child that hangs fails the test instead
 * of blocking it.
 */
#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include "app/platform/Convert.h"
#include "app/shell/AutostartEntry.h"
#include "testsupport/app/TemporaryXdg.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/types.h>

using namespace corvane;

namespace {

// The application built beside this test program.
QString application() { return QCoreApplication::applicationDirPath() + "/corvane"; }

// The line the running copy writes when a later start has brought its window forward.
constexpr const char *broughtForward = "A later start brought the main window forward";

} // namespace

// Starts the application and waits until it listens for later starts.
void startFirstCopy(QProcess &first, const QProcessEnvironment &environment,
                    const std::filesystem::path &home) {
    first.setProcessEnvironment(environment);
    first.start(application());
    ASSERT_TRUE(first.waitForStarted());
    const std::filesystem::path socket = home / "runtime" / "Corvane" / "corvane.sock";
    // Polls up to 600 times at 50 ms, about 30 seconds. waitForFinished serves as the sleep and
    // returns at once when the process has already ended, so after a crash the loop runs out
    // quickly and the assertion below prints what the child wrote.
    for (int i = 0; i < 600 && !std::filesystem::exists(socket); ++i)
        first.waitForFinished(50);
    ASSERT_TRUE(std::filesystem::exists(socket)) << first.readAllStandardError().toStdString();
}

TEST(StartUp, ASecondStartHandsOverToTheFirstAndEnds) {
    TemporaryXdg xdg;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");

    QProcess first;
    startFirstCopy(first, environment, xdg.home());
    // A fatal assertion returns only from the helper it stands in, so the caller has to look for
    // the failure itself before going on.
    if (testing::Test::HasFatalFailure())
        return;

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(application());
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    // The first copy says so on its developer log when its window comes forward.
    QByteArray said = first.readAllStandardError();
    // Standard error arrives in pieces. They are joined and searched as a whole, so a message
    // split between two reads is still found, and the loop also gives up when the first copy ends.
    for (int i = 0; i < 600 && !said.contains(broughtForward) && first.state() == QProcess::Running; ++i) {
        first.waitForReadyRead(50);
        said += first.readAllStandardError();
    }
    EXPECT_TRUE(said.contains(broughtForward)) << said.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    first.waitForFinished(30000);
}

TEST(StartUp, UnregisteringTheLoginItemNeedsNoDisplayIsNotHandedToARunningCopyAndSaysWhenItFailed) {
    TemporaryXdg xdg;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess first;
    startFirstCopy(first, environment, xdg.home());
    if (testing::Test::HasFatalFailure())
        return;

    // No display at all: a start that made its application object first would fail.
    QProcessEnvironment bare = environment;
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        bare.remove(name);
    auto unregister = [&] {
        QProcess process;
        process.setProcessEnvironment(bare);
        process.start(application(), {"--unregister-login-item"});
        EXPECT_TRUE(process.waitForFinished(30000));
        return std::pair{process.exitCode(), process.readAllStandardError()};
    };

    AutostartEntry::write("/opt/Corvane/corvane");
    auto [code, said] = unregister();
    EXPECT_EQ(code, 0) << said.toStdString();
    EXPECT_EQ(said, "");
    EXPECT_FALSE(std::filesystem::exists(AutostartEntry::file()));

    std::tie(code, said) = unregister();
    EXPECT_EQ(code, 0) << "no login item is left";

    // A folder that holds another folder now stands where the entry would be. Neither unlink nor
    // rmdir can remove it, so the failure is forced without touching permissions.
    std::filesystem::create_directories(AutostartEntry::file() / "inside");
    std::tie(code, said) = unregister();
    EXPECT_NE(code, 0);
    EXPECT_TRUE(said.startsWith("Corvane could not remove its login item ")) << said.toStdString();
    EXPECT_EQ(said.count('\n'), 1) << said.toStdString();

    // The first copy has to outlive all three calls, whether they succeeded or failed.
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    first.waitForFinished(30000);
}

TEST(StartUp, EachSignalThatAsksToEndQuitsInOrderWithStatusZero) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        TemporaryXdg xdg;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess first;
        startFirstCopy(first, environment, xdg.home());
        if (testing::Test::HasFatalFailure())
            return;
        ::kill(static_cast<pid_t>(first.processId()), signal);
        // Each signal gets a fresh home and a fresh process, so the settings file checked below
        // can only come from this round.
        ASSERT_TRUE(first.waitForFinished(30000)) << signal;
        EXPECT_EQ(first.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(first.exitCode(), 0) << signal << first.readAllStandardError().toStdString();
        // The settings were written on the way out.
        EXPECT_TRUE(std::filesystem::exists(xdg.home() / "config" / "Corvane" / "Defaults.json")) << signal;
    }
}
