#include "app/appbackup/BackupApp.h"

#include "testsupport/app/TemporaryXdg.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct LeftOverCase {
    const char *what;
    const char *name;
    std::optional<const char *> sibling; // the full database beside it
    std::chrono::hours siblingIsNewerBy;
    bool siblingIsLink;
    bool leftOver;
};

class LeftOverTest : public ::testing::TestWithParam<LeftOverCase> {
protected:
    TemporaryXdg xdg;
    fs::path folder = xdg.home() / "WhatsApp";
};

TEST_P(LeftOverTest, OnlyAnIncrementOlderThanTheFullDatabaseIsLeftOver) {
    const LeftOverCase &given = GetParam();
    fs::create_directories(folder);
    const auto now = fs::file_time_type::clock::now();
    std::ofstream(folder / given.name) << "increment";
    fs::last_write_time(folder / given.name, now);
    if (given.sibling) {
        const fs::path sibling = folder / *given.sibling;
        if (given.siblingIsLink) {
            // The link itself is older; what it points to is newer.
            std::ofstream(folder / "target") << "full";
            fs::last_write_time(folder / "target", now + 1h);
            fs::create_symlink(folder / "target", sibling);
            const timespec anHourAgo{::time(nullptr) - 3600, 0};
            const timespec times[2] = {anHourAgo, anHourAgo};
            ASSERT_EQ(::utimensat(AT_FDCWD, sibling.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
        } else {
            std::ofstream(sibling) << "full";
            fs::last_write_time(sibling, now + given.siblingIsNewerBy);
        }
    }
    EXPECT_EQ(BackupApp::isLeftOver(folder / given.name), given.leftOver);
}

INSTANTIATE_TEST_SUITE_P(
    Names, LeftOverTest,
    ::testing::Values(
        LeftOverCase{"older increment", "msgstore-increment-3.db.crypt14", "msgstore.db.crypt14", 1h, false,
                     true},
        LeftOverCase{"newer increment", "msgstore-increment-3.db.crypt14", "msgstore.db.crypt14", -1h, false,
                     false},
        LeftOverCase{"same date", "msgstore-increment-3.db.crypt14", "msgstore.db.crypt14", 0h, false, false},
        LeftOverCase{"no full database", "msgstore-increment-3.db.crypt14", std::nullopt, 1h, false, false},
        LeftOverCase{"not an increment", "msgstore-3.db.crypt14", "msgstore.db.crypt14", 1h, false, false},
        LeftOverCase{"other letter case", "Msgstore-increment-3.db.crypt14", "msgstore.db.crypt14", 1h, false,
                     false},
        LeftOverCase{"no digits", "msgstore-increment-.db.crypt14", "msgstore.db.crypt14", 1h, false, false},
        LeftOverCase{"full database by another name", "msgstore-increment-3.db.crypt14", "msgstore.db.crypt",
                     1h, false, false},
        LeftOverCase{"full database is a link", "msgstore-increment-3.db.crypt14", "msgstore.db.crypt14", 0h,
                     true, false}),
    [](const ::testing::TestParamInfo<LeftOverCase> &info) {
        std::string name = info.param.what;
        std::ranges::replace(name, ' ', '_');
        return name;
    });

TEST(LeftOver, AFileInAFolderThatCannotBeReadIsNotLeftOver) {
    EXPECT_FALSE(BackupApp::isLeftOver("/nonexistent-folder/msgstore-increment-1.db.crypt14"));
}

} // namespace
