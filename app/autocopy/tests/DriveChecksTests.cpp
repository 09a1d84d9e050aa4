/*
 * Tests how DriveChecks judges a copy plan by the drive its folder lies on: whether the copy can
 * start, which files must be left out, whether the drive's write speed is worth measuring, and
 * what the user is told when that drive is slow. Most tests build a plan with planOf, point it at
 * a folder in a made-up computer and compare the answers with a table, with FixedDriveFacts
 * supplying the facts. The speed and wording tests call static functions and need no computer. The
 * last test mounts a real disk image and goes through DriveFacts, because it depends on a file
 * system leaving and coming back.
 */
#include "app/autocopy/DriveChecks.h"

#include "FixedDriveFacts.h"

#include "app/platform/Defaults.h"
#include "app/platform/Format.h"
#include "app/platform/RememberedFolders.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/PrivateMountNamespace.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/RealDrive.h"
#include "testsupport/app/TemporaryXdg.h"

#include <gtest/gtest.h>

#include <vector>

using namespace corvane;
using namespace corvane::test;

namespace {

// Names each copy after its index, "0", "1" and so on, since the size is read before the copy is
// added. An empty size list gives a plan with nothing to copy.
CopyPlan planOf(const std::filesystem::path &folder, const std::vector<std::uint64_t> &sizes) {
    CopyPlan plan;
    plan.macFolder = folder;
    for (const std::uint64_t size : sizes)
        plan.copies.push_back({QString::number(plan.copies.size()), size, {}});
    return plan;
}

} // namespace

TEST(DriveChecks, SaysWhyAPlanCannotStartOnItsDriveAndLeavesOutWhatFATCannotHold) {
    // The cases are built from the checks' own limits, so the boundaries move with them. The "4
    // GB" in the expected messages is literal text and does not.
    constexpr std::uint64_t fat = DriveChecks::fatLimit;
    constexpr std::uint64_t margin = DriveChecks::freeMargin;
    // Ample room, so that free space does not decide the cases that use it.
    constexpr std::uint64_t terabyte = 1'000'000'000'000;
    const QString readOnly =
        "“Locked” can't be written to on this computer. A drive formatted for Windows needs a "
        "driver to be written to.";
    struct Case {
        const char *what;
        const char *folder; // in the computer
        std::vector<std::uint64_t> sizes;
        // No value means the free space could not be told, which must not stop a copy; 0 means a
        // full drive.
        std::optional<std::uint64_t> free;
        // No value means the plan may start.
        std::optional<QString> problem;
        // Copies still in the plan after problem() has run, since it takes out the files FAT32
        // can't hold.
        std::size_t kept;
        // The note problem() leaves in the plan about files left out. It is separate from the
        // problem: with sizes {fat, 10} the copy may start, one file remains and the error tells
        // of the other.
        std::optional<QString> error;
    };
    // Several cases have 0 bytes free on purpose: a missing drive must be reported as not
    // connected, not as full, and the computer's own disk is not held to its free space. For
    // {1000, 500} the copy needs 1500 bytes plus the margin: exactly that much passes, one byte
    // less fails, and the message names 1500 without the margin.
    const Case cases[] = {
        {"nothing to copy to a drive that is away",
         "media/user/Gone/Photos",
         {},
         0,
         std::nullopt,
         0,
         std::nullopt},
        {"a drive that is away",
         "media/user/Gone/Photos",
         {1},
         0,
         "“Gone” isn't connected.",
         1,
         std::nullopt},
        {"the empty folder of a drive pulled out",
         "media/user/Left/Photos",
         {1},
         0,
         "“Left” isn't connected.",
         1,
         std::nullopt},
        {"the empty folder of an fstab drive that is not mounted",
         "mnt/backup/Photos",
         {1},
         0,
         "“backup” isn't connected.",
         1,
         std::nullopt},
        {"this computer's own disk, however full", "home/ann/Photos", {1}, 0, std::nullopt, 1, std::nullopt},
        {"a read-only drive", "media/user/Locked/Photos", {1}, terabyte, readOnly, 1, std::nullopt},
        {"FAT32 and a file one byte under 4 GiB",
         "media/user/Disk/Photos",
         {fat - 1},
         terabyte,
         std::nullopt,
         1,
         std::nullopt},
        {"FAT32 and a file of 4 GiB",
         "media/user/Disk/Photos",
         {fat, 10},
         terabyte,
         std::nullopt,
         1,
         "1 file of 4 GB or more left out: “Disk” (FAT32) can't hold them."},
        {"FAT32 and only files too large",
         "media/user/Disk/Photos",
         {fat, fat + 1},
         terabyte,
         std::nullopt,
         0,
         "2 files of 4 GB or more left out: “Disk” (FAT32) can't hold them."},
        {"exFAT and a file of 4 GiB",
         "media/user/Stick/Photos",
         {fat},
         terabyte,
         std::nullopt,
         1,
         std::nullopt},
        {"room for the copy and the margin",
         "media/user/Stick/Photos",
         {1000, 500},
         1500 + margin,
         std::nullopt,
         2,
         std::nullopt},
        {"one byte short",
         "media/user/Stick/Photos",
         {1000, 500},
         1499 + margin,
         "“Stick” has " + Format::bytes(1499 + margin) + " free, but this copy needs " + Format::bytes(1500) +
             ".",
         2,
         std::nullopt},
        {"free space unknown",
         "media/user/Stick/Photos",
         {1000},
         std::nullopt,
         std::nullopt,
         1,
         std::nullopt},
    };
    DriveComputer computer;
    auto facts = std::make_shared<FixedDriveFacts>(computer.tree.roots());
    const DriveChecks checks(facts);
    for (const Case &test : cases) {
        // The checks share this object, so the new value reaches them without building them again.
        facts->free = test.free;
        // A fresh plan for each case, because problem() changes the one it is given.
        CopyPlan plan = planOf(computer.tree / test.folder, test.sizes);
        EXPECT_EQ(checks.problem(plan), test.problem) << test.what;
        EXPECT_EQ(plan.copies.size(), test.kept) << test.what;
        EXPECT_EQ(plan.error, test.error) << test.what;
    }
}

// A planning that failed found nothing to copy. Where its folder's drive is away, that is
// why it cannot start, and it is told in the drive's words; nothing else is asked of it.
TEST(DriveChecks, AFailedPlanCannotStartWhereItsDriveIsAway) {
    const QString failure = "The folder isn't there.";
    // An empty plan for "Gone" without an error has no problem, as the first case of the test
    // above shows; here the error makes the difference.
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"media/user/Gone/Photos", "“Gone” isn't connected."},
        {"media/user/Left/Photos", "“Left” isn't connected."},
        {"mnt/backup/Photos", "“backup” isn't connected."},
        {"home/ann/Photos", std::nullopt},
        {"media/user/Locked/Photos", std::nullopt}, // read-only, and no room left
    };
    DriveComputer computer;
    auto facts = std::make_shared<FixedDriveFacts>(computer.tree.roots());
    facts->free = 0;
    const DriveChecks checks(facts);
    for (const auto &[folder, problem] : cases) {
        CopyPlan plan = planOf(computer.tree / folder, {});
        plan.error = failure;
        EXPECT_EQ(checks.problem(plan), problem) << folder;
        // The planning's own failure must stay in the plan, even when the missing drive is
        // reported as the problem.
        EXPECT_EQ(plan.error, failure) << folder;
    }
}

// The sizes are added up: 600,000,000 and 400,000,000 bytes reach the threshold of 1,000,000,000
// together, though neither does alone.
TEST(DriveChecks, OnlyALargeCopyToAnExternalDriveThatIsThereAndWritableIsMeasured) {
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"media/user/Disk/Photos", "Disk"},       {"media/user/Gone/Photos", std::nullopt},
        {"media/user/Left/Photos", std::nullopt}, {"media/user/Locked/Photos", std::nullopt},
        {"home/ann/Photos", std::nullopt},
    };
    DriveComputer computer;
    const DriveChecks checks(std::make_shared<FixedDriveFacts>(computer.tree.roots()));
    for (const auto &[folder, measured] : cases) {
        const std::optional<MacDrive> drive =
            checks.driveToMeasure(planOf(computer.tree / folder, {600'000'000, 400'000'000}));
        EXPECT_EQ(drive ? std::optional(drive->name) : std::nullopt, measured) << folder;
    }
    // One byte under the threshold, on a drive that is measured for larger copies.
    EXPECT_FALSE(checks.driveToMeasure(planOf(computer.tree / "media/user/Disk", {999'999'999})));
    // Large enough to be measured, so only the missing folder can be the reason for no drive.
    EXPECT_FALSE(checks.driveToMeasure(CopyPlan{.copies = {{"a", 2'000'000'000, {}}}})) << "no Mac folder";
}

TEST(DriveChecks, ThePhoneSpeedFollowsItsLink) {
    // Both limits belong to the slower step: 480,000,000 bits per second still gives 38 and one
    // bit more gives 100; 5,000,000,000 still gives 100 and one more gives 150. A link of unknown
    // speed counts as the slowest.
    const std::pair<std::optional<std::int64_t>, double> cases[] = {
        {std::nullopt, 38.0},   {480'000'000, 38.0},    {480'000'001, 100.0},
        {5'000'000'000, 100.0}, {5'000'000'001, 150.0}, {20'000'000'000, 150.0},
    };
    for (const auto &[bits, speed] : cases)
        EXPECT_EQ(DriveChecks::phoneSpeed(mtpkit::USBConnection("x", bits)), speed) << bits.value_or(-1);
    EXPECT_EQ(DriveChecks::phoneSpeed(std::nullopt), 38.0) << "no connection found";
}

TEST(DriveChecks, TheSlowDriveQuestionSaysHowLongAndWhy) {
    const QString usb2 =
        " It's connected over USB 2: a USB 3 port, or a USB 3 cable, adapter or hub, would make it faster.";
    const QString drive = " The drive itself is the limit: a faster drive would copy more quickly.";
    struct Case {
        std::uint64_t bytes;
        double speed;
        std::optional<mtpkit::USBConnection> link;
        QString duration;
        QString reason;
    };
    // Durations are bytes over speed in MB/s, rounded to the nearest minute but never under one:
    // 1,800,000,000 at 20 is 90 seconds, so 2 minutes; 1,500,000,000 at 20 is 75 seconds, so a
    // minute; 1,000,000,000 at 40 is only 25 seconds, still a minute. The USB advice appears when
    // a link was found that is slower than 5,000,000,000 bits per second or of unknown speed; with
    // no link found, the drive is named as the limit.
    const Case cases[] = {
        {3'000'000'000, 25.0, std::nullopt, "2 minutes", drive},
        {1'800'000'000, 20.0, mtpkit::USBConnection("super", 5'000'000'000), "2 minutes", drive},
        {1'500'000'000, 20.0, mtpkit::USBConnection("high", 480'000'000), "a minute", usb2},
        {1'000'000'000, 40.0, mtpkit::USBConnection("super", 4'999'999'999), "a minute", usb2},
        {30'000'000'000, 10.0, mtpkit::USBConnection("unknown", std::nullopt), "50 minutes", usb2},
    };
    const MacDrive slowDrive{"id", "Backup", "/media/user/Backup"};
    for (const Case &test : cases) {
        const DriveChecks::SlowDrive slow{slowDrive, test.speed, test.bytes};
        EXPECT_EQ(
            DriveChecks::slowMessage(slow, 100.0, test.link),
            QString::asprintf("It writes at about %.0f MB/s, while the phone can send about 100 MB/s, so "
                              "copying ",
                              test.speed) +
                Format::bytes(test.bytes) + " will take about " + test.duration + "." + test.reason)
            << test.bytes;
    }
    EXPECT_EQ(DriveChecks::slowTitle({slowDrive, 20, 1}), "“Backup” is slower than the phone");
}

// A backup folder on a disk image mounted by hand at mnt/backup, in no table and outside
// the drive folders: only the file system it was chosen on tells that the empty folder left
// when the image goes is not the backup drive.
TEST(DriveChecksLive, AFolderChosenOnAFileSystemMountedAnywhereIsNotConnectedOnceItLeaves) {
    RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    TemporaryXdg xdg;
    InstalledManualClock clock;
    Defaults::Scope installedDefaults{
        std::make_shared<Defaults>(Defaults::standardFile(), [](const QString &) {})};
    QTemporaryDir base;
    // Declared after the temporary directory that holds its mount point, so it is destroyed first.
    RealDrive drive(RealDrive::Kind::ext4Image,
                    std::filesystem::path(base.path().toStdString()) / "mnt/backup",
                    FakeSystemTree::Link::internal);
    if (drive.refused())
        GTEST_SKIP() << *drive.refused();
    VolumeRoots roots = drive.roots();
    // With no parent folders for removable drives, the path alone can't mark the folder as being
    // on a drive.
    roots.removableParents = {};
    const std::filesystem::path photos = drive.point() / "Photos";
    // Must happen while the image is mounted, so that its file system is the one remembered for
    // the folder.
    RememberedFolders::chosen(photos, roots);
    const DriveChecks checks(std::make_shared<DriveFacts>(roots));
    CopyPlan plan = planOf(photos, {1});
    EXPECT_EQ(checks.problem(plan), std::nullopt);

    drive.detach();
    EXPECT_EQ(checks.problem(plan), "“backup” isn't connected.");
    EXPECT_TRUE(std::filesystem::is_empty(drive.point())) << "nothing made on the computer's disk";

    // Mounted again under another device number, it is the same file system.
    ASSERT_TRUE(drive.mountAgainOnAnotherDevice(drive.point()));
    EXPECT_EQ(checks.problem(plan), std::nullopt);
    drive.detach();
    // Chosen anew while the disk is away, the folder in its empty place is still the disk's.
    RememberedFolders::chosen(photos, roots);
    // Choosing the folder again must not replace the remembered file system with the computer's
    // own disk, or the copy would be allowed to start there.
    EXPECT_EQ(checks.problem(plan), "“backup” isn't connected.");
}
