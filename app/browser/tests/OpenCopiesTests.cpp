/*
 * Checks the private folders that hold copies of phone objects while they are open in other
 * programs. Each object gets a folder named after its phone's key and its handle, under one common
 * folder. The tests look at the names, at the permissions on disk, and at what happens when a link
 * stands where a folder is expected.
 */
#include "app/browser/OpenCopies.h"
#include "app/browser/tests/Objects.h"
#include "app/platform/Folders.h"
#include "testsupport/app/TemporaryXdg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace corvane;
using namespace corvane::test;
namespace fs = std::filesystem;

namespace {

// Reads the permission bits without following a link, so a link in a folder's place can't pass off
// its target's mode as its own.
mode_t modeOf(const fs::path &path) {
    struct stat facts {};
    EXPECT_EQ(::lstat(path.c_str(), &facts), 0) << path;
    return facts.st_mode & 07777;
}

std::string repeated(const std::string &piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

class OpenCopiesTest : public ::testing::Test {
protected:
    TemporaryXdg xdg;
    // Declared after xdg because members are initialised in order, and the path should be looked
    // up with the temporary environment in place.
    const fs::path open = Folders::temporary() / "Open";
};

} // namespace

TEST_F(OpenCopiesTest, EachPhoneObjectHasAPrivateFolderOfItsOwn) {
    // Only the path comes back: the folders exist afterwards, the file doesn't.
    const fs::path copy = OpenCopies::fileFor("SERIAL1", file(5, "photo.jpg"));
    EXPECT_EQ(copy, open / "SERIAL1-5" / "photo.jpg");
    EXPECT_EQ(modeOf(open), 0700u);
    EXPECT_EQ(modeOf(open / "SERIAL1-5"), 0700u);
    EXPECT_FALSE(fs::exists(copy)) << "the folder is made, the copy is the transfer's";
    // Another phone's object with the same handle is another file.
    EXPECT_EQ(OpenCopies::fileFor("SERIAL2", file(5, "photo.jpg")), open / "SERIAL2-5" / "photo.jpg");
}

TEST_F(OpenCopiesTest, PhoneNamesAndKeysBecomeSafeNamesThatFit) {
    struct Case {
        const char *what;
        std::string key;
        std::string name;
        std::string folder;   // empty: only checked to fit
        std::string fileName; // empty: only checked to fit
    };
    // The length is given for the name with a NUL, or the string would end at it. The euro sign
    // takes 3 bytes in UTF-8, so 255 of them make 765 bytes, well over the 255 that a file name
    // may have.
    const Case cases[] = {
        {"a slash", "KEY", "a/b.jpg", "KEY-9", "a_b.jpg"},
        {"a NUL", "KEY", std::string("nul\0x.txt", 9), "KEY-9", "nul_x.txt"},
        {"nothing", "KEY", "", "KEY-9", "_"},
        {"dots", "..", "..", "_..-9", "_.."},
        {"a key that climbs", "../../etc", ".", ".._.._etc-9", "_."},
        {"765 bytes of name", "KEY", repeated("\u20AC", 255), "KEY-9", ""},
        {"a long key", repeated("\u20AC", 255), "a.jpg", "", "a.jpg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path copy = OpenCopies::fileFor(QString::fromStdString(c.key), file(9, c.name));
        // Whatever the key and name contain, the copy stays exactly two levels below the common
        // folder.
        EXPECT_EQ(copy.parent_path().parent_path(), open);
        if (!c.folder.empty())
            EXPECT_EQ(copy.parent_path().filename().string(), c.folder);
        if (!c.fileName.empty())
            EXPECT_EQ(copy.filename().string(), c.fileName);
        EXPECT_LE(copy.filename().string().size(), 255u);
        EXPECT_LE(copy.parent_path().filename().string().size(), 255u);
        // The handle must survive the shortening of a long key, or different objects of one phone
        // would share a folder.
        EXPECT_TRUE(copy.parent_path().filename().string().ends_with("-9"));
        EXPECT_TRUE(std::ofstream(copy).good()) << "the file system takes the name";
    }
}

TEST_F(OpenCopiesTest, AFolderThatIsNotOursAloneIsRefusedOrClosed) {
    // Someone made "Open" a link to a folder of their choosing.
    const fs::path elsewhere = xdg.home() / "elsewhere";
    fs::create_directory(elsewhere);
    fs::create_directory_symlink(elsewhere, open);
    EXPECT_THROW(OpenCopies::fileFor("KEY", file(3, "a.txt")), std::system_error);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // Removes the link itself, not the folder it leads to.
    fs::remove(open);

    // A folder others may enter is closed to them.
    fs::create_directory(open);
    ::chmod(open.c_str(), 0777);
    // The mode is set with a separate chmod because the umask would take bits away when the folder
    // is created.
    fs::create_directory(open / "KEY-3");
    ::chmod((open / "KEY-3").c_str(), 0755);
    // Folders that already exist are narrowed to their owner, not just new ones.
    OpenCopies::fileFor("KEY", file(3, "a.txt"));
    EXPECT_EQ(modeOf(open), 0700u);
    EXPECT_EQ(modeOf(open / "KEY-3"), 0700u);

    // A link where an object's folder belongs.
    fs::create_directory_symlink(elsewhere, open / "KEY-4");
    // A link is refused at this level too, even though the folder above it is a proper one.
    EXPECT_THROW(OpenCopies::fileFor("KEY", file(4, "a.txt")), std::system_error);
}

TEST_F(OpenCopiesTest, RemovingAllCopiesFollowsNoLink) {
    const fs::path kept = xdg.home() / "kept";
    fs::create_directory(kept);
    std::ofstream(kept / "precious.txt") << "keep me";
    std::ofstream(OpenCopies::fileFor("KEY", file(1, "a.txt"))) << "copy";
    // Stands where an object's folder would be, so removal comes across it while clearing the
    // common folder.
    fs::create_directory_symlink(kept, open / "KEY-2");
    OpenCopies::removeAll();
    // symlink_status() looks at the entry itself, so a link left in this place would be noticed
    // too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(open)));
    EXPECT_TRUE(fs::exists(kept / "precious.txt"));
    OpenCopies::removeAll(); // nothing there: nothing happens
}
