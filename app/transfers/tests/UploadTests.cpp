/*
 * Uploads files to a simulated phone and checks both the item's state and what the phone holds
 * afterwards. The first tests replace a file: the new copy arrives under a hidden name, and the
 * old file goes once that copy is whole. The later ones cover files that change size under way and
 * names that are refused, numbered or shortened. Faults and command hooks are set on the phone
 * before the upload starts, because the helpers settle before they return.
 */
#include "CopyFixture.h"

#include "MTPKit/runtime/MTPError.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <set>

using namespace corvane;
using namespace corvane::test;
using ::testing::ElementsAre;

namespace {

constexpr std::uint16_t sendObjectInfo = 0x100C;
// Uploads rename objects with this operation, so answering it with an error makes a phone that
// can't rename.
constexpr std::uint16_t setObjectPropValue = 0x9804;
constexpr std::uint16_t generalError = 0x2002;

// made() builds the item itself, so a test can pick a name that differs from the file's and an
// object to replace. upload() goes through enqueueUploads, which numbers names already taken and
// fits long ones.
class UploadTest : public CopyTest {
protected:
    // An upload of `file` as `name` into the phone folder `parent`, made as a tool makes it;
    // replacing the phone object `replaced` when given.
    Item made(const fs::path &file, const QString &name, std::optional<std::uint32_t> replaced,
              std::uint32_t parent = mtpkit::MTPRootHandle) {
        auto item = std::make_shared<TransferItem>(TransferItem::Direction::upload, deviceID(), name,
                                                   fs::file_size(file));
        item->setSource(file);
        item->setStorageID(storage);
        item->setParentHandle(parent);
        item->setReplaces(replaced);
        item->setPhonePath(storageName() + "/" + item->name);
        manager->add(item);
        ManualClock::settle();
        return item;
    }
    // An upload of `file` that replaces the phone object `replaced` of the same name.
    Item replacing(const fs::path &file, std::uint32_t replaced) {
        return made(file, Convert::fromPath(file.filename()), replaced);
    }
    Item upload(const fs::path &file, const std::set<QString> &listed = {}) {
        manager->enqueueUploads({file}, device(), storage, mtpkit::MTPRootHandle, storageName(), listed);
        ManualClock::settle();
        return manager->items().back();
    }
    int sentObjectInfos() const {
        return static_cast<int>(
            std::ranges::count(phone->commands(), sendObjectInfo, &mtpkit::sim::ReceivedCommand::operation));
    }
};

TEST_F(UploadTest, AReplacingUploadSwapsTheFileOnlyOnceTheNewCopyIsWhole) {
    const std::uint32_t old = addFile("report.pdf", "old");
    write(here / "report.pdf", "new version");
    const Item item = replacing(here / "report.pdf", old);
    EXPECT_EQ(stateName(item->state()), "completed");
    EXPECT_EQ(phoneText("report.pdf"), "new version");
    EXPECT_THAT(phoneNames(), ElementsAre("report.pdf"));
    // The old object is gone, so the item must no longer point at it.
    EXPECT_FALSE(item->replaces());
}

// The file a replacing upload found was renamed by the person to keep it, or deleted,
// before the new copy was whole: the renamed file stays, and the upload takes the name
// from whatever holds it now.
TEST_F(UploadTest, AReplacedFileRenamedOrDeletedMeanwhileIsNotTheOneDeleted) {
    struct Case {
        const char *what;
        bool renamed;
        bool deleted;
        bool nameTakenAgain;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"renamed", true, false, false, {"report-old.pdf", "report.pdf"}},
        {"deleted", false, true, false, {"report.pdf"}},
        {"renamed, and another file took the name", true, false, true, {"report-old.pdf", "report.pdf"}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        // The cases use the same file names, so each works in a folder of its own. In the last one
        // "theirs" is replaced although its handle was never given: the upload protects the
        // renamed object, not whatever holds the name.
        const std::uint32_t folder = phone->addFolder(storage, mtpkit::MTPRootHandle, test.what);
        const std::uint32_t old = addFile("report.pdf", "old", folder);
        if (test.renamed)
            renamedBeforeAsked({{old, "report-old.pdf"}});
        if (test.deleted)
            phone->remove(old);
        if (test.nameTakenAgain)
            addFile("report.pdf", "theirs", folder);
        write(here / "report.pdf", "new version");
        const Item item = made(here / "report.pdf", "report.pdf", old, folder);
        EXPECT_EQ(stateName(item->state()), "completed");
        EXPECT_EQ(phoneNames(folder), test.names);
        const std::string path = std::string(test.what) + "/";
        EXPECT_EQ(phoneText(path + "report.pdf"), "new version");
        if (test.renamed)
            EXPECT_EQ(phoneText(path + "report-old.pdf"), "old");
    }
}

TEST_F(UploadTest, AnUploadKnowsTheObjectItMadeAsThePhoneDescribesIt) {
    const std::uint32_t old = addFile("report.pdf", "old");
    write(here / "report.pdf", "new version");
    write(here / "photo.jpg", "pixels");
    // Both uploads have run before the loop body starts. The replacing one matters most: it was
    // sent under a hidden name, and sent must carry the name it ended with.
    for (const Item &item : {upload(here / "photo.jpg"), replacing(here / "report.pdf", old)}) {
        ASSERT_EQ(stateName(item->state()), "completed");
        ASSERT_TRUE(item->sent) << item->name.toStdString();
        const std::shared_ptr<mtpkit::MTPDevice> mtp = device().mtp();
        const mtpkit::MTPObject described =
            mtp->queue().runSync([&] { return mtp->objectInfo(item->sent->handle); });
        EXPECT_EQ(item->sent->name, described.name);
        EXPECT_EQ(item->sent->size, described.size);
        EXPECT_EQ(item->sent->format, described.format);
        EXPECT_EQ(item->sent->storageID, described.storageID);
    }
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
    // The old file is still on the phone, so the item goes on pointing at it.
    EXPECT_EQ(item->replaces(), old);
}

TEST_F(UploadTest, AFailedFinalRenameLeavesTheSecondTemporaryAndARetryIsAPlainUpload) {
    const std::uint32_t old = addFile("report.pdf", "old");
    write(here / "report.pdf", "new version");
    // Lets the first rename through and fails the second. The first moves the whole copy to a
    // second hidden name and proves that the phone can rename; then the old file is deleted, and
    // the second rename should give the final name. Failing there leaves the new content under the
    // hidden name and nothing to replace, so the retry finds the name free.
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
    // Holds the item in the queue while the file changes: it was 5 bytes long when enqueued and is
    // 23 when the run starts.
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
    // The file shrinks when the phone receives the object's description, which has already
    // announced 100,000 bytes. The source then ends 10 bytes short, and the object begun on the
    // phone has to be removed.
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

TEST_F(UploadTest, ANameThePhoneWouldRefuseFailsInWordsWithoutAskingIt) {
    write(here / "photo.jpg", "p");
    // These go through made(), as enqueueUploads would take the name from the file and shorten a
    // long one. The phone takes 254 characters, so 256 are 2 too many.
    const std::pair<QString, QString> cases[] = {
        {"x/y.jpg", "failed: “x/y.jpg” can't be uploaded: a name can't contain “/”"},
        {"..", "failed: “..” can't be uploaded: “..” can't be a name"},
        {QString(256, QLatin1Char('a')),
         "failed: “" + QString(256, QLatin1Char('a')) +
             "” can't be uploaded: the name is 2 characters too long for the phone"},
    };
    for (const auto &[name, outcome] : cases) {
        const Item item = made(here / "photo.jpg", name, std::nullopt);
        EXPECT_EQ(stateName(item->state()), outcome);
    }
    EXPECT_EQ(sentObjectInfos(), 0);
    EXPECT_TRUE(phoneNames().empty());
}

TEST_F(UploadTest, ANameThePhoneHoldsInAnotherLetterCaseIsNumbered) {
    addFile("IMG_0016.jpg", "old");
    write(here / "img_0016.jpg", "new");
    // The listed names tell the manager what the folder holds. They are compared without regard to
    // case, so the new file takes (1) and the old one stays.
    const Item item = upload(here / "img_0016.jpg", {"IMG_0016.jpg"});
    EXPECT_EQ(stateName(item->state()), "completed");
    EXPECT_EQ(item->name, "img_0016 (1).jpg");
    EXPECT_EQ(phoneText("IMG_0016.jpg"), "old");
    EXPECT_EQ(phoneText("img_0016 (1).jpg"), "new");
}

// The phone's file system counts bytes: 120 two-byte letters fit a name, but not with the
// hidden name's dot and suffix around them.
TEST_F(UploadTest, AReplacingUploadOfAWideLetterNameFitsItsHiddenNamesInBytes) {
    // The name takes 120 * 2 + 4 = 244 bytes. A hidden name such as .NAME.2.corvane-part adds 16,
    // and 260 is more than the 255 bytes that file systems such as ext4 allow, so the hidden names
    // have to be shortened while the final one stays whole.
    const std::string name = QString(120, QChar(0x00E9)).toStdString() + ".jpg";
    const std::uint32_t old = addFile(name, "old");
    write(here / name, "new version");
    const Item item = replacing(here / name, old);
    EXPECT_EQ(stateName(item->state()), "completed");
    EXPECT_EQ(phoneText(name), "new version");
    EXPECT_THAT(phoneNames(), ElementsAre(name));
}

// A name sent longer than the phone keeps would reach it cut, its extension lost: it is
// fitted first, and the item names what the phone holds.
TEST_F(UploadTest, ANameLongerThanThePhoneKeepsIsFittedWithItsExtensionBeforeItIsSent) {
    // 250 + 4 = 254 characters is the longest name that is kept as it is; the next one, with 255,
    // has to lose a letter before its extension.
    const QString longest = QString(250, QLatin1Char('K')) + ".jpg";
    const QString tooLong = QString(251, QLatin1Char('L')) + ".jpg";
    for (const QString &name : {longest, tooLong}) {
        SCOPED_TRACE(name.size());
        const fs::path file = here / Convert::toPath(name);
        // The file holds its own full name, so the phone's text shows which of the two was sent.
        write(file, name.toStdString());
        const Item item = upload(file);
        EXPECT_EQ(stateName(item->state()), "completed");
        EXPECT_EQ(item->name.size(), 254);
        EXPECT_TRUE(item->name.endsWith(".jpg"));
        EXPECT_TRUE(name.startsWith(item->name.first(80)));
        EXPECT_EQ(item->phonePath(), storageName() + "/" + item->name);
        EXPECT_EQ(phoneText(item->name.toStdString()), name.toStdString()) << "the phone holds that name";
    }
    EXPECT_EQ(manager->items().front()->name, longest) << "a name the phone keeps is sent as it is";
}

// With no bytes to send, the upload must still create the object and end as completed.
TEST_F(UploadTest, AnEmptyFileIsCreatedEmpty) {
    write(here / "empty.txt", "");
    const Item item = upload(here / "empty.txt");
    EXPECT_EQ(stateName(item->state()), "completed");
    EXPECT_EQ(phoneText("empty.txt"), "");
}

} // namespace
