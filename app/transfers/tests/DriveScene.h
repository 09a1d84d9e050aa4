#pragma once

#include "TransferFixture.h"
#include "TransferManagerProbe.h"

#include "app/platform/Notice.h"
#include "testsupport/app/FakeDrive.h"
#include "testsupport/app/FakeSystemTree.h"
#include "testsupport/app/RecordingNoticePresenter.h"

#include <QSignalSpy>

#include "MTPKit/files/PartialFile.h"

#include <filesystem>
#include <fstream>
#include <memory>

namespace corvane::test {

// A computer with a USB disk mounted at media/user/Disk, a transfer manager that finds
// drives in the computer's tree, a phone whose queue is paused (its queued items stay
// queued until a test lets them run) and a recording notice presenter.
class DriveTest : public TransferTest {
protected:
    void SetUp() override {
        tree.mount(tree.addDisk("vda", FakeSystemTree::Link::internal, 254, 0), "/", "ext4");
        std::filesystem::create_directories(folder);
        attach(phoneA, "Phone A");
        freshManager();
        const std::optional<MacDrive> found = MacDrive::of(drive.point(), tree.roots());
        ASSERT_TRUE(found);
        disk = *found;
    }

    void TearDown() override {
        // A notice still open would keep its asker waiting past the test.
        notices->closeForQuit();
        ManualClock::settle();
        TransferTest::TearDown();
    }

    // A manager of its own, as after a start, with the phone's queue paused.
    void freshManager() {
        manager = std::make_unique<TransferManager>(nullptr, tree.roots());
        TransferTest::SetUp();
        manager->pause({phoneA});
    }

    // A queued download into the drive's folder.
    Item onDrive(const QString &name, std::uint64_t size = 1000, std::uint64_t device = phoneA) {
        Item item = download(device, name, size);
        item->setDestinationFolder(folder);
        manager->add(item);
        return item;
    }

    // Gives the item a partial file of `size` bytes beside its target (sparse: only its
    // length matters), pinned as it is now; returns its path.
    std::filesystem::path withPartial(const Item &item, std::uint64_t size) {
        const std::filesystem::path partial = folder / ("." + item->name.toStdString() + ".corvane-part");
        { std::ofstream created(partial); }
        std::filesystem::resize_file(partial, size);
        auto record = std::make_shared<mtpkit::PartialRecord>(mtpkit::PartialFile::identity(partial));
        item->setPartialDownload(PartialDownload{partial, folder / item->name.toStdString(),
                                                 item->totalBytes(), std::nullopt, record});
        return partial;
    }

    // The drive goes, or comes back where it was, and the manager is told.
    void yank() {
        drive.unmount();
        manager->driveUnmounted();
    }
    void plugBack() {
        drive.plugIn();
        manager->driveMounted();
    }

    // The moment this many seconds ago.
    mtpkit::Date ago(double seconds) const {
        return clock->now() - std::chrono::duration_cast<mtpkit::Date::duration>(mtpkit::Seconds(seconds));
    }

    void failedAgo(const Item &item, double seconds) {
        item->setState(State::failed("Input/output error"));
        item->setFinishedAt(ago(seconds));
    }

    static std::optional<QString> waitsFor(const Item &item) {
        return item->waitingFor() ? std::optional(item->waitingFor()->name) : std::nullopt;
    }

    QStringList noticeTitles() const {
        QStringList titles;
        for (const RecordingNoticePresenter::Record &record : notices->notices())
            titles.append(record.title);
        return titles;
    }

    const QString lostTitle = "“Disk” was disconnected";

    FakeSystemTree tree;
    FakeDrive drive{tree, "sdb1", 8, 17, tree / "media/user/Disk"};
    const std::filesystem::path folder = drive.point() / "DCIM";
    MacDrive disk;
    std::shared_ptr<RecordingNoticePresenter> notices = std::make_shared<RecordingNoticePresenter>();
    Notice::PresenterScope installedNotices{notices};
};

} // namespace corvane::test
