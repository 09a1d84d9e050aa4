#include "TransferFixture.h"

#include "MTPKit/PartialFile.h"

#include <QSignalSpy>

#include <fstream>
#include <functional>
#include <iterator>

using namespace corvane;
using namespace corvane::test;
using mtpkit::PartialFile;

namespace {

class PartialDiscardTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        attach(phoneA, "Phone A");
        manager->pause({phoneA});
        std::filesystem::create_directories(folder);
    }

    static void write(const std::filesystem::path &path, const std::string &bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string read(const std::filesystem::path &path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // A queued download holding the partial file `name` in the folder, pinned as it is now.
    Item withPartial(const std::filesystem::path &partial, bool pinned = true) {
        Item item = add(phoneA, "a.jpg");
        auto record =
            std::make_shared<mtpkit::PartialRecord>(pinned ? PartialFile::identity(partial) : std::nullopt);
        item->setPartialDownload(PartialDownload{partial, folder / "a.jpg", 10, std::nullopt, record});
        return item;
    }

    const std::filesystem::path folder = xdg.home() / "Downloads";
    const std::filesystem::path partial = folder / ".a.jpg.corvane-part";
};

} // namespace

TEST_F(PartialDiscardTest, ACancelledDownloadsPartialFileGoesOnlyWhileItIsTheRecordedFile) {
    struct Case {
        const char *name;
        std::function<void(const std::filesystem::path &partial)> meanwhile;
        bool pinned;
        bool keepsPartial;
        QStringList log;
        std::optional<std::string> fileLeft; // what the name holds afterwards
    };
    const std::vector<Case> cases = {
        {"still the recorded file", [](auto &) {}, true, false, {}, std::nullopt},
        {"gone", [](auto &partial) { std::filesystem::remove(partial); }, true, false, {}, std::nullopt},
        {"another file under the name",
         [](const std::filesystem::path &partial) {
             // Made while the partial file still exists, so it is surely another inode.
             write(partial.string() + ".new", "someone else's");
             std::filesystem::rename(partial.string() + ".new", partial);
         },
         true,
         false,
         {"A partial file had been replaced by another file: left alone"},
         "someone else's"},
        {"no identity recorded", [](auto &) {}, false, false, {}, "partial"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        EventLog::Scope freshLog;
        write(partial, "partial");
        Item item = withPartial(partial, test.pinned);
        test.meanwhile(partial);

        manager->cancel(item);
        EXPECT_EQ(item->partialDownload().has_value(), test.keepsPartial);
        EXPECT_EQ(logLines(), test.log);
        EXPECT_EQ(item->partialToken.has_value(), !test.log.isEmpty());
        EXPECT_EQ(std::filesystem::exists(partial), test.fileLeft.has_value());
        if (test.fileLeft)
            EXPECT_EQ(read(partial), *test.fileLeft);
        std::filesystem::remove(partial);
    }
}

TEST_F(PartialDiscardTest, APartialFileThatCannotBeRemovedStaysRecorded) {
    std::filesystem::create_directory_symlink("loop", folder / "loop");
    Item item = add(phoneA, "a.jpg");
    auto record = std::make_shared<mtpkit::PartialRecord>(mtpkit::PartialIdentity{1, 2, 3});
    item->setPartialDownload(
        PartialDownload{folder / "loop" / "part", folder / "a.jpg", 10, std::nullopt, record});
    manager->cancel(item);
    EXPECT_EQ(stateName(item->state()), "cancelled");
    EXPECT_TRUE(item->partialDownload());
}

TEST_F(PartialDiscardTest, AnItemWithoutAPartialDownloadChangesNothing) {
    Item item = add(phoneA, "a.jpg");
    QSignalSpy changed(item.get(), &TransferItem::partialDownloadChanged);
    manager->cancel(item);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(PartialDiscardTest, AtQuitEveryListedItemsPartialFileGoesWhateverItsState) {
    const std::filesystem::path second = folder / ".b.jpg.corvane-part";
    write(partial, "1");
    write(second, "2");
    Item queued = withPartial(partial);
    Item failed = withPartial(second);
    failed->setState(State::failed("Disk full"));
    Item plain = add(phoneA, "plain");

    manager->discardPartials();
    EXPECT_FALSE(std::filesystem::exists(partial));
    EXPECT_FALSE(std::filesystem::exists(second));
    EXPECT_FALSE(queued->partialDownload());
    EXPECT_FALSE(failed->partialDownload());
}

TEST_F(PartialDiscardTest, APausedDownloadKeepsItsPartialFileOnlyWhenTransfersResume) {
    for (bool resuming : {true, false}) {
        SCOPED_TRACE(resuming);
        defaults->set("resumeTransfers", resuming);
        write(partial, "partial");
        attempt->holdAtGate();
        Item item = withPartial(partial);
        manager->resume({phoneA});
        ManualClock::settle();
        ASSERT_EQ(stateName(item->state()), "running");
        manager->pause({phoneA});
        ManualClock::settle();
        EXPECT_EQ(stateName(item->state()), "queued");
        EXPECT_EQ(std::filesystem::exists(partial), resuming);
        EXPECT_EQ(item->partialDownload().has_value(), resuming);
        manager->cancel(item);
        std::filesystem::remove(partial);
    }
}
