// What an install puts where: a folder of Corvane's own that an update may replace whole,
// beside whatever else the prefix holds.
#include <QProcess>

#include "app/platform/AppInfo.h"
#include "app/services/AppFolder.h"
#include "testsupport/app/TemporaryXdg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace corvane;

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, so a lost file fails the comparison instead of
// throwing.
std::string contentsOf(const fs::path &file) {
    std::ifstream read(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(read), {});
}

} // namespace

TEST(Install, IntoASharedPrefixKeepsEverythingThereAndGivesCorvaneAFolderOfItsOwn) {
    TemporaryXdg xdg;
    // ~/.local as people have it: another program, Corvane's own history, and a Corvane
    // installed there before, straight into the prefix.
    const fs::path prefix = xdg.home() / ".local";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share" / "Corvane" / "Transfer History");
    std::ofstream(prefix / "bin" / "other-tool") << "another program";
    std::ofstream(prefix / "share" / "Corvane" / "Transfer History" / "phone.json") << "history";
    std::ofstream(prefix / "bin" / "corvane") << "the earlier install";
    // Marks the prefix itself as a Corvane folder, as the earlier install did; the last check
    // depends on this starting point.
    std::ofstream(prefix / "app-info.json") << R"({"identifier":"app.corvane.Corvane"})";

    QProcess install;
    install.start(QStringLiteral(CORVANE_CMAKE),
                  {QStringLiteral("--install"), QStringLiteral(CORVANE_BUILD_TREE),
                   QStringLiteral("--prefix"), QString::fromStdString(prefix.string())});
    // Waits up to two minutes. Failing here stops the test, since the checks below mean nothing
    // without a finished install.
    ASSERT_TRUE(install.waitForFinished(120'000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

    EXPECT_EQ(contentsOf(prefix / "bin" / "other-tool"), "another program");
    EXPECT_EQ(contentsOf(prefix / "share" / "Corvane" / "Transfer History" / "phone.json"), "history");
    const fs::path folder = prefix / "lib" / "corvane";
    // Reads the link's own text, which is relative to bin and so does not name the prefix. A plain
    // file here would make the call throw, so the earlier install's program must have been
    // replaced by the link.
    EXPECT_EQ(fs::read_symlink(prefix / "bin" / "corvane"), "../lib/corvane/bin/corvane");
    // Follows the link to the real program, from which the application's folder is then found.
    const fs::path program = fs::canonical(prefix / "bin" / "corvane");
    EXPECT_EQ(program, fs::canonical(folder / "bin" / "corvane"));
    EXPECT_EQ(AppFolder::of(program, AppInfo::facts().identifier), fs::canonical(folder));
    for (const char *page : {"Help/index.html", "Legal/index.html", "pages.css"})
        EXPECT_TRUE(fs::is_regular_file(folder / page)) << page;
    // The two checks belong together: the new folder may be replaced whole, while the prefix,
    // which also holds other-tool and the history, must be refused.
    EXPECT_TRUE(AppFolder::holdsOnlyCorvane(folder)) << "app-info.json lists everything installed";
    EXPECT_FALSE(AppFolder::holdsOnlyCorvane(prefix)) << "the prefix itself is never ours to replace";
}
