/*
 * Tests that folder pairs survive a round trip through the "syncFolders" value of the defaults,
 * and that the result of a copy is kept with its pair. The storage tests put JSON into that value
 * or change pairs through the fixture's FolderSync, then call reopen(), since a new FolderSync is
 * what reads the value again. Later tests plan a pair against the simulated phone and pass the
 * plan on to the copy runs, with the fixture standing in as the application's model. Scheduled
 * work needs ManualClock::settle(), and for delayed saves an advance of the clock too, before its
 * effect can be checked.
 */
#include "app/autocopy/DriveChecks.h"
#include "app/foldersync/FolderSyncTexts.h"
#include "app/foldersync/tests/FolderSyncFixture.h"
#include "app/phones/ShownName.h"
#include "app/platform/Notice.h"
#include "testsupport/app/RecordingNoticePresenter.h"
#include "testsupport/phone/GeneratedContent.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Upper case without braces is the form in which add() stores an id.
const char *const pairID = "0B7E5C3A-1F0D-4A54-9A5E-3C6F3E1D2B4A";
const char *const otherID = "5D1C2B3A-0000-4000-8000-000000000001";

// A complete stored pair, from which the tests erase or replace single members. Its lastSynced is
// a fraction on purpose, to show that parts of a second are kept.
json storedPair(const char *id = pairID) {
    return {{"id", id},
            {"phonePath", "Internal shared storage/DCIM"},
            {"macPath", "/home/ann/Pictures"},
            {"direction", "toMac"},
            {"syncOnConnect", true},
            {"lastSynced", 0.5}};
}

// The folders come as a vector, so that even a single pair is stored as an array of one.
json phoneEntry(std::vector<json> folders) { return {{"name", "Ann’s phone"}, {"folders", folders}}; }

// Adds a restart and a look at the raw JSON to the shared fixture, so that a test can tell what
// FolderSync holds in memory from what it has saved.
class FolderSyncStoreTest : public FolderSyncFixture {
protected:
    // Reads the store again, as the next start of the application does.
    void reopen() { sync = std::make_unique<FolderSync>(); }
    // With no value set this is a null json: contains() is then false, while at() throws and fails
    // the test.
    json stored() const { return defaults->value("syncFolders").value_or(json()); }
};

// The second pair shows how lenient reading is: without lastSynced it reads as never copied, and a
// member that nobody knows does not stop it from being read.
TEST_F(FolderSyncStoreTest, ReadsTheStoredPairsOfEachPhone) {
    json withoutDate = storedPair(otherID);
    withoutDate.erase("lastSynced");
    withoutDate["unknown member"] = 3;
    defaults->set("syncFolders", json{{"PIXEL", phoneEntry({storedPair(), withoutDate})}});
    reopen();

    const std::vector<SyncFolder> folders = sync->folders("PIXEL");
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].id, QUuid::fromString(QString(pairID)));
    EXPECT_EQ(folders[0].phonePath, "Internal shared storage/DCIM");
    EXPECT_EQ(folders[0].macPath, "/home/ann/Pictures");
    EXPECT_EQ(folders[0].direction, SyncFolder::Direction::toMac);
    EXPECT_TRUE(folders[0].syncOnConnect);
    // The stored number counts seconds from 978307200 on the scale of mtpkit::Date, so 0.5 becomes
    // that instant plus 500 milliseconds.
    EXPECT_EQ(folders[0].lastSynced,
              mtpkit::Date(std::chrono::seconds(978307200)) + std::chrono::milliseconds(500));
    EXPECT_EQ(folders[1].lastSynced, std::nullopt);
    EXPECT_EQ(sync->phones().at("PIXEL").name, "Ann’s phone");
    // A phone without an entry gives an empty list, not an error.
    EXPECT_TRUE(sync->folders("OTHER").empty());
    EXPECT_FALSE(sync->isPlanning(folders[0]));
}

// Each case puts one damaged pair beside a good one under the same phone, and a second phone next
// to them. Reading must drop the damaged pair alone, and the save that follows must carry the good
// pair and the other phone along.
TEST_F(FolderSyncStoreTest, ABadPairIsLeftOutAloneAndEveryGoodPairSurvivesASave) {
    // Damaged pairs are built from otherID, so the id that survives tells which of the two was
    // dropped.
    auto without = [](const char *member) {
        json folder = storedPair(otherID);
        folder.erase(member);
        return folder;
    };
    auto with = [](const char *member, json value) {
        json folder = storedPair(otherID);
        folder[member] = std::move(value);
        return folder;
    };
    const struct {
        const char *what;
        json bad;
    } cases[] = {
        {"no syncOnConnect", without("syncOnConnect")},    {"no id", without("id")},
        {"no phone path", without("phonePath")},           {"no Mac path", without("macPath")},
        {"unknown direction", with("direction", "both")},  {"id not a UUID", with("id", "pair one")},
        {"date as text", with("lastSynced", "yesterday")}, {"not an object", "a pair"},
    };
    for (const auto &c : cases) {
        // The damaged pair stands first: a reader that gave up at it would lose the good one
        // behind it.
        defaults->set("syncFolders",
                      json{{"PIXEL", phoneEntry({c.bad, storedPair()})},
                           {"OLD", phoneEntry({storedPair("6D1C2B3A-0000-4000-8000-000000000002")})}});
        reopen();
        // Asserted rather than expected, because the next line takes element 0.
        ASSERT_EQ(sync->folders("PIXEL").size(), 1u) << c.what;
        EXPECT_EQ(sync->folders("PIXEL")[0].id, QUuid::fromString(QString(pairID))) << c.what;

        // The stored flag is true, so setting it to false is a real change and makes FolderSync
        // save. The second reopen() then reads what that save wrote.
        sync->setSyncOnConnect(false, QUuid::fromString(QString(pairID)), "PIXEL");
        reopen();
        EXPECT_EQ(sync->folders("PIXEL").size(), 1u) << c.what;
        EXPECT_FALSE(sync->folders("PIXEL")[0].syncOnConnect) << c.what;
        EXPECT_EQ(sync->folders("OLD").size(), 1u) << c.what;
    }
}

// An entry that lacks its name or its folders, or is no object at all, is not listed as a phone.
// It must still come through a save made for another phone exactly as it was.
TEST_F(FolderSyncStoreTest, AnUnreadablePhoneEntryIsKeptAsItIsStored) {
    const json badEntries{
        {"NOFOLDERS", {{"name", "x"}}}, {"TEXT", "a phone"}, {"NONAME", {{"folders", json::array()}}}};
    json value = badEntries;
    value["PIXEL"] = phoneEntry({storedPair()});
    defaults->set("syncFolders", value);
    reopen();
    // Of the four entries only PIXEL can be read.
    EXPECT_EQ(sync->phones().size(), 1u);

    // The pair goes to the connected phone and not to any entry above, so the save it causes must
    // leave all four of them alone.
    sync->add(pair(SyncFolder::Direction::toPhone), *phone);

    for (const auto &[key, entry] : badEntries.items())
        EXPECT_EQ(stored().at(key), entry) << key;
    // The whole entry is compared, lastSynced included: 0.5 has gone through a date and back
    // without loss.
    EXPECT_EQ(stored().at("PIXEL"), phoneEntry({storedPair()}));
}

// A value of the wrong type reads as no phones. Reading alone must not overwrite it, so the same
// text or empty array is still stored afterwards.
TEST_F(FolderSyncStoreTest, AStoreThatIsNotADictionaryReadsEmptyAndIsLeftAlone) {
    for (const json &value : {json("not a store"), json::array()}) {
        defaults->set("syncFolders", value);
        reopen();
        EXPECT_TRUE(sync->phones().empty());
        EXPECT_EQ(stored(), value);
    }
    // With the value gone altogether the result is the same empty list.
    defaults->remove("syncFolders");
    reopen();
    EXPECT_TRUE(sync->phones().empty());
}

// add() does not look for an equal pair: the same folder added twice gives two entries with one
// id, and both are stored and read back.
TEST_F(FolderSyncStoreTest, AnAddedPairIsStoredUnderThePhoneAndReadBack) {
    phone->setNickname("Ann’s Pixel");
    SyncFolder folder = pair(SyncFolder::Direction::toPhone);
    sync->add(folder, *phone);
    sync->add(folder, *phone);

    const json entry = stored().at(phone->historyKey().toStdString());
    EXPECT_EQ(entry.at("name"), "Ann’s Pixel");
    ASSERT_EQ(entry.at("folders").size(), 2u) << "an equal pair is stored twice";
    const json &first = entry.at("folders")[0];
    // QUuid prints its digits in lower case, so the expected text has to be raised to match the
    // stored form.
    EXPECT_EQ(first.at("id"), folder.id.toString(QUuid::WithoutBraces).toUpper().toStdString());
    EXPECT_EQ(first.at("direction"), "toPhone");
    // A pair that was never copied has no such member at all, rather than a null or zero date.
    EXPECT_FALSE(first.contains("lastSynced"));

    reopen();
    EXPECT_EQ(sync->folders(phone->historyKey()), (std::vector<SyncFolder>{folder, folder}));
}

// phoneConnected() takes a new name into memory only. The store learns it with the next save,
// which has to come from a real change to a pair.
TEST_F(FolderSyncStoreTest, ANewNameIsStoredWithTheNextChangeOnly) {
    const SyncFolder folder = pair(SyncFolder::Direction::toMac);
    sync->add(folder, *phone);
    const std::string key = phone->historyKey().toStdString();
    const json before = stored().at(key).at("name");
    phone->setNickname("Renamed");
    sync->phoneConnected(*phone);
    EXPECT_EQ(sync->phones().at(phone->historyKey()).name, "Renamed");
    EXPECT_EQ(stored().at(key).at("name"), before);

    // A fresh id matches no pair, so this call changes nothing and must not save the pending name
    // as a side effect. The pair's own id below does save, and the name goes with it.
    sync->setSyncOnConnect(true, QUuid::createUuid(), phone->historyKey());
    EXPECT_EQ(stored().at(key).at("name"), before) << "no such pair: nothing saved";
    sync->setSyncOnConnect(true, folder.id, phone->historyKey());
    EXPECT_EQ(stored().at(key).at("name"), "Renamed");
    EXPECT_TRUE(stored().at(key).at("folders")[0].at("syncOnConnect"));
}

// remove() has to clear all that is kept for the pair: its stored entry, the phone's entry once no
// pair is left, the status, the record in memory and the record's file.
TEST_F(FolderSyncStoreTest, RemovingTheLastPairForgetsThePhoneAndDeletesOnlyItsRecordFile) {
    const SyncFolder gone = pair(SyncFolder::Direction::toMac);
    // Never added to FolderSync: only its record file exists, to show that the deletion goes by
    // the id of the removed pair.
    const SyncFolder kept = pair(SyncFolder::Direction::toMac);
    sync->add(gone, *phone);
    write(SyncRecordFiles::fileOf(gone.id), "{}");
    write(SyncRecordFiles::fileOf(kept.id), "{}");
    // copied() is what gives the pair a status, so that the empty status checked below has
    // something to be cleared from.
    CopyPlan plan;
    plan.source = CopyPlan::Source::folderPair(gone.id);
    sync->copied(plan, phone->historyKey());
    // The stored entry leaves a save waiting. If remove() deleted the file but did not discard the
    // record, that save would bring the file back.
    const std::shared_ptr<SyncRecord> record = sync->record(gone.id);
    record->store("a.jpg", {1, std::nullopt, std::nullopt});
    ASSERT_TRUE(record->isSaveScheduled());

    sync->remove(gone.id, phone->historyKey());
    // Five seconds outlast the two-second delay of a record's save, so one that was still waiting
    // would have run by now.
    clock->advance(std::chrono::seconds(5));
    ManualClock::settle();

    EXPECT_TRUE(sync->phones().empty());
    EXPECT_FALSE(stored().contains(phone->historyKey().toStdString()));
    EXPECT_TRUE(sync->status().empty());
    EXPECT_TRUE(record->isDiscarded());
    EXPECT_FALSE(fs::exists(SyncRecordFiles::fileOf(gone.id))) << "not written again after its deletion";
    EXPECT_TRUE(fs::exists(SyncRecordFiles::fileOf(kept.id)));
}

// A plan with an error text can mean two things here. The plan whose planning failed keeps its
// failed status and sets no date, while one that merely notes a file left out finishes the pair
// like a plan without a note.
TEST_F(FolderSyncStoreTest, AFolderPlanMarksItsPairCopiedUnlessItsPlanningFailed) {
    SyncFolder folder = pair(SyncFolder::Direction::toMac);
    // This folder is not created, which makes the planning of the pair fail.
    folder.macPath = QString::fromStdString((xdg.home() / "Gone").string());
    sync->add(folder, *phone);
    // Two copies of 3 and 4 bytes, 5 files up to date and 1 conflict: the summary to expect is {2,
    // 7, 5, 1}.
    auto planOf = [&](CopyPlan::Source source, std::optional<QString> error) {
        CopyPlan plan;
        plan.source = source;
        plan.copies = {{"a", 3, {}}, {"b", 4, {}}};
        plan.upToDate = 5;
        plan.conflicts = 1;
        plan.error = std::move(error);
        return plan;
    };
    // A photo plan belongs to no pair, so it must leave no status behind.
    sync->copied(planOf(CopyPlan::Source::photos(), std::nullopt), phone->historyKey());
    EXPECT_TRUE(sync->status().empty());
    const std::optional<CopyPlan> failed = planned(folder);
    ASSERT_TRUE(failed && failed->error);
    // Kept for comparison, since copied() must not replace the reason of the failure with a
    // finished result.
    const FolderSync::Status failure = sync->status().at(folder.id);
    sync->copied(*failed, phone->historyKey());
    EXPECT_EQ(sync->status().at(folder.id), failure);
    EXPECT_EQ(sync->folders(phone->historyKey())[0].lastSynced, std::nullopt);

    sync->copied(planOf(CopyPlan::Source::folderPair(folder.id), std::nullopt), phone->historyKey());
    EXPECT_EQ(sync->status().at(folder.id), FolderSync::Status::finished({2, 7, 5, 1}));
    EXPECT_EQ(sync->folders(phone->historyKey())[0].lastSynced, clock->now());
    // The manual clock has not moved, so the date read from the store has to equal it exactly.
    reopen();
    EXPECT_EQ(sync->folders(phone->historyKey())[0].lastSynced, clock->now());

    sync->copied(planOf(CopyPlan::Source::folderPair(folder.id), "1 file left out"), phone->historyKey());
    EXPECT_EQ(sync->status().at(folder.id), FolderSync::Status::finished({2, 7, 5, 1}, "1 file left out"));
    sync->cancel(folder.id);
    EXPECT_TRUE(sync->status().contains(folder.id)) << "a last result stays";
}

// Every folder lies on a FAT32 stick.
class FATStick : public DriveFacts {
public:
    std::optional<QString> missingName(const fs::path &) const override { return std::nullopt; }
    std::optional<MacDrive> drive(const fs::path &) const override { return MacDrive{"STICK", "Stick", "/"}; }
    bool isWritable(const MacDrive &) const override { return true; }
    // With this answer a file of DriveChecks::fatLimit bytes is left out of the run.
    bool isFAT(const MacDrive &) const override { return true; }
    std::optional<std::uint64_t> freeBytes(const MacDrive &) const override { return std::nullopt; }
};

// Planning accepts both files; the drive is checked only when CopyReports starts the run. The run
// then transfers a.jpg, drops big.mov and passes a note about it to the pair's status, while the
// pair still counts as copied.
TEST_F(FolderSyncStoreTest, APairWhoseRunLeftOutAFileRecordsWhatItCopiedAndTellsTheRest) {
    const std::uint32_t dcim = phoneFolder("DCIM");
    simulated.addFile(internal, dcim, "a.jpg", "abc");
    // Exactly fatLimit bytes, to show that the limit itself is already too much.
    simulated.addFile(internal, dcim, "big.mov",
                      std::make_shared<mtpkit::sim::GeneratedContent>(DriveChecks::fatLimit));
    const SyncFolder folder = pair(SyncFolder::Direction::toMac);
    sync->add(folder, *phone);
    const std::optional<CopyPlan> plan = planned(folder);
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->copies.size(), 2u);

    // The fixture serves as the model, so the transfers and the pair's result land where the
    // checks below look for them.
    CopyReports stick(std::make_shared<FATStick>());
    stick.model = this;
    stick.start({*plan}, *phone, false);

    ASSERT_EQ(transfers_.items().size(), 1u);
    EXPECT_EQ(transfers_.items().front()->name, "a.jpg");
    const QString note = "1 file of 4 GB or more left out: “Stick” (FAT32) can't hold them.";
    // Only a.jpg is counted, as 1 file of 3 bytes. The file left out appears in the note alone.
    EXPECT_EQ(sync->status().at(folder.id), FolderSync::Status::finished({1, 3, 0, 0}, note));
    EXPECT_EQ(FolderSyncTexts::status(sync->status().at(folder.id), std::nullopt, clock->now()),
              "1 new or changed file (3 bytes) sent to Transfers. " + note);
    EXPECT_EQ(sync->folders(phone->historyKey())[0].lastSynced, clock->now());
}

// handedOver counts how often copyNow() passes its plans to the fixture. An empty list of folders
// counts as well, since the receiver is the one to tell the person that there was nothing to do.
TEST_F(FolderSyncStoreTest, CopyNowHandsEveryPlanToTheCopyRunsEvenNone) {
    // The hand-over does not happen within copyNow() itself, so settle() has to run before the
    // count is checked.
    sync->copyNow({}, *phone, *this);
    ManualClock::settle();
    EXPECT_EQ(handedOver, 1);

    const std::uint32_t dcim = phoneFolder("DCIM");
    simulated.addFile(internal, dcim, "a.jpg", "a");
    SyncFolder folder = pair(SyncFolder::Direction::toMac);
    folder.phonePath = storage + "/DCIM";
    sync->add(folder, *phone);
    sync->copyNow({folder}, *phone, *this);
    ManualClock::settle();
    EXPECT_EQ(handedOver, 2);
    ASSERT_EQ(transfers_.items().size(), 1u);
    EXPECT_TRUE(transfers_.items().front()->inCopyRun());
}

// Asked to copy with nothing to copy, the person is told so rather than left wondering.
TEST_F(FolderSyncStoreTest, CopyNowWithNothingToCopySaysSo) {
    auto notices = std::make_shared<RecordingNoticePresenter>();
    // Notices reach the recorder only while this scope lives, so it is held until the test ends.
    const Notice::PresenterScope installed{notices};
    simulated.addFile(internal, phoneFolder("DCIM"), "a.jpg", "abc");
    SyncFolder folder = pair(SyncFolder::Direction::toMac);
    folder.phonePath = storage + "/DCIM";
    sync->add(folder, *phone);
    const struct {
        const char *here; // what this computer holds at the file's name
        QString title;
        QString message;
    } cases[] = {
        {"other", "Nothing was copied",
         "No new or changed files to copy for " + shownName(*phone) +
             ". 1 file was left out: a different file has its name."},
        {"abc", "Everything is up to date", "No new or changed files to copy for " + shownName(*phone) + "."},
        {nullptr, "", ""},
    };
    // The phone holds "abc" throughout, and the local folder is made anew each round. "other" has
    // 5 bytes against 3, so it is a different file under the same name and counts as left out;
    // "abc" counts as up to date; with no local file there is a real copy and no notice.
    for (const auto &test : cases) {
        SCOPED_TRACE(test.title.toStdString());
        fs::remove_all(mac);
        if (test.here)
            write(mac / "a.jpg", test.here);
        else
            fs::create_directories(mac);
        sync->copyNow({folder}, *phone, *this);
        ManualClock::settle();
        if (!test.here) {
            EXPECT_TRUE(notices->openTitles().isEmpty()) << "its copy run reports when it ends";
            // One item after all three rounds, so the first two have queued nothing.
            EXPECT_EQ(transfers_.items().size(), 1u);
            continue;
        }
        ASSERT_EQ(notices->openTitles(), QStringList{test.title});
        EXPECT_EQ(notices->notices().back().message, test.message);
        EXPECT_EQ(notices->notices().back().phone, phone->historyKey()) << "over the phone's own window";
        // Closed before the next round, whose openTitles() must hold its own notice and no earlier
        // one.
        notices->closeAllOpen(&ManualClock::settle);
    }
}

} // namespace
