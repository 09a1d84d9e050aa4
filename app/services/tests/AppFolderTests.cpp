// Which folder is Corvane's own to update, and why a copy cannot update itself.
#include "app/platform/AppInfo.h"
#include "app/services/AppFolder.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/TemporaryXdg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace corvane::test {

namespace {

namespace fs = std::filesystem;

// Checks AppFolder against a small made-up computer inside a temporary home: an installed copy
// with its app-info.json, a mount table and a folder for removable drives. The constructor lays
// out the case in which an update is possible. The tests then vary the path, the mount options or
// a permission, and reason() passes the same roots and runtime folder each time, so a changed
// answer comes from that variation.
class AppFolderTest : public ::testing::Test {
protected:
    AppFolderTest() {
        fs::create_directories(folder / "bin");
        std::ofstream(folder / "app-info.json") << R"({"identifier":"app.corvane.Corvane","version":"2.1"})";
        fs::create_directories(roots.system.proc / "self");
        mounts("rw");
        roots.removableParents = {xdg.home() / "media"};
    }
    // The computer's only mount: everything, with these options.
    void mounts(const std::string &options) {
        // Opening the file truncates it, so a second call replaces the table, and the temporary
        // stream closes it when the statement ends. The options stand twice: for the mount and for
        // its file system.
        std::ofstream(roots.system.proc / "self" / "mountinfo")
            << "1 0 8:1 / / " << options << " shared:1 - ext4 /dev/sda1 " << options << "\n";
    }
    std::optional<QString> reason(const std::optional<fs::path> &at, bool canVerify = true) {
        return AppFolder::unavailableReason(at, canVerify, roots, xdg.home() / "runtime" / "Corvane");
    }

    // Must stay above folder and roots: both are built from its home, and members are initialised
    // in the order of their declaration.
    TemporaryXdg xdg;
    AppInfo::FactsScope facts{
        std::make_shared<AppInfo::Facts>(AppInfo::Facts{"2.1", "0A1B2", "", "https://corvane.example", {}})};
    fs::path folder = xdg.home() / "apps" / "Corvane";
    VolumeRoots roots{{xdg.home() / "sys", xdg.home() / "proc", xdg.home() / "dev", xdg.home() / "run"}};
};

TEST_F(AppFolderTest, OnlyAFolderWhoseAppInfoNamesUsIsOurs) {
    EXPECT_EQ(AppFolder::of(folder / "bin" / "corvane", "app.corvane.Corvane"), folder);
    EXPECT_EQ(AppFolder::of(folder / "bin" / "corvane", "org.other"), std::nullopt);
    EXPECT_EQ(AppFolder::of(xdg.home() / "build" / "app" / "corvane", "app.corvane.Corvane"), std::nullopt);
}

TEST_F(AppFolderTest, ACopyThatCannotReplaceItselfSaysWhy) {
    const QString cannot =
        "This copy of Corvane can't update itself. Download new versions from corvane.example.";
    const QString move = "Install Corvane in a folder of its own to update it automatically.";
    EXPECT_EQ(reason(folder), std::nullopt);
    EXPECT_EQ(reason(std::nullopt), cannot);
    EXPECT_EQ(reason(folder, false), cannot);

    const fs::path temporary = xdg.home() / "runtime" / "Corvane" / "Corvane";
    fs::create_directories(temporary);
    EXPECT_EQ(reason(temporary), move);
    const fs::path drive = xdg.home() / "media" / "USB" / "Corvane";
    fs::create_directories(drive);
    EXPECT_EQ(reason(drive), move);
    // The same folder passed above; only the mount has changed.
    mounts("ro");
    EXPECT_EQ(reason(folder), move);
}

TEST_F(AppFolderTest, AFolderThisUserCannotChangeSaysSo) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser may write anywhere";
    // Only the parent loses its write permission. The folder itself keeps its own, so the answer
    // depends on the parent too.
    fs::permissions(folder.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(reason(folder),
              "Your account can't change files in this folder. Download new versions from corvane.example.");
    // Given back so that the temporary home can be deleted.
    fs::permissions(folder.parent_path(), fs::perms::owner_all);
}

} // namespace

} // namespace corvane::test
