/*
 * Tests where the application's folders are placed and how the temporary one is protected. Each
 * test first creates a TemporaryXdg, whose home() is the base for the expected paths, and then
 * changes the environment or the disk before asking Folders again. The answers must follow those
 * changes within one process, so a path remembered from an earlier call would fail.
 */
#include "app/platform/Folders.h"
#include "testsupport/app/TemporaryXdg.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <system_error>

using namespace corvane;

namespace {

mode_t permissions(const std::filesystem::path &path) {
    // Zeroed first, so a path that lstat cannot read yields 0 and fails the comparison with 0700.
    // lstat reports on a link itself, not on its target.
    struct stat facts {};
    ::lstat(path.c_str(), &facts);
    // Drops the file type but keeps the setuid, setgid and sticky bits, so equality with 0700
    // requires those to be clear as well.
    return facts.st_mode & 07777;
}

} // namespace

TEST(Folders, FollowTheXdgVariablesAndFallBackUnderHomeWhenTheyAreUnusable) {
    TemporaryXdg xdg;
    const std::filesystem::path home = xdg.home();
    EXPECT_EQ(Folders::applicationSupport(), home / "data");
    EXPECT_EQ(Folders::configuration(), home / "config");
    EXPECT_EQ(Folders::caches(), home / "cache" / "Corvane");

    // Unset, empty and relative values are all ignored.
    for (const char *value : {static_cast<const char *>(nullptr), "", "relative/path"}) {
        SCOPED_TRACE(value ? value : "unset");
        for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            if (value)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
        EXPECT_EQ(Folders::applicationSupport(), home / ".local/share");
        EXPECT_EQ(Folders::configuration(), home / ".config");
        EXPECT_EQ(Folders::caches(), home / ".cache" / "Corvane");
    }
}

TEST(Folders, TheTemporaryFolderIsPrivateToTheUser) {
    TemporaryXdg xdg;
    const std::filesystem::path expected = xdg.home() / "runtime" / "Corvane";
    EXPECT_EQ(Folders::temporary(), expected);
    EXPECT_EQ(permissions(expected), 0700u);

    // A folder left open to others is closed again.
    ::chmod(expected.c_str(), 0755);
    // The folder exists by now, so its mode has to be corrected on a later call too, not just set
    // at creation.
    EXPECT_EQ(Folders::temporary(), expected);
    EXPECT_EQ(permissions(expected), 0700u);
}

TEST(Folders, TheTemporaryFolderIsRefusedWhenSomethingElseHoldsItsName) {
    TemporaryXdg xdg;
    const std::filesystem::path elsewhere = xdg.home() / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    // The link leads to a real, usable directory, so only a check of the link itself can refuse
    // it.
    std::filesystem::create_directory_symlink(elsewhere, xdg.home() / "runtime" / "Corvane");
    EXPECT_THROW(Folders::temporary(), std::system_error);
}

TEST(Folders, WithoutARuntimeFolderTheTemporaryFolderIsUnderTmpNamedForTheUser) {
    TemporaryXdg xdg;
    qunsetenv("XDG_RUNTIME_DIR");
    const std::filesystem::path folder = Folders::temporary();
    EXPECT_EQ(folder, std::filesystem::path("/tmp") / ("Corvane-" + std::to_string(::getuid())));
    EXPECT_EQ(permissions(folder), 0700u);
}
