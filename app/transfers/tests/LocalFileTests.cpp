/*
 * Checks against real files on disk that the stat helper reports a plain file's size and
 * modification time, and nothing for other paths.
 */
#include "app/transfers/LocalFile.h"

#include "MTPKit/tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace corvane;
using mtpkit::test::TemporaryFolder;
namespace fs = std::filesystem;

TEST(LocalFileStat, GivesSizeAndTimeOfARegularFileOnly) {
    TemporaryFolder folder;
    TemporaryFolder::write(folder / "file", "12345");
    // The access time is left alone; the odd nanoseconds make a result rounded to seconds fail.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "file").c_str(), times, 0), 0);
    fs::create_symlink("file", folder / "link");
    fs::create_directory(folder / "folder");

    const mtpkit::Date modified{std::chrono::seconds(1'700'000'000) + std::chrono::nanoseconds(123'456'789)};
    EXPECT_EQ(LocalFile::stat(folder / "file"), (LocalFile::Info{5, modified}));
    // "link" points at the regular file, so following it would wrongly give a value; "file/below"
    // treats a file as a folder.
    for (const char *other : {"link", "folder", "missing", "file/below"})
        EXPECT_EQ(LocalFile::stat(folder / other), std::nullopt) << other;
}
