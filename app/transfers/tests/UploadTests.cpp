#include "CopyFixture.h"

#include "MTPKit/runtime/MTPError.h"

#include <gmock/gmock.h>

using namespace corvane;
using namespace corvane::test;
using ::testing::ElementsAre;

namespace {

constexpr std::uint16_t sendObjectInfo = 0x100C;
constexpr std::uint16_t setObjectPropValue = 0x9804;
constexpr std::uint16_t generalError = 0x2002;

class UploadTest : public CopyTest {
protected:
    // An upload of `file` that replaces the phone object `replaced` of the same name.
    Item replacing(const fs::path &file, std::uint32_t replaced) {
        auto item = std::make_shared<TransferItem>(TransferItem::Direction::upload, deviceID(),
                                                   Convert::fromPath(file.filename()), fs::file_size(file));
        item->setSource(file);
        item->setStorageID(storage);
        item->setParentHandle(mtpkit::MTPRootHandle);
        item->setReplaces(replaced);
        item->setPhonePath(storageName() + "/" + item->name);
        manager->add(item);
        ManualClock::settle();
        return item;
    }
    Item upload(const fs::path &file) {
        manager->enqueueUploads({file}, device(), storage, mtpkit::MTPRootHandle, storageName(), {});
        ManualClock::settle();
        return manager->items().back();
    }
};

TEST_F(UploadTest, AReplacingUploadSwapsTheFileOnlyOnceTheNewCopyIsWhole) {
    const std::uint32_t old = addFile("report.pdf", "old");
    write(here / "report.pdf", "new version");
    const Item item = replacing(here / "report.pdf", old);
    EXPECT_EQ(stateName(item->state()), "completed");
    EXPECT_EQ(phoneText("report.pdf"), "new version");
    EXPECT_THAT(phoneNames(), ElementsAre("report.pdf"));
    EXPECT_FALSE(item->replaces());
}

TEST_F(UploadTest, APhoneThatRefusesRenamesKeepsTheOldFileAndNoTemporary) {
    const std::uint32_t old = addFile("report.pdf", "old");
    write(here / "report.pdf", "new version");
    phone->faults().answer(setObjectPropValue, generalError);
    const Item item = replacing(here / "report.pdf", old);
    EXPECT_EQ(stateName(item->state()),
              "failed: this phone can't rename files, so report.pdf was not replaced");
    EXPECT_EQ(phoneText("report.pdf"), "old");
    EXPECT_THAT(phoneNames(), ElementsAre("report.pdf"));
    EXPECT_EQ(item->replaces(), old);
}

TEST_F(UploadTest, AFailedFinalRenameLeavesTheSecondTemporaryAndARetryIsAPlainUpload) {
    const std::uint32_t old = addFile("report.pdf", "old");
    write(here / "report.pdf", "new version");
    phone->faults().answer(setObjectPropValue, generalError, 1, 1);
    const Item item = replacing(here / "report.pdf", old);
    EXPECT_EQ(item->state().kind, State::Kind::failed);
    EXPECT_THAT(phoneNames(), ElementsAre(".report.pdf.2.corvane-part"));
    EXPECT_FALSE(item->replaces());

    manager->retry(item);
    ManualClock::settle();
    EXPECT_EQ(stateName(item->state()), "completed");
    EXPECT_EQ(phoneText("report.pdf"), "new version");
}

TEST_F(UploadTest, TheSizeMeasuredWhenTheRunStartsIsSent) {
    write(here / "log.txt", "short");
    manager->pause({deviceID()});
    const Item item = upload(here / "log.txt");
    write(here / "log.txt", "grew a good deal longer");
    manager->resume({deviceID()});
    ManualClock::settle();
    EXPECT_EQ(stateName(item->state()), "completed");
    EXPECT_EQ(item->totalBytes(), 23u);
    EXPECT_EQ(phoneText("log.txt"), "grew a good deal longer");
}

TEST_F(UploadTest, AFileThatShrinksWhileItIsSentFailsAndLeavesNoHalfObject) {
    write(here / "shrinks.bin", std::string(100'000, 's'));
    phone->onCommand([&](const mtpkit::sim::ReceivedCommand &command) {
        if (command.operation == sendObjectInfo)
            fs::resize_file(here / "shrinks.bin", 99'990);
    });
    const Item item = upload(here / "shrinks.bin");
    // A broken exchange waits as long as any link failure for a disconnect to explain it.
    clock->advance(std::chrono::seconds(2));
    EXPECT_EQ(stateName(item->state()), "failed: Protocol error: Source ended before 100000 bytes were sent");
    EXPECT_TRUE(phoneNames().empty());
}

TEST_F(UploadTest, AnEmptyFileIsCreatedEmpty) {
    write(here / "empty.txt", "");
    const Item item = upload(here / "empty.txt");
    EXPECT_EQ(stateName(item->state()), "completed");
    EXPECT_EQ(phoneText("empty.txt"), "");
}

} // namespace
