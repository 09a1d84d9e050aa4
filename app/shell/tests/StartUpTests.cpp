#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include "app/platform/Convert.h"
#include "testsupport/app/TemporaryXdg.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace corvane;

namespace {

// The application built beside this test program.
QString application() { return QCoreApplication::applicationDirPath() + "/corvane"; }

// The line the running copy writes when a later start has brought its window forward.
constexpr const char *broughtForward = "A later start brought the main window forward";

} // namespace

TEST(StartUp, ASecondStartHandsOverToTheFirstAndEnds) {
    TemporaryXdg xdg;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(application());
    ASSERT_TRUE(first.waitForStarted());
    // The first copy is ready once it listens for later starts.
    const std::filesystem::path socket = xdg.home() / "runtime" / "Corvane" / "corvane.sock";
    for (int i = 0; i < 600 && !std::filesystem::exists(socket); ++i)
        first.waitForFinished(50);
    ASSERT_TRUE(std::filesystem::exists(socket)) << first.readAllStandardError().toStdString();

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(application());
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    // The first copy says so on its developer log when its window comes forward.
    QByteArray said = first.readAllStandardError();
    for (int i = 0; i < 600 && !said.contains(broughtForward) && first.state() == QProcess::Running; ++i) {
        first.waitForReadyRead(50);
        said += first.readAllStandardError();
    }
    EXPECT_TRUE(said.contains(broughtForward)) << said.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    first.waitForFinished(30000);
}
