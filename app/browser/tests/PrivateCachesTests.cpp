/*
 * Checks the private cache folders: how phone names become file names, who may enter the folders,
 * and that links aren't followed. Names are cut so that even the temporary form used while writing
 * fits in 255 bytes. Folders are made for their owner alone, narrowed again if they were opened
 * up, and refused if a link stands in their place.
 */
#include "app/browser/PrivateCaches.h"
#include "app/platform/Folders.h"
#include "testsupport/app/TemporaryXdg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace corvane;
namespace fs = std::filesystem;

namespace {

std::string repeated(const std::string &unit, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

// Uses lstat so that the mode is that of the entry itself, even if it is a link.
mode_t modeOf(const fs::path &path) {
    struct stat facts {};
    EXPECT_EQ(::lstat(path.c_str(), &facts), 0) << path;
    return facts.st_mode & 07777;
}

} // namespace

TEST(PrivateCaches, NamesAndKeysBecomeSafeNamesWithRoomForTheTemporary) {
    struct Case {
        const char *what;
        std::string name;
        std::string expected; // empty: only checked to fit
    };
    // The temporary name adds a dot in front and ".part" behind, 6 bytes in all. A name of 245 + 4
    // = 249 bytes therefore just fits, since 249 + 6 = 255, and one more byte forces a cut.
    const Case cases[] = {
        {"a slash", "a/b", "a_b"},
        {"dots", "..", "_.."},
        {"one dot", ".", "_."},
        {"nothing", "", "_"},
        {"a NUL", std::string("x\0y.txt", 7), "x_y.txt"},
        {"249 bytes fit", repeated("a", 245) + ".txt", repeated("a", 245) + ".txt"},
        {"250 bytes are cut", repeated("a", 246) + ".txt", ""},
        {"765 bytes of euros", repeated("\u20AC", 255), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = PrivateCaches::copyName(c.name).toStdString();
        if (!c.expected.empty())
            EXPECT_EQ(name, c.expected);
        const std::string temporary = "." + name + ".part";
        EXPECT_LE(temporary.size(), 255u);
        // A shortened name carries a tilde, so it can be told from a name that was kept whole.
        if (c.expected.empty())
            EXPECT_NE(name.find('~'), std::string::npos) << "a cut name is marked: " << name;
    }
    // The handle follows the cleaned key, so even an empty key gives a usable name.
    EXPECT_EQ(PrivateCaches::objectFolderName("a/b", 7), "a_b-7");
    EXPECT_EQ(PrivateCaches::objectFolderName("..", 7), "_..-7");
    EXPECT_EQ(PrivateCaches::objectFolderName("", 7), "_-7");
    // The limit is on UTF-8 bytes, so the string is converted before it is measured.
    EXPECT_LE(
        PrivateCaches::objectFolderName(QString::fromStdString(repeated("\u20AC", 255)), 7).toUtf8().size(),
        255);
}

TEST(PrivateCaches, EachFolderIsOursAloneOrRefused) {
    TemporaryXdg xdg;
    const fs::path made = PrivateCaches::folder("Preview");
    EXPECT_EQ(made, Folders::caches() / "Preview");
    EXPECT_EQ(modeOf(made), 0700u);

    ::chmod(made.c_str(), 0755);
    // Asking for an existing folder also puts its mode right.
    PrivateCaches::folder("Preview");
    EXPECT_EQ(modeOf(made), 0700u) << "narrowed again";

    // Someone put a link where a cache folder belongs.
    const fs::path elsewhere = xdg.home() / "elsewhere";
    fs::create_directory(elsewhere);
    fs::create_directory_symlink(elsewhere, Folders::caches() / "Drag Out");
    EXPECT_THROW(PrivateCaches::folder("Drag Out"), std::system_error);
    std::ofstream(elsewhere / "theirs") << "kept";
    // The entry to remove is the link made above, and the file behind it must outlive it.
    PrivateCaches::remove("Drag Out");
    EXPECT_TRUE(fs::exists(elsewhere / "theirs")) << "removing follows no link";

    // The same pattern is used twice: the Xs are filled in differently each time, so two drops
    // never share a folder.
    const fs::path first = PrivateCaches::freshFolder(made / "drop-XXXXXX");
    const fs::path second = PrivateCaches::freshFolder(made / "drop-XXXXXX");
    EXPECT_NE(first, second);
    EXPECT_EQ(modeOf(first), 0700u);
}

TEST(PrivateCaches, ReadingRefusesALinkInAFilesPlace) {
    TemporaryXdg xdg;
    const fs::path folder = PrivateCaches::folder("Thumbnails");
    std::ofstream(xdg.home() / "secret") << "not for previews";
    fs::create_symlink(xdg.home() / "secret", folder / "notes.txt");
    // A link gives a null pointer instead of an exception, so callers have to check the result
    // before reading.
    EXPECT_EQ(PrivateCaches::openForReading(folder / "notes.txt"), nullptr);
    std::ofstream(folder / "plain.txt") << "plain";
    const std::unique_ptr<QFile> opened = PrivateCaches::openForReading(folder / "plain.txt");
    // Stops the test here, because the next line uses the pointer.
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->readAll(), "plain");
}
