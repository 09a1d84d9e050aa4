/*
 * Drives the planning of single pairs in both directions and checks what is copied, what counts as
 * up to date and what as a conflict. The usual path is to arrange both sides and perhaps the
 * record, plan, enqueue the copies, let them end and plan again to see that nothing is left. Many
 * tests loop over cases with one phone and one transfer manager, so pending copies and old files
 * have to be cleared between rounds. Tests that compare content switch to the real copy, and the
 * others leave it at the gate. Time zones are set explicitly because the record holds dates both
 * as seconds and as the phone's text.
 */
#include "app/autocopy/PhotoSyncModel.h"
#include "app/foldersync/FolderSyncError.h"
#include "app/foldersync/tests/FolderSyncFixture.h"
#include "app/platform/Notice.h"
#include "app/platform/Paths.h"

#include "testsupport/app/RecordingNoticePresenter.h"
#include "testsupport/app/TimeZone.h"
#include "testsupport/phone/MemoryContent.h"
#include "testsupport/phone/TwinNames.h"
#include "testsupport/transfers/CopyAgain.h"

#include "MTPKit/codec/MTPDate.h"
#include "MTPKit/codec/MTPOp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iterator>
#include <map>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Direction = SyncFolder::Direction;
using Entry = SyncRecord::Entry;

namespace {

// Gives the free functions and the lambdas outside the fixture the same storage id.
constexpr std::uint32_t internal = FolderSyncFixture::internal;
const mtpkit::Date taken = mtpkit::Date(std::chrono::seconds(1700000000));
// The record's forms of `taken`, its text as a phone in UTC writes it.
constexpr long long takenSeconds = 1700000000;
// The same instant as 1700000000 seconds, 14 November 2023 at 22:13:20. It holds just while the
// zone is UTC, which the test class sets.
const QString takenText = QStringLiteral("20231114T221320");

// Reads all the bytes. A file that cannot be opened gives an empty string, so a missing copy fails
// the comparison and raises no error.
std::string textOf(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fixture as the running application model, for the phone tools that look for it.
struct LinkedModel {
    // The link is a static one, so it is cleared at the end of the scope; otherwise later code
    // could reach a fixture that is gone.
    explicit LinkedModel(AppModelLink *model) { AppModelLink::setModel(model); }
    ~LinkedModel() { AppModelLink::setModel(nullptr); }
    // A copy's destructor would clear the link while the first object is still in use.
    LinkedModel(const LinkedModel &) = delete;
    LinkedModel &operator=(const LinkedModel &) = delete;
};

class FolderSyncPlanTest : public FolderSyncFixture {
protected:
    // Phone dates are read in this computer's zone.
    const TimeZone utc{"UTC0"};
};

// Phone to Mac: one phone file "a.jpg" of 5 bytes in DCIM against what the computer folder and
// the record hold.
struct PullCase {
    const char *what;
    // nullopt means that the computer folder has no such file, which differs from an empty file.
    std::optional<std::string> onMac;
    std::optional<Entry> recorded;
    int copies;
    int upToDate;
    int conflicts;
    // Expected on each queued item: true only where the file here is the pair's own copy, known
    // from the record.
    bool mayReplace;
    // What the record holds after the planning but before any copy ends. A takeover writes it at
    // once, while a planned copy leaves it as it was.
    std::optional<Entry> recordAfter;
};

// Planning compares sizes and dates, not bytes: "12345" here passes for the phone's "abcde".
// Without a record an equal size is taken over, while 3 bytes against 5 is a conflict. With a
// record, a date 60 seconds older than the phone's means that the phone file changed, so the copy
// here may be replaced.
TEST_F(FolderSyncPlanTest, PhoneFilesAreDecidedByTheRecordAndTheMacSide) {
    // Exactly what the phone reports for a.jpg: 5 bytes, its date in seconds and the date's text.
    const Entry source{5, takenSeconds, takenText};
    const Entry older{5, takenSeconds - 60, std::nullopt};
    const PullCase cases[] = {
        {"new", std::nullopt, std::nullopt, 1, 0, 0, false, std::nullopt},
        {"taken over: same size, no record", "12345", std::nullopt, 0, 1, 0, false, source},
        {"conflict: another size, no record", "123", std::nullopt, 0, 0, 1, false, std::nullopt},
        {"unchanged since copied", "12345", source, 0, 1, 0, false, source},
        {"recorded without its date's text", "12345", Entry{5, takenSeconds, std::nullopt}, 0, 1, 0, false,
         source},
        {"changed since copied: our copy is replaced", "12345", older, 1, 0, 0, true, older},
        {"our copy was deleted", std::nullopt, source, 1, 0, 0, false, source},
    };
    // The phone side is the same for all cases; what varies is the file here and the record.
    simulated.addFile(internal, dcim(), "a.jpg", "abcde", taken);
    for (const PullCase &c : cases) {
        // The computer folder starts empty and `pair` brings a new id, so neither files nor
        // records pass from case to case.
        fs::remove_all(mac);
        fs::create_directories(mac);
        if (c.onMac)
            write(mac / "a.jpg", *c.onMac);
        const SyncFolder folder = pair(Direction::toMac);
        if (c.recorded)
            sync->record(folder.id)->store("a.jpg", *c.recorded);

        const std::optional<CopyPlan> plan = planned(folder);

        ASSERT_TRUE(plan) << c.what;
        EXPECT_EQ(plan->error, std::nullopt) << c.what;
        EXPECT_EQ(static_cast<int>(plan->copies.size()), c.copies) << c.what;
        EXPECT_EQ(plan->upToDate, c.upToDate) << c.what;
        EXPECT_EQ(plan->conflicts, c.conflicts) << c.what;
        // `find` gives null when there is no entry. It is turned into an optional so that the
        // absence can be compared too.
        const SyncRecord::Entry *after = sync->record(folder.id)->find("a.jpg");
        EXPECT_EQ(after ? std::optional(*after) : std::nullopt, c.recordAfter) << c.what;
        for (const std::shared_ptr<TransferItem> &item : enqueue(*plan)) {
            EXPECT_EQ(item->exactDestination(), mac / "a.jpg") << c.what;
            EXPECT_EQ(item->mayReplace(), c.mayReplace) << c.what;
            EXPECT_EQ(item->phonePath(), "Internal shared storage/DCIM/a.jpg") << c.what;
        }
        // The next case plans the same a.jpg, and a copy still on its way to it would count as up
        // to date.
        for (const std::shared_ptr<TransferItem> &item : transfers_.items())
            transfers_.cancel(item);
        ManualClock::settle();
    }
}

// Follows one file through its three states: planned, on its way and recorded. The name with a
// leading dot is there to be passed over, so a single path is expected.
TEST_F(FolderSyncPlanTest, ACompletedDownloadRecordsItsSourceAndAQueuedOneCountsAsUpToDate) {
    const std::uint32_t camera = phoneFolder("Camera", dcim());
    simulated.addFile(internal, camera, "b.jpg", "bb", taken);
    simulated.addFile(internal, dcim(), ".thumbnails", "hidden");
    const SyncFolder folder = pair(Direction::toMac);

    const std::optional<CopyPlan> first = planned(folder);
    ASSERT_TRUE(first);
    EXPECT_EQ(pathsOf(*first), QStringList{"Internal shared storage/DCIM/Camera/b.jpg"});
    EXPECT_EQ(first->title, "DCIM → Computer");
    EXPECT_EQ(first->destination, "~/Mac");
    EXPECT_EQ(first->macFolder, mac);
    const std::vector<std::shared_ptr<TransferItem>> items = enqueue(*first);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->exactDestination(), mac / "Camera" / "b.jpg");

    // Planned again while the copy is held at the gate. The pending transfer keeps it from being
    // queued twice, and the record must stay empty until the copy has ended.
    const std::optional<CopyPlan> again = planned(folder);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->copies.empty());
    EXPECT_EQ(again->upToDate, 1) << "already on its way";
    EXPECT_EQ(sync->record(folder.id)->find("Camera/b.jpg"), nullptr);

    // Opening the gate ends the copy, and the record then gets the phone's values as planned: 2
    // bytes, the date in seconds and its text.
    attempt->open(*items[0]);
    ManualClock::settle();
    const SyncRecord::Entry *recorded = sync->record(folder.id)->find("Camera/b.jpg");
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(*recorded, (Entry{2, takenSeconds, takenText}));
}

// Back Up Photos copies the phone's new photo into its own folder while a pair of the same
// phone folder is copied: the backup's copy writes no file of the pair, in either direction,
// so the pair copies the file itself; only a pair whose folder here is the backup's own,
// under whatever path, leaves the file to it.
struct BesideBackup {
    const char *what;
    Direction direction;
    bool intoTheBackupsFolder; // through a link to it
};

// A pending copy counts for a pair when it writes the pair's own target, not merely when it reads
// the same phone file. Each round starts the backup first, leaves its copy waiting and then asks
// for the pair.
TEST_F(FolderSyncPlanTest, APhotoBackupsCopyIsOnItsWayForAPairOnlyIntoThePairsOwnFile) {
    auto notices = std::make_shared<RecordingNoticePresenter>();
    const Notice::PresenterScope installed{notices};
    const LinkedModel linked(this);
    const std::uint32_t photo = simulated.addFile(internal, dcim(), "IMG_1.jpg", "one", taken);
    const fs::path backupFolder = xdg.home() / "Backup";
    const BesideBackup rounds[] = {
        {"to the computer", Direction::toMac, false},
        {"to the phone", Direction::toPhone, false},
        {"to the computer, into the backup's own folder", Direction::toMac, true},
    };
    for (const BesideBackup &round : rounds) {
        SCOPED_TRACE(round.what);
        // In the third round `mac` is a link; `remove_all` takes away a link itself and does not
        // follow it.
        fs::remove_all(mac);
        fs::remove_all(backupFolder);
        SyncFolder folder = pair(round.direction);
        if (round.intoTheBackupsFolder) {
            fs::create_directories(backupFolder / "DCIM");
            // The path through the link differs in text from the backup's folder but leads to the
            // same place, so a comparison of spellings would miss that both copies write one file.
            fs::create_directory_symlink(backupFolder, mac);
            folder.macPath = QString::fromStdString((mac / "DCIM").string());
        } else {
            fs::create_directories(mac);
        }
        if (round.direction == Direction::toPhone) {
            // The pair's own earlier copy on the phone, whose file here changed since.
            write(mac / "IMG_1.jpg", "two");
            // The size 3 fits "two", but the date of 1 second after the epoch does not fit the
            // file just written. The planning therefore sees a change here and sends the file over
            // the phone's photo.
            sync->record(folder.id)->store("IMG_1.jpg", Entry{3, 1, std::nullopt});
        }
        auto backup = std::make_shared<PhotoSyncModel>(*phone, phone->storages().front());
        backup->setDestination(backupFolder);
        backup->start();
        ManualClock::settle();
        // The backup's copy must be pending before the pair is planned, or there would be nothing
        // to confuse it with.
        ASSERT_EQ(attempt->waiting().size(), 1u) << "the backup's copy waits";
        const std::shared_ptr<TransferItem> backedUp = attempt->waiting().front();
        ASSERT_EQ(backedUp->exactDestination(), backupFolder / "DCIM" / "IMG_1.jpg");

        sync->copyNow({folder}, *phone, *this);
        ManualClock::settle();

        const FolderSync::Summary summary = sync->status().at(folder.id).summary;
        if (round.intoTheBackupsFolder) {
            EXPECT_EQ(transfers_.items().size(), 1u) << "a second copy would meet the first in its place";
            EXPECT_EQ(summary.upToDate, 1);
        } else {
            ASSERT_EQ(transfers_.items().size(), 2u) << "the pair's file is left to the backup's copy";
            // The backup queued first, so the last item is the pair's own.
            const std::shared_ptr<TransferItem> own = transfers_.items().back();
            if (round.direction == Direction::toMac) {
                EXPECT_EQ(own->exactDestination(), mac / "IMG_1.jpg");
            } else {
                EXPECT_EQ(own->source(), mac / "IMG_1.jpg");
                // The upload replaces the very photo that the backup is reading, as it is the
                // pair's earlier copy by the record.
                EXPECT_EQ(own->replaces(), photo);
            }
            EXPECT_EQ(summary.queued, 1);
            EXPECT_FALSE(notices->openTitles().contains("Everything is up to date"));
        }
        // Cancelled, settled and cleared in this order: `clearFinished` is for copies that have
        // ended, and the next round expects an exact number of items.
        for (const std::shared_ptr<TransferItem> &item : transfers_.items())
            transfers_.cancel(item);
        ManualClock::settle();
        notices->closeAllOpen(&ManualClock::settle);
        transfers_.clearFinished(std::nullopt);
    }
}

// Names from the phone become path components here, so separators, dot-dot, a zero byte and too
// much length must not lead outside `mac` or make a name that cannot be saved.
TEST_F(FolderSyncPlanTest, HostilePhoneNamesStayInsideTheMacFolder) {
    const std::string longName = [] {
        std::string name;
        for (int i = 0; i < 255; ++i)
            name += "\xC3\xA9"; // é: 255 UTF-16 units, 510 UTF-8 bytes
        return name;
    }();
    // One folder name that would read as two components, the second leading upwards, if it were
    // used as it is.
    const std::uint32_t folder = phoneFolder("a/..", dcim());
    simulated.addFile(internal, folder, "/", "1");
    // The length is given because a plain C string would end at the zero byte.
    simulated.addFile(internal, dcim(), std::string("x\0y", 3), "3");
    simulated.addFile(internal, dcim(), longName, "4");
    // Begins with a dot and so is passed over like other hidden names, as is the folder below it.
    // That leaves three copies: "/", the name with the zero byte and the long one.
    simulated.addFile(internal, dcim(), "..", "hidden");
    simulated.addFolder(internal, dcim(), ".hidden");

    const std::optional<CopyPlan> plan = planned(pair(Direction::toMac));

    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->copies.size(), 3u);
    EXPECT_EQ(plan->copies[0].phonePath, "Internal shared storage/DCIM/a/..//") << "the phone's own names";
    for (const std::shared_ptr<TransferItem> &item : enqueue(*plan)) {
        const fs::path target = *item->exactDestination();
        // The path is normalised first, so that a dot-dot in it takes effect before the check
        // whether the target is still below `mac`.
        const std::optional<fs::path> inside = Paths::below(target.lexically_normal(), mac);
        ASSERT_TRUE(inside) << target;
        for (const fs::path &component : *inside) {
            EXPECT_NE(component, "..") << target;
            // Counted in bytes, since that is the limit of a file name on common Linux file
            // systems. The long name has 510 bytes and must have been shortened.
            EXPECT_LE(component.string().size(), 255u) << target;
        }
    }
}

// Names that become one name here ("a<TAB>b.jpg" and "a_b.jpg") are two files, each copied
// to a name of its own and kept up to date there; the folder pushed back to the phone
// sends both.
TEST_F(FolderSyncPlanTest, PhoneNamesThatBecomeOneHereAreEachCopiedToANameOfTheirOwn) {
    transfers_.setAttempt(nullptr); // the real copy, so that the bytes tell whose file is whose
    int index = 0;
    for (const mtpkit::sim::TwinNames &twins : mtpkit::sim::TwinNames::all()) {
        SCOPED_TRACE(twins.what);
        // A folder of its own for each set of twins, so the files of one round are not listed in
        // the next.
        const std::string name = "Case " + std::to_string(index++);
        fs::remove_all(mac);
        fs::create_directories(mac);
        const std::uint32_t from = phoneFolder(name, dcim());
        for (const auto &[file, bytes] : twins.listed())
            simulated.addFile(internal, from, file, bytes, taken);
        const SyncFolder toMac = pair(Direction::toMac, storage + "/DCIM/" + QString::fromStdString(name));

        const std::optional<CopyPlan> plan = planned(toMac);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->conflicts, 0);
        // Keyed by the name on the phone, which shows which of the twins went to which name here.
        std::map<QString, fs::path> targets;
        for (const std::shared_ptr<TransferItem> &item : enqueue(*plan)) {
            targets[item->phonePath().section(u'/', -1)] = item->exactDestination()->lexically_relative(mac);
            // Both targets are new, so neither copy may be allowed to overwrite; if the two met at
            // one name, the second would have to fail rather than destroy the first.
            EXPECT_FALSE(item->mayReplace());
        }
        EXPECT_EQ(targets,
                  (std::map<QString, fs::path>{{QString::fromStdString(twins.twin), twins.twinHere},
                                               {QString::fromStdString(twins.plain), twins.plainHere}}));
        ManualClock::settle();
        EXPECT_EQ(textOf(mac / twins.twinHere), twins.twinBytes);
        EXPECT_EQ(textOf(mac / twins.plainHere), twins.plainBytes);

        // The second planning has to match each phone file with its own copy again, although the
        // names differ. A mix-up would show as a copy or a conflict.
        const std::optional<CopyPlan> again = planned(toMac);
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->copies.empty());
        EXPECT_EQ(again->upToDate, 2);
        EXPECT_EQ(again->conflicts, 0);

        // An empty folder on the phone as the target, so both files have to be sent; they are
        // looked up there under the names they have here.
        const std::string up = "Up " + name;
        phoneFolder(up);
        const std::optional<CopyPlan> back =
            planned(pair(Direction::toPhone, storage + "/" + QString::fromStdString(up)));
        ASSERT_TRUE(back);
        enqueue(*back);
        ManualClock::settle();
        for (const auto &[here, bytes] :
             {std::pair(twins.twinHere, twins.twinBytes), std::pair(twins.plainHere, twins.plainBytes)}) {
            const std::optional<std::uint32_t> sent = simulated.find(internal, up + "/" + here);
            ASSERT_TRUE(sent) << here;
            const std::vector<std::uint8_t> onPhone = simulated.bytes(*sent);
            EXPECT_EQ(std::string(onPhone.begin(), onPhone.end()), bytes) << here;
        }
        // The next round begins without the finished transfers of this one.
        transfers_.clearFinished(std::nullopt);
    }
}

// An earlier build saved "a<U+200B>b.jpg" under that name beside the copy of "a_b.jpg": the
// file changed on the phone updates its own copy, never the other's.
TEST_F(FolderSyncPlanTest, ATwinsCopySavedByAnEarlierBuildIsUpdatedWhereItIsAndTheOtherLeftAlone) {
    // Describes a_b.jpg as it is on the phone, so that file counts as unchanged. The other one has
    // 7 bytes there against 3 in its record, which makes it a change.
    const Entry source{5, takenSeconds, takenText};
    const SyncFolder folder = pair(Direction::toMac);
    simulated.addFile(internal, dcim(), "a\u200Bb.jpg", "changed", taken);
    simulated.addFile(internal, dcim(), "a_b.jpg", "abcde", taken);
    write(mac / "a_b.jpg", "abcde");
    sync->record(folder.id)->store("a_b.jpg", source);
    write(mac / "a\u200Bb.jpg", "old");
    sync->record(folder.id)->store("a\u200Bb.jpg", Entry{3, takenSeconds - 60, std::nullopt});

    const std::optional<CopyPlan> plan = planned(folder);

    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->upToDate, 1);
    EXPECT_EQ(plan->conflicts, 0);
    std::vector<std::pair<fs::path, bool>> targets;
    for (const std::shared_ptr<TransferItem> &item : enqueue(*plan))
        targets.emplace_back(*item->exactDestination(), item->mayReplace());
    // Exactly one copy, to the old name and allowed to replace. Under today's rule the twin's safe
    // name would be a_b.jpg, where it would overwrite the other file.
    EXPECT_EQ(targets, (std::vector<std::pair<fs::path, bool>>{{mac / "a\u200Bb.jpg", true}}));
}

// An earlier build kept a zero-width space in the names it saved and recorded: such a copy
// is still the pair's, kept up to date where it is; a file without one is copied under the
// safe name.
TEST_F(FolderSyncPlanTest, ACopySavedUnderAnEarlierNameIsKeptUpToDateWhereItIs) {
    const Entry source{5, takenSeconds, takenText};
    const SyncFolder folder = pair(Direction::toMac);
    // Three phone files that differ in what is known of them: a matching record, a record 60
    // seconds behind and none.
    for (const char *name : {"same\u200B.jpg", "changed\u200B.jpg", "new\u200B.jpg"})
        simulated.addFile(internal, dcim(), name, "abcde", taken);
    write(mac / "same\u200B.jpg", "12345");
    sync->record(folder.id)->store("same\u200B.jpg", source);
    write(mac / "changed\u200B.jpg", "12345");
    sync->record(folder.id)->store("changed\u200B.jpg", Entry{5, takenSeconds - 60, std::nullopt});

    const std::optional<CopyPlan> plan = planned(folder);

    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->upToDate, 1);
    std::vector<std::pair<fs::path, bool>> targets;
    for (const std::shared_ptr<TransferItem> &item : enqueue(*plan))
        targets.emplace_back(*item->exactDestination(), item->mayReplace());
    // The recorded copy is replaced under the name it has, while the file without a record goes to
    // a name with an underscore in place of the zero-width space and may replace nothing.
    EXPECT_EQ(targets, (std::vector<std::pair<fs::path, bool>>{{mac / "changed\u200B.jpg", true},
                                                               {mac / "new_.jpg", false}}));
}

// Only a copy's name is made safe: the phone finds a file by its own name, so one whose
// name holds a tab, a line break or a text-reversing mark is copied when it is tried
// again, on Retry or when its phone comes back.
TEST_F(FolderSyncPlanTest, AFileWhoseNameIsMadeSafeHereIsFoundAgainByItsOwnName) {
    // The folder's name holds a text-reversing mark, so the path on the phone and the path here
    // differ in the folder as well as in the file.
    const std::uint32_t camera = phoneFolder("Cam\u202Era", dcim());
    const SyncFolder folder = pair(Direction::toMac);
    const std::tuple<CopyAgain::Way, std::string, fs::path> cases[] = {
        {CopyAgain::Way::retry, "tab\there.jpg", "Cam_ra/tab_here.jpg"},
        {CopyAgain::Way::phoneReturn, "line\nbreak.jpg", "Cam_ra/line_break.jpg"},
    };
    for (const auto &[way, name, saved] : cases) {
        SCOPED_TRACE(saved);
        // The content is the phone's own name, so comparing the bytes at the end shows that the
        // right file was fetched.
        simulated.addFile(internal, camera, name, name);
        const std::optional<CopyPlan> plan = planned(folder);
        ASSERT_TRUE(plan);
        const std::vector<std::shared_ptr<TransferItem>> items = enqueue(*plan);
        // In the second round the file of the first is already copied and recorded, so just the
        // new one is planned.
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0]->phonePath(), storage + "/DCIM/Cam\u202Era/" + QString::fromStdString(name));
        EXPECT_EQ(items[0]->exactDestination(), mac / saved);
        // Lets the first try start before `CopyAgain` takes the item through the other way of
        // trying.
        ManualClock::settle();

        CopyAgain::after(way, transfers_, attempt, items[0], *phone, &ManualClock::settle);

        EXPECT_EQ(items[0]->state().kind, TransferItem::State::Kind::completed)
            << items[0]->state().message.toStdString();
        EXPECT_EQ(textOf(mac / saved), name);
    }
}

// A name of this computer longer than the phone keeps would reach it cut, its extension
// lost, and be sent again by every planning: it is sent fitted, and found under that name.
TEST_F(FolderSyncPlanTest, ANameLongerThanThePhoneKeepsIsSentFittedAndFoundAgain) {
    // 251 letters and ".jpg" make 255 characters. The name sent has 254, which leaves 250 before
    // the extension.
    const std::string name = std::string(251, 'L') + ".jpg";
    write(mac / "Album" / name, "long");
    // The pair's phone folder must exist: planning makes missing folders inside it but fails when
    // the folder itself is not there.
    dcim();
    const SyncFolder folder = pair(Direction::toPhone);
    transfers_.setAttempt(nullptr);

    const std::optional<CopyPlan> plan = planned(folder);
    ASSERT_TRUE(plan);
    const std::vector<std::shared_ptr<TransferItem>> items = enqueue(*plan);
    ASSERT_EQ(items.size(), 1u);
    ManualClock::settle();
    EXPECT_EQ(items[0]->state().kind, TransferItem::State::Kind::completed);
    // Taken from the item instead of being worked out here, so that the test checks its length and
    // ending without fixing how it is shortened.
    const QString fitted = items[0]->name;
    EXPECT_EQ(fitted.size(), 254);
    EXPECT_TRUE(fitted.endsWith(".jpg"));
    EXPECT_EQ(items[0]->phonePath(), storage + "/DCIM/Album/" + fitted);
    EXPECT_TRUE(simulated.find(internal, "DCIM/Album/" + fitted.toStdString()));

    // The full name here is compared with the fitted name on the phone. Otherwise the file would
    // look missing there and be sent again each time.
    const std::optional<CopyPlan> again = planned(folder);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->copies.empty());
    EXPECT_EQ(again->upToDate, 1);
}

// The altered listing closes a loop between DCIM and Inner. A walk that did not remember the
// folders it has been in would go round without end or plan x.jpg more than once.
TEST_F(FolderSyncPlanTest, AFolderListedInsideItsOwnWalkIsWalkedOnce) {
    const std::uint32_t inner = phoneFolder("Inner", dcim());
    simulated.addFile(internal, inner, "x.jpg", "x");
    simulated.faults().listInside(inner, dcim());

    const std::optional<CopyPlan> plan = planned(pair(Direction::toMac));

    ASSERT_TRUE(plan);
    EXPECT_EQ(pathsOf(*plan), QStringList{"Internal shared storage/DCIM/Inner/x.jpg"});
}

// The title normally begins with the last part of the source folder's path. At a storage's root
// that is the storage's name, and for an upload from the home folder it is "~".
TEST_F(FolderSyncPlanTest, TheTitleOfAPairAtAStoragesRootIsTheStoragesName) {
    const std::optional<CopyPlan> toMac = planned(pair(Direction::toMac, storage));
    ASSERT_TRUE(toMac);
    EXPECT_EQ(toMac->title, "Internal shared storage → Computer");
    EXPECT_EQ(toMac->symbol, "arrow.down.circle");

    SyncFolder home = pair(Direction::toPhone, storage);
    home.macPath = QString::fromStdString(xdg.home().string());
    write(xdg.home() / ".profile", "hidden");
    const std::optional<CopyPlan> toPhone = planned(home);
    ASSERT_TRUE(toPhone);
    EXPECT_EQ(toPhone->title, "~ → Phone");
    EXPECT_EQ(toPhone->symbol, "arrow.up.circle");
    EXPECT_EQ(toPhone->destination, storage);
    // A download names the folder here that it writes to; an upload writes nothing here and leaves
    // this empty.
    EXPECT_EQ(toPhone->macFolder, std::nullopt);
}

// Mac to phone: the computer folder `mac` into the phone's DCIM.
struct PushCase {
    const char *what;
    // Takes the test as an argument because the cases are built before any fixture exists. It can
    // reach the phone and the folder through it, as these members are public.
    std::function<void(FolderSyncPlanTest &)> arrange;
    QStringList copies;
    int upToDate;
    int conflicts;
};

class PushTest : public FolderSyncPlanTest, public ::testing::WithParamInterface<PushCase> {};

// Each case starts without a record, so it is names, kinds and sizes that decide. Names are
// matched without regard to case, and the phone's spelling wins where it has one.
std::vector<PushCase> pushCases() {
    const QString dcimPath = QStringLiteral("Internal shared storage/DCIM/");
    return {
        {"a folder meets the phone's folder of another case",
         [](FolderSyncPlanTest &t) {
             // The phone already has "photos", so the file goes there and no second folder
             // "Photos" is made.
             t.write(t.mac / "Photos" / "x.jpg", "x");
             t.phoneFolder("photos", t.dcim());
         },
         {dcimPath + "photos/x.jpg"},
         0,
         0},
        {"a folder against a phone file, a file against a phone folder",
         [](FolderSyncPlanTest &t) {
             // A folder that meets a file counts as one conflict and what is inside it is not
             // planned; the file that meets a folder is the second.
             t.write(t.mac / "Album" / "x.jpg", "x");
             t.write(t.mac / "note.txt", "n");
             t.simulated.addFile(internal, t.dcim(), "ALBUM", "not a folder");
             t.phoneFolder("Note.txt", t.dcim());
         },
         {},
         0,
         2},
        {"links and a pipe are passed over",
         [](FolderSyncPlanTest &t) {
             t.write(t.mac / "real.txt", "r");
             fs::create_symlink(t.mac / "real.txt", t.mac / "link.txt");
             // The link leads back to the folder being walked, so following it would not end.
             fs::create_directory_symlink(t.mac, t.mac / "loop");
             // Opening a pipe that has no writer would block, so it must be passed over by its
             // kind before anything reads it.
             ASSERT_EQ(::mkfifo((t.mac / "pipe").c_str(), 0600), 0);
             t.dcim();
         },
         {dcimPath + "real.txt"},
         0,
         0},
        {"a file of the same size is taken over, another size clashes",
         [](FolderSyncPlanTest &t) {
             // Both files here have 5 bytes. SAME.JPG on the phone has 5 as well and is taken over
             // despite its letters, while other.jpg has 3 there and clashes.
             t.write(t.mac / "same.jpg", "12345");
             t.write(t.mac / "other.jpg", "12345");
             t.simulated.addFile(internal, t.dcim(), "SAME.JPG", "abcde");
             t.simulated.addFile(internal, t.dcim(), "other.jpg", "abc");
         },
         {},
         1,
         1},
        {"two Mac names of one phone name: the second clashes",
         [](FolderSyncPlanTest &t) {
             // The phone can keep one name of each two. The capitals come first in order and are
             // sent; a.jpg is one conflict and the whole folder b another, which is why y is in
             // neither count nor copy.
             t.write(t.mac / "A.JPG", "1");
             t.write(t.mac / "a.jpg", "2");
             t.write(t.mac / "B" / "x", "1");
             t.write(t.mac / "b" / "y", "2");
             t.dcim();
         },
         {dcimPath + "A.JPG", dcimPath + "B/x"},
         0,
         2},
        {"a name matched on the phone is not matched again",
         [](FolderSyncPlanTest &t) {
             // A.JPG comes first and takes the phone's a.jpg, as both have 2 bytes. The a.jpg here
             // then finds it used and clashes, or two files here would claim one copy.
             t.write(t.mac / "A.JPG", "12");
             t.write(t.mac / "a.jpg", "12");
             t.simulated.addFile(internal, t.dcim(), "a.jpg", "xy");
         },
         {},
         1,
         1},
    };
}

TEST_P(PushTest, PlansWhatThePhoneLacks) {
    // Runs after `SetUp`, so the phone is connected when the case adds its files, and before the
    // pair is made and planned.
    GetParam().arrange(*this);
    const std::optional<CopyPlan> plan = planned(pair(Direction::toPhone));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->error, std::nullopt);
    EXPECT_EQ(pathsOf(*plan), GetParam().copies);
    EXPECT_EQ(plan->upToDate, GetParam().upToDate);
    EXPECT_EQ(plan->conflicts, GetParam().conflicts);
}

// The description becomes the test's name. Names may not hold spaces or punctuation, so these turn
// into underscores.
INSTANTIATE_TEST_SUITE_P(Trees, PushTest, ::testing::ValuesIn(pushCases()),
                         [](const ::testing::TestParamInfo<PushCase> &info) {
                             std::string name = info.param.what;
                             // The cast is needed because `isalnum` is undefined for the negative
                             // values that a plain char can have.
                             std::ranges::replace_if(
                                 name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                                 '_');
                             return name;
                         });

// A plan consists of file copies, so an empty folder would be lost if folders were made along with
// their files. Planning itself makes them, before anything is enqueued.
TEST_F(FolderSyncPlanTest, AMissingPhoneFolderIsMadeEvenWhenEmpty) {
    fs::create_directories(mac / "Empty");
    write(mac / "Music" / "song.mp3", "la");
    dcim();

    const std::optional<CopyPlan> plan = planned(pair(Direction::toPhone));

    ASSERT_TRUE(plan);
    EXPECT_EQ(pathsOf(*plan), QStringList{"Internal shared storage/DCIM/Music/song.mp3"});
    const std::optional<std::uint32_t> empty = simulated.find(internal, "DCIM/Empty");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(simulated.children(internal, *empty).empty());
    const std::vector<std::shared_ptr<TransferItem>> items = enqueue(*plan);
    // The upload goes straight into the folder made while planning, so the plan must carry that
    // folder's new handle.
    EXPECT_EQ(items[0]->parentHandle(), simulated.find(internal, "DCIM/Music"));
    EXPECT_EQ(items[0]->replaces(), std::nullopt);
}

// Counts the objects read from the phone to show that folders made while planning are added to the
// listing in memory. Reading DCIM again after each of the four would cost at least 41 objects
// every time.
TEST_F(FolderSyncPlanTest, FoldersMadeJoinTheListingHeldSoTheParentIsReadOnce) {
    const std::uint32_t into = dcim();
    for (int index = 0; index < 40; ++index)
        simulated.addFile(internal, into, "old " + std::to_string(index) + ".txt", "x");
    for (const char *folder : {"A", "B", "C", "D"})
        write(mac / folder / "inside.txt", "y");
    // Taken after the arranging and the connecting, so the difference is what this planning reads.
    const std::uint64_t before = simulated.objectsRead();

    const std::optional<CopyPlan> plan = planned(pair(Direction::toPhone));

    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->copies.size(), 4u);
    // DCIM found in the root; DCIM listed once, its 40 objects and itself; and each new
    // folder's listing, which reads the folder alone.
    EXPECT_EQ(simulated.objectsRead() - before, 1u + 41u + 4u);
}

// The record is kept under the name here, A.JPG, and its date of 1 second after the epoch marks
// the file as changed since. The phone's file has the same size, which must not pass for up to
// date once a record says otherwise.
TEST_F(FolderSyncPlanTest, AChangedMacFileReplacesThePhonesCopyUnderThePhonesName) {
    write(mac / "A.JPG", "12345");
    const std::uint32_t old = simulated.addFile(internal, dcim(), "a.jpg", "abcde");
    const SyncFolder folder = pair(Direction::toPhone);
    sync->record(folder.id)->store("A.JPG", Entry{5, 1, std::nullopt});

    const std::optional<CopyPlan> plan = planned(folder);

    ASSERT_TRUE(plan);
    const std::vector<std::shared_ptr<TransferItem>> items = enqueue(*plan);
    ASSERT_EQ(items.size(), 1u);
    // The phone's spelling is kept, so the replaced file does not change its name there.
    EXPECT_EQ(items[0]->name, "a.jpg");
    EXPECT_EQ(items[0]->replaces(), old);
    EXPECT_EQ(items[0]->source(), mac / "A.JPG");
    EXPECT_EQ(items[0]->phonePath(), "Internal shared storage/DCIM/a.jpg");
}

// A file edited without a change of size after its copy finished, both ways: the finished
// copy copied the file as it was, so it stands for no copy of the edit.
TEST_F(FolderSyncPlanTest, AnEditThatKeepsTheSizeIsCopiedAgain) {
    auto notices = std::make_shared<RecordingNoticePresenter>();
    const Notice::PresenterScope installed{notices};
    // Not a whole number of quarter hours later, which a change of time zone could give.
    const auto edited = taken + 7min;
    // Made ahead of the loop because the upload round needs the folder before any phone file is
    // added.
    dcim();
    for (const Direction direction : {Direction::toMac, Direction::toPhone}) {
        SCOPED_TRACE(direction == Direction::toMac ? "to the computer" : "to the phone");
        fs::remove_all(mac);
        fs::create_directories(mac);
        // The first round leaves its file on the phone; the upload round would find it there and
        // not start from nothing.
        if (const std::optional<std::uint32_t> old = simulated.find(internal, "DCIM/notes.txt"))
            simulated.remove(*old);
        // Done at the start of a direction and not between its two copies: the finished first copy
        // has to be in the list when the edit is planned, as it is what could wrongly stand for
        // it.
        transfers_.clearFinished(std::nullopt);
        const SyncFolder folder = pair(direction);
        const auto copyNow = [&] {
            sync->copyNow({folder}, *phone, *this);
            ManualClock::settle();
        };
        // The first copy, its bytes put in place as the copy would.
        if (direction == Direction::toMac) {
            simulated.addFile(internal, dcim(), "notes.txt", "v1", taken);
        } else {
            write(mac / "notes.txt", "v1");
            // Sets the date exactly, so that the edit differs by the chosen 7 minutes and not by
            // the test's running time. The file clock has its own epoch, hence the conversion.
            fs::last_write_time(mac / "notes.txt", fs::file_time_type::clock::from_sys(taken));
        }
        copyNow();
        ASSERT_EQ(attempt->waiting().size(), 1u);
        if (direction == Direction::toMac)
            write(mac / "notes.txt", "v1");
        else
            simulated.addFile(internal, dcim(), "notes.txt", "v1");
        attempt->open(*attempt->waiting().front());
        ManualClock::settle();
        // The record must exist before the edit; without one, the equal sizes would make the
        // edited file look like one to take over.
        ASSERT_NE(sync->record(folder.id)->find("notes.txt"), nullptr);

        if (direction == Direction::toMac) {
            // "v2" has 2 bytes like "v1", so the later date is the one sign of the edit.
            simulated.replaceContent(*simulated.find(internal, "DCIM/notes.txt"),
                                     std::make_shared<mtpkit::sim::MemoryContent>("v2"), edited);
        } else {
            write(mac / "notes.txt", "v2");
            fs::last_write_time(mac / "notes.txt", fs::file_time_type::clock::from_sys(edited));
        }
        copyNow();

        // The first copy has ended, so the one waiting attempt is that of the edit.
        ASSERT_EQ(attempt->waiting().size(), 1u) << "the edit is not copied";
        EXPECT_EQ(sync->status().at(folder.id).summary.queued, 1);
        EXPECT_FALSE(notices->openTitles().contains("Everything is up to date"));
        attempt->open(*attempt->waiting().front());
        ManualClock::settle();
        notices->closeAllOpen(&ManualClock::settle);
    }
}

// Stops the planning in the middle of a listing, which is the state in which a second request or a
// stop can arrive.
TEST_F(FolderSyncPlanTest, APairBeingPlannedIsNotPlannedAgainAndStopEndsItQuietly) {
    simulated.addFile(internal, dcim(), "a.jpg", "a");
    const SyncFolder folder = pair(Direction::toMac);
    simulated.faults().hold(mtpkit::MTPOp::getObjectPropList);
    std::optional<std::optional<CopyPlan>> first;
    startPlanning(folder, first);
    // Without this wait the checks below could run before the planning has reached the phone.
    ASSERT_TRUE(simulated.faults().waitUntilHeld());
    EXPECT_TRUE(sync->isPlanning(folder));
    EXPECT_EQ(sync->status().at(folder.id), FolderSync::Status::scanning(0));

    std::optional<std::optional<CopyPlan>> second;
    startPlanning(folder, second);
    // Checked without settling: the second call ends at once with no plan, and the first goes on
    // undisturbed.
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, std::nullopt);
    EXPECT_TRUE(sync->isPlanning(folder));

    sync->cancel(folder.id);
    // The task and the status are gone at once, although the phone has not answered yet.
    EXPECT_TRUE(sync->tasks().empty());
    EXPECT_FALSE(sync->status().contains(folder.id));
    // The late answer lets the stopped planning run to its end. It must give no plan, and no error
    // or status may come back with it.
    simulated.faults().letGo();
    ManualClock::settle();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, std::nullopt);
    EXPECT_FALSE(sync->status().contains(folder.id));
}

TEST_F(FolderSyncPlanTest, APlanningCutOffByTheLossOfThePhoneShowsPhoneDisconnected) {
    simulated.addFile(internal, dcim(), "a.jpg", "a");
    // Planned on connect, a pair's planning is stopped by the phone's loss just before the
    // store hears of it.
    for (const bool stoppedFirst : {false, true}) {
        // A new pair in each round, so that the status of the first round cannot pass for that of
        // the second.
        const SyncFolder folder = pair(Direction::toMac);
        sync->add(folder, *phone);
        simulated.faults().hold(mtpkit::MTPOp::getObjectPropList);
        std::optional<std::optional<CopyPlan>> result;
        startPlanning(folder, result);
        ASSERT_TRUE(simulated.faults().waitUntilHeld());

        if (stoppedFirst)
            sync->cancel(folder.id);
        // Only the store is told of the loss; the listing is still held, so the status must be set
        // without waiting for the planning. With `stoppedFirst` there is no running task left to
        // learn it from.
        sync->deviceDisconnected(phone->historyKey());

        EXPECT_TRUE(sync->tasks().empty()) << stoppedFirst;
        EXPECT_EQ(sync->status().at(folder.id), FolderSync::Status::failed("Phone disconnected"))
            << stoppedFirst;
        simulated.faults().letGo();
        ManualClock::settle();
        ASSERT_TRUE(result) << stoppedFirst;
        EXPECT_EQ(*result, std::nullopt) << stoppedFirst;
        EXPECT_EQ(sync->status().at(folder.id), FolderSync::Status::failed("Phone disconnected"))
            << stoppedFirst << ": still there once the planning has ended";
    }
}

// One phone file "a.jpg" whose copy here was taken over and then edited by hand; then a
// time zone changes on one side. The phone writes its dates in its own zone and this
// computer reads them in its own: a change of this computer's zone keeps the phone's text
// and moves the instant read; a change of the phone's zone moves its text.
struct ZoneCase {
    const char *what;
    // These are POSIX zone strings, whose sign is the reverse of the usual one: "CET-1" is one
    // hour ahead of UTC and "HST12" twelve hours behind.
    const char *zoneBefore;
    const char *zoneAfter;
    // How far the phone's date text moves. Zero means that the phone stayed and this computer's
    // zone changed.
    std::chrono::minutes phoneMoved;
    bool unchanged;
};

// A shift that a zone change can explain is no edit. In the third case one text is read at UTC+12
// and then at UTC-12, which moves the instant by 24 hours, yet the text is the same. From CET to
// India the text moves by 4 hours 30 minutes, a whole number of quarter hours. One minute is not,
// and no zone is 15 hours ahead of UTC, so both of these are edits.
TEST_F(FolderSyncPlanTest, AChangeOfTimeZoneLeavesUnchangedPhoneFilesAndEditedCopiesAlone) {
    using std::chrono::hours;
    using std::chrono::minutes;
    const ZoneCase cases[] = {
        {"this computer moved an hour east", "UTC0", "CET-1", minutes(0), true},
        {"this computer moved to Nepal", "UTC0", "NPT-5:45", minutes(0), true},
        {"this computer crossed the date line: the same text a day apart", "KST-12", "HST12", minutes(0),
         true},
        {"the phone moved three hours west", "UTC0", "UTC0", hours(-3), true},
        {"the phone moved to India", "CET-1", "CET-1", hours(4) + minutes(30), true},
        {"a date a minute later is an edit", "UTC0", "UTC0", minutes(1), false},
        {"a date 15 hours later is an edit", "UTC0", "UTC0", hours(15), false},
    };
    const std::uint32_t file = simulated.addFile(internal, dcim(), "a.jpg", "abcde", taken);
    for (const ZoneCase &c : cases) {
        fs::remove_all(mac);
        write(mac / "a.jpg", "12345");
        const SyncFolder folder = pair(Direction::toMac);
        std::string phoneText;
        {
            // Limited to this block, so that the first zone is given up before the second is set.
            const TimeZone zone(c.zoneBefore);
            simulated.replaceContent(file, std::make_shared<mtpkit::sim::MemoryContent>("abcde"), taken);
            // Formatted in the zone before the change; this is the text that the phone goes on
            // reporting if it does not move itself.
            phoneText = mtpkit::MTPDate::format(taken);
            // Equal sizes and no record: the file is taken over, which writes the entry that the
            // second planning compares with.
            const std::optional<CopyPlan> first = planned(folder);
            ASSERT_TRUE(first) << c.what;
            ASSERT_EQ(first->upToDate, 1) << c.what << ": taken over";
        }
        // A copy wrongly planned after this would cost the user this edit, and the new length of
        // 11 bytes rules out another takeover by size.
        write(mac / "a.jpg", "edited here");

        const TimeZone zone(c.zoneAfter);
        // The same text read in the new zone gives another instant; the phone's own move is added
        // on top.
        const mtpkit::Date listed = *mtpkit::MTPDate::parse(phoneText) + c.phoneMoved;
        simulated.replaceContent(file, std::make_shared<mtpkit::sim::MemoryContent>("abcde"), listed);
        const std::optional<CopyPlan> plan = planned(folder);

        ASSERT_TRUE(plan) << c.what;
        // The entry for the file as it is now listed. It should be in the record when the file
        // counts as unchanged, so that the next comparison starts from the new zone.
        const Entry now{5,
                        std::chrono::duration_cast<std::chrono::seconds>(listed.time_since_epoch()).count(),
                        QString::fromStdString(mtpkit::MTPDate::format(listed))};
        const Entry *recorded = sync->record(folder.id)->find("a.jpg");
        ASSERT_NE(recorded, nullptr) << c.what;
        if (c.unchanged) {
            EXPECT_TRUE(plan->copies.empty()) << c.what;
            EXPECT_EQ(plan->upToDate, 1) << c.what;
            EXPECT_EQ(*recorded, now) << c.what << ": the record is brought up to date";
        } else {
            EXPECT_EQ(pathsOf(*plan), QStringList{"Internal shared storage/DCIM/a.jpg"}) << c.what;
            // For an edit the planning alone must not write the new date; if the copy were then
            // declined, the edit would be taken for copied.
            EXPECT_NE(*recorded, now) << c.what;
        }
        // Planning decides but does not write the file, so the edit made here is intact even where
        // a copy was planned.
        std::ifstream copy(mac / "a.jpg");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "edited here") << c.what;
    }
}

struct FailureCase {
    const char *what;
    // Can change the pair as well as the phone, since some failures lie in the pair's own paths.
    std::function<void(FolderSyncPlanTest &, SyncFolder &)> arrange;
    QString text;
};

// A failed planning still gives a plan, with no copies and the error set, unlike a stopped one,
// which gives none. The same text must appear in the plan and in the pair's status, and no task
// may be left behind.
TEST_F(FolderSyncPlanTest, AFailedPlanningGivesTheHeaderWithItsErrorAndShowsIt) {
    // Lies below the sandboxed home and is never made, which is why the messages can shorten it to
    // "~/Gone".
    const QString gone = QString::fromStdString((xdg.home() / "Gone").string());
    const FailureCase cases[] = {
        {"the computer folder is missing",
         [&](FolderSyncPlanTest &, SyncFolder &folder) { folder.macPath = gone; },
         "The folder “~/Gone” on this computer isn't there. If it's on an external drive, connect the "
         "drive."},
        {"the computer folder is missing, to the phone",
         [&](FolderSyncPlanTest &, SyncFolder &folder) {
             folder.macPath = gone;
             folder.direction = Direction::toPhone;
         },
         "The folder “~/Gone” on this computer isn't there. If it's on an external drive, connect the "
         "drive."},
        {"the phone path names a file",
         [](FolderSyncPlanTest &t, SyncFolder &folder) {
             t.simulated.addFile(internal, root, "notes.txt", "n");
             folder.phonePath = "Internal shared storage/notes.txt";
         },
         "“Internal shared storage/notes.txt” on the phone isn't a folder."},
        {"the phone folder is gone",
         [](FolderSyncPlanTest &, SyncFolder &folder) { folder.phonePath = "Internal shared storage/Nope"; },
         "“Internal shared storage/Nope” is no longer on the phone"},
        {"the phone fails a listing",
         [](FolderSyncPlanTest &t, SyncFolder &) {
             t.dcim();
             // 0x2002 is the MTP response code for a general error. Both listing operations are
             // made to answer with it, so that falling back from one to the other does not rescue
             // the planning.
             t.simulated.faults().answer(mtpkit::MTPOp::getObjectPropList, 0x2002, 10, 1);
             t.simulated.faults().answer(mtpkit::MTPOp::getObjectHandles, 0x2002, 10, 1);
         },
         "General error"},
    };
    for (const FailureCase &c : cases) {
        SyncFolder folder = pair(Direction::toMac);
        simulated.addFile(internal, dcim(), "a.jpg", "a");
        // Called after the pair is made, so it overrides the default paths and direction, and
        // before the planning that should fail.
        c.arrange(*this, folder);
        const std::optional<CopyPlan> plan = planned(folder);
        ASSERT_TRUE(plan) << c.what;
        EXPECT_EQ(plan->error, c.text) << c.what;
        EXPECT_TRUE(plan->copies.empty()) << c.what;
        EXPECT_EQ(sync->status().at(folder.id), FolderSync::Status::failed(c.text)) << c.what;
        EXPECT_TRUE(sync->tasks().empty()) << c.what;
    }
}

// A folder that cannot be read must fail the plan. If it were passed over as empty, the pair would
// seem complete while its files were left out.
TEST_F(FolderSyncPlanTest, AnUnreadableMacFolderFailsThePlanningWithTheSystemsMessage) {
    // Root can read the folder in spite of its permissions, so the failure would not occur.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    write(mac / "Locked" / "x", "x");
    fs::permissions(mac / "Locked", fs::perms::none);
    dcim();
    const std::optional<CopyPlan> plan = planned(pair(Direction::toPhone));
    // Restored before the assertions, because a failed ASSERT returns at once and would leave a
    // folder that cannot be cleaned up.
    fs::permissions(mac / "Locked", fs::perms::owner_all);
    ASSERT_TRUE(plan);
    ASSERT_TRUE(plan->error);
    EXPECT_TRUE(plan->error->contains("Permission denied")) << plan->error->toStdString();
}

} // namespace
