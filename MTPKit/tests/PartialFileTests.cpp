/*
 * Runs the partial file operations on real files in temporary folders and checks both the reported
 * outcome and what is left on disk. Most tests are tables: a case prepares the folder, the
 * operation runs, and its result is turned into text for comparison. Identities are pinned before
 * a case disturbs the files, since the question is what happens when the name no longer leads to
 * the pinned file. Folder snapshots then show that a refused operation touched nothing.
 */
#include "MTPKit/files/FileDescriptor.h"
#include "MTPKit/files/PartialFile.h"
#include "MTPKit/tests/FileIdentity.h"
#include "MTPKit/tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace mtpkit;
using mtpkit::test::identityOf;
using mtpkit::test::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

// Moves the file at `path` aside, so that whatever a case puts under the name next is
// another file.
fs::path moveAside(const fs::path &path) {
    const fs::path aside = path.parent_path() / "aside";
    // A rename within the folder keeps the inode, so the file still matches its pinned identity
    // under the new name. Since it stays on disk, its inode number cannot be given to the file a
    // case creates next, which deleting it would allow.
    fs::rename(path, aside);
    return aside;
}

// Turns an outcome into one string so that a table can hold it. Only a failure carries more than
// its kind: the system's message follows it.
std::string removalText(const PartialFile::Removal &removal) {
    switch (removal.kind) {
    case PartialFile::Removal::Kind::failed:
        return "failed: " + removal.error.message();
    case PartialFile::Removal::Kind::removed:
        return "removed";
    case PartialFile::Removal::Kind::absent:
        return "absent";
    case PartialFile::Removal::Kind::changed:
        return "changed";
    }
    return "?";
}

std::string trimText(const PartialFile::Trim &trim) {
    switch (trim.kind) {
    case PartialFile::Trim::Kind::trimmed:
        // The size comes from the identity that the trim returned, so the cases check the reported
        // length as well as the kind.
        return "trimmed to " + std::to_string(trim.identity.size);
    case PartialFile::Trim::Kind::failed:
        return "failed: " + trim.error.message();
    case PartialFile::Trim::Kind::removed:
        return "removed";
    case PartialFile::Trim::Kind::absent:
        return "absent";
    case PartialFile::Trim::Kind::changed:
        return "changed";
    }
    return "?";
}

// A partial file in a folder of its own, and the identity it was pinned with.
struct Scene {
    fs::path partial;
    // Pinned before a case arranges the folder. Cases that need a mismatch without touching the
    // disk change this instead.
    PartialIdentity expected;
};

} // namespace

TEST(PartialFileIdentity, ReadsRegularFilesOnly) {
    TemporaryFolder folder;
    TemporaryFolder::write(folder / "file", "12345");
    fs::create_symlink("file", folder / "link");
    fs::create_directory(folder / "folder");

    const PartialIdentity expected = identityOf(folder / "file");
    EXPECT_EQ(expected.size, 5u);
    EXPECT_EQ(PartialFile::identity(folder / "file"), expected);
    // The link's target is a regular file with a valid identity, so an empty result here shows
    // that the link was not followed.
    EXPECT_EQ(PartialFile::identity(folder / "link"), std::nullopt);
    EXPECT_EQ(PartialFile::identity(folder / "folder"), std::nullopt);
    EXPECT_EQ(PartialFile::identity(folder / "missing"), std::nullopt);

    const FileDescriptor file(::open((folder / "file").c_str(), O_RDONLY));
    EXPECT_EQ(PartialFile::identity(file.get()), expected);
    // For a file nobody is writing to, the settled identity must equal the plain one.
    EXPECT_EQ(PartialFile::settledIdentity(file.get()), expected);
    const FileDescriptor directory(::open((folder / "folder").c_str(), O_RDONLY | O_DIRECTORY));
    EXPECT_EQ(PartialFile::identity(directory.get()), std::nullopt);
    EXPECT_EQ(PartialFile::settledIdentity(directory.get()), std::nullopt);
    // A descriptor that is not open yields no identity, just as a missing path does.
    EXPECT_EQ(PartialFile::identity(-1), std::nullopt);
}

TEST(PartialFileIdentity, DeviceOfAVolumeFollowsLinks) {
    TemporaryFolder folder;
    // The link leads to the proc file system, which has a device number of its own, so the link's
    // own device and its target's can be told apart.
    fs::create_symlink("/proc/self", folder / "link");
    struct stat here, proc;
    ASSERT_EQ(::stat(folder.path().c_str(), &here), 0);
    ASSERT_EQ(::stat("/proc/self", &proc), 0);
    // Without this difference the check on the link below would pass whether or not the link was
    // followed.
    ASSERT_NE(here.st_dev, proc.st_dev);
    EXPECT_EQ(PartialFile::device(folder.path()), PartialFile::deviceNumber(here.st_dev));
    EXPECT_EQ(PartialFile::device(folder / "link"), PartialFile::deviceNumber(proc.st_dev));
    EXPECT_EQ(PartialFile::device(folder / "missing"), std::nullopt);
}

TEST(PartialFileOpenFolder, OpensOnlyAFolderThatIsNoLink) {
    TemporaryFolder folder;
    fs::create_directory(folder / "folder");
    fs::create_directory_symlink("folder", folder / "link");
    TemporaryFolder::write(folder / "file", "");

    const FileDescriptor opened(PartialFile::openFolder(folder / "folder"));
    EXPECT_TRUE(opened);
    // A link is not followed, so it is no folder.
    const std::pair<const char *, int> refused[] = {
        {"link", ENOTDIR}, {"file", ENOTDIR}, {"missing", ENOENT}};
    for (const auto &[name, error] : refused) {
        // Cleared on each round, because a value left by the round before could pass for this
        // one's: the first two names expect the same error.
        errno = 0;
        EXPECT_EQ(PartialFile::openFolder(folder / name), -1) << name;
        EXPECT_EQ(errno, error) << name;
    }
}

TEST(PartialFileVolumeUUID, NamesTheVolumeByItsBlockDevice) {
    TemporaryFolder folder;
    const FileDescriptor file(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY));
    struct stat here;
    ASSERT_EQ(::fstat(file.get(), &here), 0);

    struct Case {
        const char *name;
        bool sameDevice;
        std::optional<std::string> uuid;
    };
    // The UUID is the name of the device node, expected back in upper case. A match needs the
    // node's device number to equal that of the open folder, so the third case finds nothing
    // although its name is the same as the first's. An all-zero name gives no UUID even when the
    // device matches.
    const Case cases[] = {
        {"3f1a2b3c-4d5e-6f70-8192-a3b4c5d6e7f8", true, "3F1A2B3C-4D5E-6F70-8192-A3B4C5D6E7F8"},
        {"00000000-0000-0000-0000-000000000000", true, std::nullopt},
        {"3f1a2b3c-4d5e-6f70-8192-a3b4c5d6e7f8", false, std::nullopt},
    };
    for (const Case &c : cases) {
        const fs::path byUUID = folder / "by-uuid";
        // The first and third cases use the same node name. Without a fresh folder mknod would
        // fail on the existing node and the test would be skipped instead of reaching the third
        // case.
        fs::remove_all(byUUID);
        fs::create_directory(byUUID);
        const dev_t device = c.sameDevice ? here.st_dev : makedev(259, 99);
        // Creating a block device node takes privileges that an ordinary user or a container may
        // lack, so a failure skips the test.
        if (::mknod((byUUID / c.name).c_str(), S_IFBLK | 0600, device) != 0)
            GTEST_SKIP() << "cannot make device nodes here";
        EXPECT_EQ(PartialFile::volumeUUID(file.get(), byUUID), c.uuid) << c.name << " " << c.sameDevice;
    }
    EXPECT_EQ(PartialFile::volumeUUID(file.get(), folder / "missing"), std::nullopt);
}

TEST(PartialFileRemove, RemovesOnlyTheExpectedFile) {
    struct Case {
        const char *name;
        std::function<void(Scene &)> arrange;
        std::string result;
    };
    // Device and inode decide, not size: the file that grew from 5 to 8 bytes is still removed. A
    // missing folder, or a file in the folder's place, counts as absent because the name cannot
    // exist there. The last case's 300 letters exceed the 255 bytes Linux allows in a name, and
    // that is reported as a failure rather than as absence.
    const Case cases[] = {
        {"the expected file", [](Scene &) {}, "removed"},
        {"the expected file, grown", [](Scene &s) { std::ofstream(s.partial, std::ios::app) << "678"; },
         "removed"},
        {"a link to the expected file", [](Scene &s) { fs::create_symlink(moveAside(s.partial), s.partial); },
         "changed"},
        {"another file",
         [](Scene &s) {
             moveAside(s.partial);
             TemporaryFolder::write(s.partial, "other");
         },
         "changed"},
        {"a folder",
         [](Scene &s) {
             moveAside(s.partial);
             fs::create_directory(s.partial);
         },
         "changed"},
        {"another device expected", [](Scene &s) { s.expected.device += 1; }, "changed"},
        {"another inode expected", [](Scene &s) { s.expected.inode += 1; }, "changed"},
        {"no file", [](Scene &s) { fs::remove(s.partial); }, "absent"},
        {"no folder", [](Scene &s) { fs::remove_all(s.partial.parent_path()); }, "absent"},
        {"a file for a folder",
         [](Scene &s) {
             fs::remove_all(s.partial.parent_path());
             TemporaryFolder::write(s.partial.parent_path(), "");
         },
         "absent"},
        {"a name too long", [](Scene &s) { s.partial = s.partial.parent_path() / std::string(300, 'a'); },
         "failed: File name too long"},
    };
    for (const Case &c : cases) {
        TemporaryFolder folder;
        fs::create_directory(folder / "downloads");
        Scene scene{folder / "downloads" / ".photo.jpg.part", {}};
        TemporaryFolder::write(scene.partial, "12345");
        // Must come after the file is written and before the case is arranged, or the pinned
        // identity would already describe the changed state.
        scene.expected = identityOf(scene.partial);
        c.arrange(scene);
        // Taken after arranging, so that any later difference is the work of the removal alone.
        const auto before = folder.snapshot();

        EXPECT_EQ(removalText(PartialFile::remove(scene.partial, scene.expected)), c.result) << c.name;

        // The expected end state is the earlier one, less the partial file's entry if it was
        // removed. This also catches a removal that hits the file moved aside or the target of a
        // link.
        auto after = before;
        if (c.result == "removed")
            after.erase("downloads/.photo.jpg.part");
        EXPECT_EQ(folder.snapshot(), after) << c.name;
    }
}

TEST(PartialFileTrim, ShortensOnlyTheExpectedFile) {
    constexpr std::uint64_t MiB = 1 << 20;
    struct Case {
        const char *name;
        std::function<void(Scene &)> arrange;
        // The keeping rule; it may change the disk, as another program could meanwhile.
        std::function<std::uint64_t(const Scene &, std::uint64_t size)> keep;
        std::string result;
        // What is left under the partial file's name, and moved aside.
        std::string partial;
        std::string aside;
    };
    // Returns the size unchanged, for cases where the outcome should depend on what stands under
    // the name and not on the length kept.
    const auto keepAll = [](const Scene &, std::uint64_t size) { return size; };
    // Makes a keeping rule that swaps the file while trimming is under way. Trimming calls the
    // rule with the size it found, so by then it has already looked at the original file.
    const auto swapFor = [](std::uint64_t keep) {
        return [keep](const Scene &s, std::uint64_t) {
            moveAside(s.partial);
            TemporaryFolder::write(s.partial, "other");
            return keep;
        };
    };
    // The files start at 20 MiB, which is 20971520 bytes. Keeping all but 8 MiB leaves 20971520 -
    // 8388608 = 12582912. A rule that asks for one byte more than there is does not make the file
    // grow, and one that keeps nothing has the file removed rather than left empty.
    const Case cases[] = {
        {"keeping nothing", [](Scene &) {}, [](const Scene &, std::uint64_t) { return 0; }, "removed",
         "nothing", "nothing"},
        {"keeping more than there is", [](Scene &) {},
         [](const Scene &, std::uint64_t size) { return size + 1; }, "trimmed to 20971520", "20971520 bytes",
         "nothing"},
        {"keeping all", [](Scene &) {}, keepAll, "trimmed to 20971520", "20971520 bytes", "nothing"},
        {"keeping all but the last 8 MiB", [](Scene &) {},
         [](const Scene &, std::uint64_t size) { return size - 8 * MiB; }, "trimmed to 12582912",
         "12582912 bytes", "nothing"},
        {"a folder under the name",
         [](Scene &s) {
             moveAside(s.partial);
             fs::create_directory(s.partial);
         },
         keepAll, "changed", "folder", "20971520 bytes"},
        {"a link to the file under the name",
         [](Scene &s) { fs::create_symlink(moveAside(s.partial), s.partial); }, keepAll, "changed", "link",
         "20971520 bytes"},
        {"another file under the name",
         [](Scene &s) {
             moveAside(s.partial);
             TemporaryFolder::write(s.partial, "other");
         },
         keepAll, "changed", "5 bytes", "20971520 bytes"},
        {"no file", [](Scene &s) { fs::remove(s.partial); }, keepAll, "absent", "nothing", "nothing"},
        {"no folder", [](Scene &s) { fs::remove_all(s.partial.parent_path()); }, keepAll, "absent", "nothing",
         "nothing"},
        // Another file took the name after the file was opened: it is not removed, and a
        // shorter length applies to the file opened, not to the name.
        {"swapped, then keeping nothing", [](Scene &) {}, swapFor(0), "changed", "5 bytes", "20971520 bytes"},
        {"swapped, then keeping 5 bytes", [](Scene &) {}, swapFor(5), "trimmed to 5", "5 bytes", "5 bytes"},
    };
    // Uses lstat so that a link is reported as a link. With stat, the case that puts a link under
    // the name would show the size of its target, and could not tell a link from the file.
    const auto whatIs = [](const fs::path &path) -> std::string {
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0)
            return "nothing";
        if (S_ISDIR(status.st_mode))
            return "folder";
        if (S_ISLNK(status.st_mode))
            return "link";
        return std::to_string(status.st_size) + " bytes";
    };
    for (const Case &c : cases) {
        TemporaryFolder folder;
        fs::create_directory(folder / "downloads");
        Scene scene{folder / "downloads" / ".photo.jpg.part", {}};
        TemporaryFolder::write(scene.partial, "");
        // Sets the length without writing 20 MiB of data. It comes before the identity is read, so
        // the pinned size is the full one.
        fs::resize_file(scene.partial, 20 * MiB);
        scene.expected = identityOf(scene.partial);
        c.arrange(scene);

        // The wrapper hands the scene to the rule, which needs the path in order to swap the file.
        // The size is the one trimming passes in.
        const PartialFile::Trim trim = PartialFile::trim(
            scene.partial, scene.expected, [&](std::uint64_t size) { return c.keep(scene, size); });

        EXPECT_EQ(trimText(trim), c.result) << c.name;
        if (trim.kind == PartialFile::Trim::Kind::trimmed) {
            // Device and inode must still be the pinned ones, while the size may have shrunk. In
            // the swapped case this shows that the returned identity belongs to the file that was
            // opened, not to the newcomer under its name.
            EXPECT_EQ(trim.identity.device, scene.expected.device) << c.name;
            EXPECT_EQ(trim.identity.inode, scene.expected.inode) << c.name;
        }
        EXPECT_EQ(whatIs(scene.partial), c.partial) << c.name;
        EXPECT_EQ(whatIs(folder / "downloads" / "aside"), c.aside) << c.name;
    }
}

TEST(PartialFileRemoveInFolder, RemovesOnlyASafeNameThatPassesTheTest) {
    TemporaryFolder folder;
    fs::create_directory(folder / "x");
    // This file and "z" really exist, so a bad name that got through would find a regular file and
    // delete it. A refusal therefore cannot be confused with finding nothing.
    TemporaryFolder::write(folder / "x" / "y", "keep");
    TemporaryFolder::write(folder / "z", "keep");
    TemporaryFolder::write(folder / "kept", "keep");
    TemporaryFolder::write(folder / "gone", "");
    fs::create_symlink("kept", folder / "link");
    const FileDescriptor opened(PartialFile::openFolder(folder.path()));
    ASSERT_TRUE(opened);

    int tests = 0;
    // Accepts regular files and counts its calls, which lets the test tell a name refused outright
    // from a file that was looked at and rejected.
    const auto regularFiles = [&](const struct stat &status) {
        ++tests;
        return S_ISREG(status.st_mode);
    };
    // A name that could reach outside the folder, or that a system call would cut at its
    // NUL ("z"), is refused before anything is looked at.
    for (const std::string &name :
         {std::string(), std::string("."), std::string(".."), std::string("x/y"), std::string("z\0w", 3)})
        EXPECT_EQ(removalText(PartialFile::remove(opened.get(), name, regularFiles)), "changed") << name;
    EXPECT_EQ(tests, 0);

    const auto before = folder.snapshot();
    EXPECT_EQ(removalText(PartialFile::remove(opened.get(), "missing", regularFiles)), "absent");
    // The link's target is a regular file that would pass, so this outcome shows that the link was
    // not followed.
    EXPECT_EQ(removalText(PartialFile::remove(opened.get(), "link", regularFiles)), "changed");
    // A regular file stays when the caller's test rejects it, and the outcome is the same as for
    // an unsafe name.
    EXPECT_EQ(
        removalText(PartialFile::remove(opened.get(), "kept", [](const struct stat &) { return false; })),
        "changed");
    // Covers the three calls above together: neither the link, its target nor any other entry may
    // have changed.
    EXPECT_EQ(folder.snapshot(), before);

    EXPECT_EQ(removalText(PartialFile::remove(opened.get(), "gone", regularFiles)), "removed");
    EXPECT_FALSE(fs::exists(folder / "gone"));
}

TEST(PartialFileMove, MovesByEachWayWithoutReplacing) {
    using Step = PartialFile::NoReplaceStep;
    struct Case {
        // Ways the move must not try. Leaving out the earlier ones forces a later one that a
        // capable file system would otherwise never reach.
        std::set<Step> skipping;
        std::optional<Step> step; // none: no way is left
    };
    // The ways are tried in a fixed order: exclusive rename, then hard link, then placeholder.
    // Skipping the first two, for example, must report the placeholder as the way used.
    const Case cases[] = {
        {{}, Step::renameExclusive},
        {{Step::renameExclusive}, Step::hardLink},
        {{Step::renameExclusive, Step::hardLink}, Step::placeholder},
        {{Step::renameExclusive, Step::hardLink, Step::placeholder}, std::nullopt},
    };
    for (const Case &c : cases) {
        const std::string label = "skipping " + std::to_string(c.skipping.size());
        TemporaryFolder folder;
        fs::create_directory(folder / "to");
        TemporaryFolder::write(folder / "from", "data");
        const PartialIdentity moved = identityOf(folder / "from");

        // With no way left the move must throw and leave the source in place with nothing created
        // at the destination.
        if (!c.step) {
            try {
                PartialFile::moveWithoutReplacing(folder / "from", folder / "to" / "photo.jpg", c.skipping);
                ADD_FAILURE() << label << ": moved";
            } catch (const std::system_error &error) {
                EXPECT_EQ(error.code(), std::errc::not_supported) << label;
            }
            EXPECT_EQ(TemporaryFolder::read(folder / "from"), "data");
            EXPECT_FALSE(fs::exists(folder / "to" / "photo.jpg"));
            continue;
        }
        EXPECT_EQ(PartialFile::moveWithoutReplacing(folder / "from", folder / "to" / "photo.jpg", c.skipping),
                  *c.step)
            << label;
        // The status is read without following links, so even a dangling link left under the old
        // name would fail this.
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "from"))) << label;
        // The very file was moved, not a copy of it.
        EXPECT_EQ(identityOf(folder / "to" / "photo.jpg"), moved) << label;
        EXPECT_EQ(TemporaryFolder::read(folder / "to" / "photo.jpg"), "data") << label;
    }
}

TEST(PartialFileMove, NeverReplacesWhatStandsAtTheDestination) {
    using Step = PartialFile::NoReplaceStep;
    // Each set leaves a different way as the first one to try, so all three are tested against
    // every destination.
    const std::set<Step> skipSets[] = {{}, {Step::renameExclusive}, {Step::renameExclusive, Step::hardLink}};
    // A plain rename would silently replace the first three. The dangling link matters because a
    // check that follows links would report that nothing is there.
    const std::function<void(const fs::path &)> destinations[] = {
        [](const fs::path &to) { TemporaryFolder::write(to, "old"); },
        [](const fs::path &to) { TemporaryFolder::write(to, ""); },
        [](const fs::path &to) { fs::create_symlink("nowhere", to); },
        [](const fs::path &to) { fs::create_directory(to); },
    };
    for (const auto &skipping : skipSets) {
        for (std::size_t d = 0; d < std::size(destinations); ++d) {
            TemporaryFolder folder;
            TemporaryFolder::write(folder / "from", "data");
            destinations[d](folder / "photo.jpg");
            const auto before = folder.snapshot();
            try {
                PartialFile::moveWithoutReplacing(folder / "from", folder / "photo.jpg", skipping);
                ADD_FAILURE() << "moved, skipping " << skipping.size() << ", destination " << d;
            } catch (const std::system_error &error) {
                EXPECT_EQ(error.code(), std::errc::file_exists) << skipping.size() << " " << d;
            }
            // A refused move must keep the source as well as the destination, and leave no extra
            // file behind.
            EXPECT_EQ(folder.snapshot(), before) << skipping.size() << " " << d;
        }
    }
}

TEST(PartialFileMove, AMissingDestinationFolderFailsAndKeepsTheSource) {
    TemporaryFolder folder;
    TemporaryFolder::write(folder / "from", "data");
    try {
        PartialFile::moveWithoutReplacing(folder / "from", folder / "missing" / "photo.jpg");
        ADD_FAILURE() << "moved";
    } catch (const std::system_error &error) {
        // The missing folder must be reported as such, and not as a taken destination or an
        // unsupported move, which other tests here expect for other causes.
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
    EXPECT_EQ(TemporaryFolder::read(folder / "from"), "data");
}
