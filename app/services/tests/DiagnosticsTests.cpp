// The diagnostics package: where it is written, what it holds and what it refuses.
#include "app/appmodel/tests/AppModelFixture.h"
#include "app/browser/tests/ScriptedPanelRunner.h"
#include "app/services/Diagnostics.h"

#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>

namespace corvane::test {

namespace {

namespace fs = std::filesystem;

QString contentsOf(const fs::path &file) {
    QFile read(QString::fromStdString(file.string()));
    return read.open(QIODevice::ReadOnly) ? QString::fromUtf8(read.readAll()) : QString();
}

class DiagnosticsTest : public AppModelTest {
protected:
    // The folder chosen in the panel, made inside the test's home.
    fs::path chooseFolder() {
        const fs::path folder = xdg.home() / "Desktop";
        fs::create_directories(folder);
        panels->results.push_back({PanelRunner::ok, {folder}});
        return folder;
    }
    fs::path packageIn(const fs::path &folder) const {
        return folder / Diagnostics::packageName().toStdString();
    }
    std::vector<QString> noticeTitles() const {
        std::vector<QString> titles;
        for (const RecordingNoticePresenter::Record &notice : notices->notices())
            titles.push_back(notice.title);
        return titles;
    }

    std::shared_ptr<ScriptedPanelRunner> panels = std::make_shared<ScriptedPanelRunner>();
    PanelRunner::Scope installedPanels{panels};
};

} // namespace

TEST_F(DiagnosticsTest, TheReportGoesIntoTheChosenFolderWithoutTheNickname) {
    start();
    ConnectedDevice &pixel = plugIn(makePhone("SERIAL-1234"));
    pixel.setNickname(QStringLiteral("Ann's phone"));
    EventLog::add(QStringLiteral("Transfer failed"));
    const fs::path folder = chooseFolder();

    Diagnostics::exportPackage(*model);

    ASSERT_EQ(panels->shown.size(), 1u);
    EXPECT_TRUE(panels->shown[0].panel.canChooseDirectories);
    EXPECT_FALSE(panels->shown[0].panel.canChooseFiles);
    const QString report = contentsOf(packageIn(folder) / "Report.txt");
    EXPECT_TRUE(report.startsWith(QStringLiteral("Corvane "))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Google Pixel_7: "))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral(" Transfer failed\n"))) << report.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("Ann's phone"))) << report.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("SERIAL-1234"))) << report.toStdString();
    EXPECT_TRUE(noticeTitles().empty());
}

TEST_F(DiagnosticsTest, CancellingThePanelWritesNothing) {
    const fs::path folder = xdg.home() / "Desktop";
    fs::create_directories(folder);

    Diagnostics::exportPackage(*model);

    EXPECT_EQ(panels->shown.size(), 1u);
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(noticeTitles().empty());
}

TEST_F(DiagnosticsTest, ALinkInThePackagesPlaceIsRefusedNotFollowed) {
    const fs::path folder = chooseFolder();
    const fs::path elsewhere = xdg.home() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, packageIn(folder));
    notices->answerModalNotices(
        [](const RecordingNoticePresenter::Record &, Notice::Checkbox *) { return 0; });

    Diagnostics::exportPackage(*model);

    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_TRUE(fs::is_symlink(packageIn(folder)));
    EXPECT_EQ(noticeTitles(), std::vector<QString>{QStringLiteral("Couldn't export diagnostics")});
}

TEST_F(DiagnosticsTest, AnEarlierPackageGetsAFreshReportAndALinkedReportIsReplaced) {
    const fs::path folder = chooseFolder();
    const fs::path outside = xdg.home() / "outside.txt";
    QFile(QString::fromStdString(outside.string())).open(QIODevice::WriteOnly);
    fs::create_directories(packageIn(folder));
    fs::create_symlink(outside, packageIn(folder) / "Report.txt");

    Diagnostics::exportPackage(*model);

    EXPECT_FALSE(fs::is_symlink(packageIn(folder) / "Report.txt"));
    EXPECT_TRUE(contentsOf(packageIn(folder) / "Report.txt").contains(QStringLiteral("Phones:\nnone\n")));
    EXPECT_EQ(fs::file_size(outside), 0u);
    EXPECT_TRUE(noticeTitles().empty());
}

} // namespace corvane::test
