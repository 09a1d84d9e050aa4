/*
 * Drives the steps of a move against simulated phones and compares the model's phase, the files in
 * the move folder and the move's saved record. A test fills a phone, has looked make a model that
 * found its folders and apps, and runs step 1 with copyFrom, which also waits for the copies.
 * Tests that cut in midway start the step through heldAtListing, which leaves the phone holding
 * its answer for one folder; letGo has to follow before the walk can go on. A phone plugged in
 * again under the same key counts as the same phone, but the test has to fill it anew.
 */
#include "app/move/MoveModel.h"

#include "app/move/MoveTexts.h"
#include "app/move/tests/MoveScene.h"
#include "app/platform/Convert.h"
#include "app/platform/Paths.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/phone/FakeClock.h"
#include "testsupport/phone/TwinNames.h"

#include <QTest>

#include "MTPKit/codec/MTPObjectProperty.h"
#include "MTPKit/codec/MTPOp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <sstream>

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Phase = MoveModel::Phase;
using Step = MoveModel::Step;
using mtpkit::sim::PhoneStorage;
using mtpkit::sim::ReceivedCommand;

namespace {

const mtpkit::Date taken = mtpkit::Date(std::chrono::seconds(1765000000));

class MoveStepsTest : public ::testing::Test, protected test::MoveScene {
protected:
    // Gives the labels in the model's order with the unticked ones marked, so one comparison
    // covers order, wording and ticks.
    static std::vector<QString> names(const std::vector<MoveModel::TopFolder> &folders) {
        std::vector<QString> out;
        for (const auto &folder : folders)
            out.push_back(folder.label + (folder.enabled ? "" : " (off)"));
        return out;
    }
    static std::vector<QString> appIds(const std::vector<AppBackupModel::Found> &apps) {
        std::vector<QString> out;
        for (const auto &app : apps)
            out.push_back(app.app.id + (app.enabled ? "" : " (off)"));
        return out;
    }
    // Step 1 on the old phone, to its end and the end of its copies.
    void copyFrom(MoveModel &model) {
        model.copyFromOld(*this);
        finish(model);
    }
    fs::path files(const MoveModel &model) const { return model.destination() / "Files"; }
    // The path has to exist on the phone, since the optional that find returns is dereferenced.
    std::uint32_t handle(ConnectedDevice &phone, std::string_view path) {
        return *simulated(phone).find(PhoneStorage::internalID, path);
    }
    // How often the phone was asked to list `folder`: a listing asks for each property, its
    // names once.
    int listings(ConnectedDevice &phone, std::uint32_t folder) {
        return int(
            std::ranges::count_if(simulated(phone).commands(), [folder](const ReceivedCommand &command) {
                return command.operation == mtpkit::MTPOp::getObjectPropList &&
                       command.parameters.front() == folder &&
                       command.parameters.at(2) == mtpkit::MTPObjectProperty::objectFileName;
            }));
    }
    // Everything below `folder`, relative, each a line: "path=text" or "path/".
    static std::string listing(const fs::path &folder) {
        std::string out;
        std::vector<std::string> lines;
        std::error_code error;
        // Errors end the walk instead of throwing, so a folder that was never made gives an empty
        // listing.
        for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            const std::string relative = entry->path().lexically_relative(folder).generic_string();
            lines.push_back(entry->is_directory() ? relative + "/" : relative + "=" + text(entry->path()));
        }
        // A directory walk has no set order, so the lines are sorted by their bytes to make the
        // text comparable.
        std::ranges::sort(lines);
        for (const std::string &line : lines)
            out += line + "\n";
        return out;
    }
};

// Hidden folders, Android itself and plain files such as notes.txt are not offered, but android in
// small letters is a folder of its own and is. Ringtones and alarms are offered unticked. The
// order ignores case and compares numbers by value, which puts img9 before img10.
TEST_F(MoveStepsTest, OffersTheRootFoldersAPersonKeeps) {
    ConnectedDevice &phone = plugIn("OLD");
    mtpkit::sim::AppPhoneTree tree = this->tree(phone);
    for (const char *name :
         {"img10", "DCIM", "Download", ".thumbnails", "Android", "android", "Ringtones", "alarms", "img9"})
        root(phone, name);
    tree.file("notes.txt", "n");
    auto model = looked(phone);
    EXPECT_EQ(model->phase(), Phase::ready());
    EXPECT_EQ(names(model->folders()), (std::vector<QString>{"alarms (off)", "android", "DCIM", "Download",
                                                             "img9", "img10", "Ringtones (off)"}));
    EXPECT_TRUE(model->apps().empty());
}

// The grid and the progress line show a top folder's hidden characters by their codes, while
// the folder is still copied under the phone's own name.
TEST_F(MoveStepsTest, ATopFolderNamedWithHiddenCharactersIsShownByTheirCodes) {
    const std::string hostile = "Pixel\u202Eorp\n8\u200B\U000E0041";
    const QString marked = QStringLiteral("Pixel‹U+202E›orp‹U+000A›8‹U+200B›‹U+E0041›");
    ConnectedDevice &phone = plugIn("OLD");
    this->tree(phone).file(hostile + "/a.jpg", "aaa", taken);
    auto model = looked(phone);
    EXPECT_EQ(names(model->folders()), std::vector<QString>{marked});
    EXPECT_EQ(model->folders().front().name, QString::fromStdString(hostile));
    // Held at this folder, because the progress line names it only while the step is looking at
    // it.
    ASSERT_TRUE(heldAtListing(phone, hostile, [&] { model->copyFromOld(*this); }));
    EXPECT_EQ(transfers_.lookingAt(), "Looking at " + marked + "\u2026");
    simulated(phone).faults().letGo();
    ManualClock::settle();
}

TEST_F(MoveStepsTest, AppFoldersAreOfferedWhereTheyAreNotCopiedWithATopFolder) {
    ConnectedDevice &phone = plugIn("OLD");
    mtpkit::sim::AppPhoneTree tree = this->tree(phone);
    tree.whatsApp(mtpkit::sim::AppPhoneTree::whatsAppPlace, taken);
    tree.folder("WhatsApp/Media"); // an older place of the same app
    tree.signal(taken);
    tree.folder("Recordings");
    tree.file("Recordings/r.m4a", "r");
    auto model = looked(phone);
    // The app's current place lies below Android, which is not offered as a top folder, so
    // WhatsApp is offered as an app. Its folder in the root is then a separate top folder, marked
    // as the older one.
    EXPECT_EQ(names(model->folders()),
              (std::vector<QString>{"Recordings (older folder)", "Signal (older folder)",
                                    "WhatsApp (older folder)"}));
    EXPECT_EQ(appIds(model->apps()), (std::vector<QString>{"whatsapp"}))
        << "Signal and the recordings lie inside offered top folders";
}

// Here the root folder is the only place WhatsApp has. The app stands for it, and the folder is
// not offered a second time among the top folders, which would let the same files be copied twice.
TEST_F(MoveStepsTest, AnAppOnlyAtAnOlderRootPlaceTakesThatFolderOff) {
    ConnectedDevice &phone = plugIn("OLD");
    this->tree(phone).whatsApp(mtpkit::sim::AppPhoneTree::olderWhatsAppPlace, taken);
    root(phone, "DCIM");
    auto model = looked(phone);
    EXPECT_EQ(names(model->folders()), std::vector<QString>{"DCIM"});
    EXPECT_EQ(appIds(model->apps()), std::vector<QString>{"whatsapp"});
}

TEST_F(MoveStepsTest, TicksComeBackOnlyFromThisPhonesMove) {
    ConnectedDevice &phone = plugIn("OLD");
    root(phone, "DCIM");
    root(phone, "Download");
    this->tree(phone).whatsApp(mtpkit::sim::AppPhoneTree::whatsAppPlace, taken);
    auto first = looked(phone);
    // This move lies in the very folder the model proposes and leaves Download unticked, so
    // nothing but the phone's key keeps its ticks from being taken over.
    PhoneMove move{"x",
                   "OTHER",
                   taken,
                   taken,
                   Convert::fromPath(first->destination()),
                   std::vector<QString>{"DCIM"},
                   std::vector<QString>{}};
    move.save();
    EXPECT_EQ(names(looked(phone)->folders()), (std::vector<QString>{"DCIM", "Download"}))
        << "another phone's move";
    move.phoneKey = "OLD";
    // An absent list differs from an empty one: it says nothing about the apps, so they keep the
    // ticks the look gave them.
    move.chosenApps.reset();
    move.save();
    auto again = looked(phone);
    EXPECT_EQ(names(again->folders()), (std::vector<QString>{"DCIM", "Download (off)"}));
    EXPECT_EQ(appIds(again->apps()), std::vector<QString>{"whatsapp"}) << "an absent list keeps the ticks";
}

TEST_F(MoveStepsTest, AFailedLookKeepsWhatWasFound) {
    ConnectedDevice &phone = plugIn("OLD");
    root(phone, "DCIM");
    auto model = looked(phone);
    // The second look fails at the root's listing, after the first one already found DCIM.
    simulated(phone).faults().answerIn(mtpkit::MTPRootHandle, 0x2002);
    model->lookAtPhone();
    ManualClock::settle();
    EXPECT_EQ(model->phase().kind, Phase::Kind::failed);
    EXPECT_EQ(names(model->folders()), std::vector<QString>{"DCIM"});
}

TEST_F(MoveStepsTest, StepOneCopiesTheChosenFoldersAndThenOnlyWhatIsNew) {
    ConnectedDevice &phone = plugIn("OLD");
    mtpkit::sim::AppPhoneTree tree = this->tree(phone);
    tree.file("DCIM/Camera/a.jpg", "aaa", taken);
    tree.file("DCIM/.thumbnails/t.jpg", "t", taken);
    tree.file("DCIM/.nomedia", "", taken);
    tree.file("Music/m.mp3", "mm", taken);
    tree.whatsApp(mtpkit::sim::AppPhoneTree::whatsAppPlace, taken);
    auto model = looked(phone);
    model->setFolderEnabled("Music", false);

    copyFrom(*model);
    EXPECT_EQ(model->phase().kind, Phase::Kind::queued);
    EXPECT_EQ(model->phase().skipped, 0);
    // Music is missing because it was unticked. Thumbnail folders are left out below a top folder
    // too, while an empty file such as .nomedia is copied like any other.
    EXPECT_EQ(listing(files(*model)), "DCIM/\nDCIM/.nomedia=\nDCIM/Camera/\nDCIM/Camera/a.jpg=aaa\n");
    EXPECT_TRUE(fs::exists(model->destination() / "Apps" / "WhatsApp" / "WhatsApp" / "Databases"));
    const std::optional<PhoneMove> saved = PhoneMove::read(model->destination());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->chosenFolders, std::vector<QString>{"DCIM"});
    EXPECT_EQ(saved->chosenApps, std::vector<QString>{"whatsapp"});
    EXPECT_EQ(saved->fromOld, (PhoneMove::FromOld{true, 0})) << "every copy finished";
    ASSERT_EQ(model->moves().size(), 1u);
    PhoneMove listed = model->moves().front();
    EXPECT_TRUE(listed.fromOld && listed.fromOld->compared) << "listed again when step 1 ended";
    // The count of copies not finished moved on after the listing, as they ended.
    listed.fromOld = saved->fromOld;
    EXPECT_EQ(listed, *saved);

    // The files of the first run become the skipped ones of the second, which has just b.jpg with
    // its 2 bytes to copy. The creation date must survive, as the second run carries on the same
    // move instead of beginning a new one.
    const long long first = model->phase().files;
    tree.file("DCIM/Camera/b.jpg", "bb", taken);
    copyFrom(*model);
    EXPECT_EQ(model->phase(), Phase::queued(1, 2, first)) << "only the new file";
    EXPECT_EQ(PhoneMove::read(model->destination())->created, saved->created);
}

// An earlier build kept a zero-width space in the names it saved: such a copy is already
// there, and a file without one is copied under the safe name.
TEST_F(MoveStepsTest, StepOneFindsACopySavedUnderAnEarlierName) {
    ConnectedDevice &phone = plugIn("OLD");
    mtpkit::sim::AppPhoneTree tree = this->tree(phone);
    tree.file("DCIM/zwsp\u200B.jpg", "zz", taken);
    tree.file("DCIM/new\u200B.jpg", "nn", taken);
    auto model = looked(phone);
    fs::remove_all(model->destination());
    const fs::path earlier = files(*model) / "DCIM" / "zwsp\u200B.jpg";
    write(earlier, "zz");
    // The date has to match as well as the size. Left with the time of writing, the file would
    // count as a different one and be copied again.
    touch(earlier, taken);

    copyFrom(*model);

    EXPECT_EQ(model->phase().files, 1);
    EXPECT_EQ(model->phase().skipped, 1);
    EXPECT_EQ(listing(files(*model)), "DCIM/\nDCIM/new_.jpg=nn\nDCIM/zwsp\u200B.jpg=zz\n");
}

// Names that become one name here ("a<TAB>b.jpg" and "a_b.jpg"), of files and of folders,
// are two entries, each copied under a name of its own.
TEST_F(MoveStepsTest, StepOneCopiesEntriesWhoseNamesBecomeOneHereEachUnderANameOfItsOwn) {
    ConnectedDevice &phone = plugIn("OLD");
    mtpkit::sim::AppPhoneTree tree = this->tree(phone);
    tree.file("DCIM/f\tg/p.jpg", "in the tab's folder", taken);
    tree.file("DCIM/f_g/p.jpg", "in the underscore's folder", taken);
    std::vector<mtpkit::sim::TwinNames> cases = mtpkit::sim::TwinNames::all();
    for (std::size_t index = 0; index < cases.size(); ++index)
        for (const auto &[name, bytes] : cases[index].listed())
            tree.file("DCIM/Case " + std::to_string(index) + "/" + name, bytes, taken);
    auto model = looked(phone);

    copyFrom(*model);

    const fs::path dcim = files(*model) / "DCIM";
    // The tab's folder takes the name f_g, and the folder really called that moves to f_g (1).
    // Both hold a p.jpg, so if the two folders were merged, one file would land on the other or
    // need a number.
    EXPECT_EQ(listing(dcim / "f_g"), "p.jpg=in the tab's folder\n");
    EXPECT_EQ(listing(dcim / "f_g (1)"), "p.jpg=in the underscore's folder\n");
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const mtpkit::sim::TwinNames &twins = cases[index];
        SCOPED_TRACE(twins.what);
        const fs::path folder = dcim / ("Case " + std::to_string(index));
        EXPECT_EQ(text(folder / twins.twinHere), twins.twinBytes);
        EXPECT_EQ(text(folder / twins.plainHere), twins.plainBytes);
    }
    // The two p.jpg files, and two more for each case: the twin and the plain one.
    EXPECT_EQ(model->phase().files, 2 + 2 * static_cast<long long>(cases.size()));
}

TEST_F(MoveStepsTest, APhoneFolderNameNeverLeadsOutOfTheMoveFolder) {
    ConnectedDevice &phone = plugIn("OLD");
    // Both the top folder and what it holds have names that would climb out of the move folder if
    // they were used as paths. Slashes become underscores, and the file named with two dots gets
    // an underscore in front.
    const std::uint32_t hostile = root(phone, "x/../../escape");
    simulated(phone).addFile(PhoneStorage::internalID, hostile, "..", "up", taken);
    const std::uint32_t inner = simulated(phone).addFolder(PhoneStorage::internalID, hostile, "../..");
    simulated(phone).addFile(PhoneStorage::internalID, inner, "f", "f", taken);
    auto model = looked(phone);
    ASSERT_EQ(names(model->folders()), std::vector<QString>{"x/../../escape"});
    copyFrom(*model);
    EXPECT_EQ(listing(files(*model)), "x_.._.._escape/\nx_.._.._escape/_..=up\n")
        << "a subfolder named \"../..\" is hidden, and not copied";
    // The listing above sees only what is inside Files. This walk covers the whole home folder,
    // where the unusual word in the name would show an entry that landed elsewhere.
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(xdg.home()))
        if (entry.path().filename().string().find("escape") != std::string::npos)
            EXPECT_TRUE(Paths::below(entry.path(), model->destination())) << entry.path();
}

TEST_F(MoveStepsTest, CopiesGoToTheTransfersInBatchesAsFoldersAreCompared) {
    ConnectedDevice &phone = plugIn("OLD");
    mtpkit::sim::AppPhoneTree tree = this->tree(phone);
    for (int i = 0; i < 250; ++i)
        tree.file("DCIM/f" + std::to_string(i), "x");
    for (const char *folder : {"Music/a", "Music/b", "Music/c"})
        for (int i = 0; i < 99; ++i)
            tree.file(std::string(folder) + "/f" + std::to_string(i), "x");
    auto model = looked(phone);
    std::vector<long long> handedOver;
    QObject::connect(model.get(), &MoveModel::queuedSoFarChanged,
                     [&] { handedOver.push_back(model->queuedSoFar()); });
    copyFrom(*model);
    // The 250 files of DCIM go over together, as they come from one folder. The 99 of Music/a are
    // too few to go alone and wait for the 99 of Music/b, which makes 198. The last 99, from
    // Music/c, go when the walk ends.
    EXPECT_EQ(handedOver, (std::vector<long long>{250, 250 + 198, 250 + 297}));
    EXPECT_EQ(model->phase(), Phase::queued(547, 547, 0));
}

// One phone file "f" of 5 bytes dated `taken` in DCIM, against what the move folder holds.
struct SkipCase {
    const char *what;
    std::function<void(const fs::path &file)> arrange;
    // Whether the file is counted as one to copy, or else as already here; each case sets exactly
    // one of the two.
    bool planned;
    bool skipped;
    // Checks what is left at the path after the copy; a case that has nothing to check keeps this
    // empty one.
    std::function<void(const fs::path &file)> after = [](const fs::path &) {};
};

TEST_F(MoveStepsTest, StepOneDecidesByTypeSizeAndDate) {
    // The default text is as long as the phone's file but differs from it, so a case that is
    // skipped also shows that size and date decide and the contents are not compared.
    const auto file = [](mtpkit::Seconds apart, const char *bytes = "12345") {
        return [=](const fs::path &at) {
            write(at, bytes);
            // The date is set after writing, as writing would change it again.
            touch(at, taken + std::chrono::duration_cast<std::chrono::nanoseconds>(apart));
        };
    };
    // Dates less than 2 s apart in either direction count as the same: 1.9 s is skipped, while
    // exactly 2.0 s is copied again.
    const SkipCase cases[] = {
        {"nothing there", [](const fs::path &) {}, true, false},
        {"1.9 s apart", file(1.9s), false, true},
        {"1.9 s earlier", file(-1.9s), false, true},
        {"2.0 s apart", file(2s), true, false},
        {"another size", file(0s, "1234"), true, false},
        {"a link to a copy",
         [&](const fs::path &at) {
             // The target has the right size and date, so a check that followed the link would
             // skip the file. The link itself has to give way to a real copy.
             file(0s)(at.parent_path() / "target");
             fs::create_symlink(at.parent_path() / "target", at);
         },
         true, false,
         [](const fs::path &at) {
             EXPECT_EQ(text(at), "phone");
             EXPECT_EQ(text(at.parent_path() / "target"), "12345") << "the link's target is untouched";
         }},
        {"a folder", [](const fs::path &at) { fs::create_directories(at / "inside"); }, true, false,
         [](const fs::path &at) { EXPECT_TRUE(fs::is_directory(at / "inside")); }},
    };
    for (const SkipCase &c : cases) {
        // A key of its own for each case makes it a new phone, so the move saved by one case is
        // not taken for the next one's.
        ConnectedDevice &phone = plugIn("OLD-" + std::string(c.what));
        this->tree(phone).file("DCIM/f", "phone", taken);
        auto model = looked(phone);
        fs::remove_all(model->destination());
        c.arrange(files(*model) / "DCIM" / "f");
        copyFrom(*model);
        EXPECT_EQ(model->phase().files, c.planned ? 1 : 0) << c.what;
        EXPECT_EQ(model->phase().skipped, c.skipped ? 1 : 0) << c.what;
        c.after(files(*model) / "DCIM" / "f");
    }
}

// The phone stops answering while DCIM/Camera is listed: the watch says so once the read
// has waited more than 20 s, takes it back when the phone answers, and says nothing more
// once the step has ended.
TEST_F(MoveStepsTest, TheSilenceWatchFollowsAPhoneThatStopsAnswering) {
    // Two clocks are at work. This one tells how long the link's read has waited, and the scene's
    // clock lets the watch take its next look, so each check below moves this one first and the
    // scene's after it.
    auto link = std::make_shared<mtpkit::sim::FakeClock>();
    ConnectedDevice &phone = plugIn("OLD", "Pixel 7", link);
    this->tree(phone).file("DCIM/Camera/a.jpg", "aaa", taken);
    auto model = looked(phone);
    ASSERT_TRUE(heldAtListing(phone, "DCIM/Camera", [&] { model->copyFromOld(*this); }));
    // The phone took the request and keeps quiet: the link's read waits on.
    mtpkit::LinkActivity &activity = phone.mtp()->activity();
    activity.waiting(mtpkit::Seconds(5));

    link->advance(mtpkit::Seconds(20));
    clock->advanceWhileHeld(5s);
    EXPECT_FALSE(model->phoneSilent()) << "20 s is not more than 20 s";
    EXPECT_EQ(transfers_.lookingAt(), "Looking at DCIM\u2026");
    // Makes 21 s of waiting in all, the first time the limit of 20 s is passed.
    link->advance(mtpkit::Seconds(1));
    clock->advanceWhileHeld(5s);
    EXPECT_TRUE(model->phoneSilent());
    EXPECT_EQ(transfers_.lookingAt(), "Waiting for the phone: unlock it");

    activity.received();
    clock->advanceWhileHeld(5s);
    EXPECT_FALSE(model->phoneSilent());
    EXPECT_EQ(transfers_.lookingAt(), "Looking at DCIM\u2026");

    simulated(phone).faults().letGo();
    ManualClock::settle();
    EXPECT_EQ(model->phase(), Phase::queued(1, 3, 0));
    // The link falls silent again for far longer than the limit, but no step is running that the
    // silence could hold up.
    activity.waiting(mtpkit::Seconds(5));
    link->advance(mtpkit::Seconds(60));
    clock->advance(30s);
    EXPECT_FALSE(model->phoneSilent()) << "the watch ended with its step";
    EXPECT_EQ(transfers_.lookingAt(), std::nullopt);
    activity.received();
}

// Stop while DCIM/b is listed, after DCIM/a's 120 files were handed over: those copies are
// cancelled with the step and nothing more is handed over, the sheet is told what was
// left, the move's record says it is not whole here, and step 1 again copies it all.
TEST_F(MoveStepsTest, StopDuringStepOneStopsItsCopies) {
    ConnectedDevice &phone = plugIn("OLD");
    mtpkit::sim::AppPhoneTree tree = this->tree(phone);
    // Enough files to be handed over as a batch before the walk reaches DCIM/b, so the stop finds
    // copies already in the transfers.
    for (int i = 0; i < 120; ++i)
        tree.file("DCIM/a/f" + std::to_string(i), "x", taken);
    tree.file("DCIM/b/later.jpg", "b", taken);
    tree.file("DCIM/own.jpg", "o", taken);
    auto model = looked(phone);
    ASSERT_TRUE(heldAtListing(phone, "DCIM/b", [&] { model->copyFromOld(*this); }));
    ASSERT_EQ(transfers_.items().size(), 120u);
    // Stopping comes before the phone is let go, so the held answer reaches a step that has
    // already ended.
    model->stop();
    simulated(phone).faults().letGo();
    ManualClock::settle();
    finishTransfers();
    EXPECT_EQ(model->phase(), Phase::stopped(MoveTexts::stoppedFromOld(120, 120)));
    EXPECT_EQ(transfers_.items().size(), 120u) << "nothing handed over after the stop";
    for (const auto &item : transfers_.items())
        EXPECT_EQ(item->state().kind, TransferItem::State::Kind::cancelled)
            << item->phonePath().toStdString();
    EXPECT_FALSE(fs::exists(files(*model) / "DCIM" / "a" / "f0"));
    EXPECT_EQ(transfers_.lookingAt(), std::nullopt);
    // DCIM/b/later.jpg is not among the 121, because its folder was never compared. The false
    // beside the count says that more may be lacking than it tells.
    EXPECT_EQ(PhoneMove::read(model->destination())->fromOld, (PhoneMove::FromOld{false, 121}))
        << "the cancelled copies, and DCIM's own file, compared after the stop";

    copyFrom(*model);
    // The 120 files of DCIM/a, later.jpg and own.jpg, at one byte each. None is skipped, since the
    // stop left no copy behind.
    EXPECT_EQ(model->phase(), Phase::queued(122, 122, 0));
    EXPECT_EQ(text(files(*model) / "DCIM" / "b" / "later.jpg"), "b");
    EXPECT_EQ(PhoneMove::read(model->destination())->fromOld, (PhoneMove::FromOld{true, 0}));
}

// Step 1 whose copies of DCIM/Camera fail (the phone lost the files between the listing and
// their copies): steps 2 and 3 on the new phone copy and check what is here, and step 3
// says that two files of the old phone never arrived rather than that everything is on
// the new phone. Once step 1 has copied them, the check passes.
TEST_F(MoveStepsTest, StepOneWithFailedCopiesIsNeverCalledSafe) {
    ConnectedDevice &old = plugIn("OLD");
    mtpkit::sim::AppPhoneTree tree = this->tree(old);
    tree.file("DCIM/a.jpg", "aaa", taken);
    tree.file("DCIM/Camera/b.jpg", "bb", taken);
    tree.file("DCIM/Camera/c.jpg", "c", taken);
    tree.file("Music/m.mp3", "mm", taken);
    auto model = looked(old);
    // At Music the walk has already listed DCIM and found its files to copy. Removing two of them
    // now makes their copies fail, where an earlier removal would have kept them from being found
    // at all.
    ASSERT_TRUE(heldAtListing(old, "Music", [&] { model->copyFromOld(*this); }));
    for (const char *lost : {"DCIM/Camera/b.jpg", "DCIM/Camera/c.jpg"})
        simulated(old).remove(handle(old, lost));
    simulated(old).faults().letGo();
    finish(*model);
    ASSERT_EQ(model->phase().kind, Phase::Kind::queued);
    // The 8 bytes cover all four files found. The two that arrived, a.jpg and m.mp3, make up 5 of
    // them, and b.jpg and c.jpg failed.
    EXPECT_EQ(model->fromOldEnded(), (StepOneCopies::Tally{3 + 2 + 1 + 2, 2, 3 + 2, 2, 0, 0}))
        << "the line tells the two copies that failed";
    closeNotices();
    EXPECT_EQ(PhoneMove::read(model->destination())->fromOld, (PhoneMove::FromOld{true, 2}));

    auto onNew = this->model(plugIn("NEW", "Pixel 8"));
    ASSERT_TRUE(onNew->chosenMove());
    onNew->copyToNew(*this);
    finish(*onNew);
    // Only what reached this computer can go to the new phone: a.jpg with 3 bytes and m.mp3 with
    // 2.
    EXPECT_EQ(onNew->phase(), Phase::queued(2, 5, 0));
    onNew->check();
    ManualClock::settle();
    EXPECT_EQ(onNew->phase(), Phase::failed(MoveTexts::notFromOld({true, 2}, "Pixel 7")));
    EXPECT_FALSE(onNew->phase().message.contains("safe"));
    closeNotices();

    tree.file("DCIM/Camera/b.jpg", "bb", taken);
    tree.file("DCIM/Camera/c.jpg", "c", taken);
    copyFrom(*model);
    // b.jpg and c.jpg bring the missing 3 bytes, while a.jpg and m.mp3 are already here and are
    // skipped.
    EXPECT_EQ(model->phase(), Phase::queued(2, 3, 2));
    closeNotices();
    onNew->copyToNew(*this);
    finish(*onNew);
    onNew->check();
    ManualClock::settle();
    EXPECT_EQ(onNew->phase(), Phase::checked(MoveModel::Check{4, 3 + 2 + 1 + 2, {}}));
}

// The old phone unplugged while step 1 walks it: the sheet is told the phone went, in its
// name, and when the same phone is plugged in again the step carries on to its end, the
// folders it had not reached included. A step pressed while it is away says so.
TEST_F(MoveStepsTest, StepOneCutByAnUnplugCarriesOnWhenThePhoneIsBack) {
    const auto fill = [&](ConnectedDevice &phone) {
        mtpkit::sim::AppPhoneTree tree = this->tree(phone);
        tree.file("DCIM/a/inside.jpg", "a", taken);
        tree.file("DCIM/b/later.jpg", "b", taken);
        tree.file("Music/m.mp3", "mm", taken);
    };
    ConnectedDevice &old = plugIn("OLD");
    fill(old);
    auto model = looked(old);
    ASSERT_TRUE(heldAtListing(old, "DCIM/b", [&] { model->copyFromOld(*this); }));
    // The held answer is let go after the phone was told to disconnect and before anything waits
    // for its calls. Earlier, the walk could go on with a phone still attached; later, the wait
    // would be for a call that cannot end.
    unplugNow(old, [&] { simulated(old).faults().letGo(); });
    EXPECT_EQ(
        model->phase(),
        Phase::waiting(
            "Pixel 7 was disconnected. Copying carries on when it's connected again, as long as Corvane "
            "stays open (after a quit, copy again: it copies only what's missing)."));
    EXPECT_EQ(transfers_.lookingAt(), std::nullopt);

    clock->advance(10s);
    // The failed press changes the phase but does not end the wait: once the phone is back, the
    // same step still runs to its end.
    model->copyFromOld(*this);
    EXPECT_EQ(model->phase(), Phase::failed("Pixel 7 isn't connected. Connect it, then try again."));

    ConnectedDevice &back = plugIn("OLD");
    fill(back);
    // Gives the waiting step time to notice that its phone is back. The model then has to point to
    // the new device, as the old one is gone.
    clock->advance(2s);
    finish(*model);
    EXPECT_EQ(model->device.data(), &back);
    EXPECT_EQ(model->phase().kind, Phase::Kind::queued);
    EXPECT_EQ(listing(files(*model)),
              "DCIM/\nDCIM/a/\nDCIM/a/inside.jpg=a\nDCIM/b/\nDCIM/b/later.jpg=b\nMusic/\nMusic/m.mp3=mm\n");
}

// Stop while step 1 waits for its phone: nothing carries on when the phone is back.
TEST_F(MoveStepsTest, StopEndsTheWaitForThePhone) {
    ConnectedDevice &old = plugIn("OLD");
    this->tree(old).file("DCIM/a/inside.jpg", "a", taken);
    auto model = looked(old);
    ASSERT_TRUE(heldAtListing(old, "DCIM/a", [&] { model->copyFromOld(*this); }));
    unplugNow(old, [&] { simulated(old).faults().letGo(); });
    model->stop();
    this->tree(plugIn("OLD")).file("DCIM/a/inside.jpg", "a", taken);
    // Well beyond the 2 s after which a waiting step carries on in the test above, so a step that
    // was still waiting would show itself here.
    clock->advance(10s);
    finish(*model);
    // The cut came while the first folder with a file in it was being listed, so nothing had been
    // handed over that could be left behind.
    EXPECT_EQ(model->phase(), Phase::stopped(MoveTexts::stoppedFromOld(0, 0)));
    EXPECT_TRUE(transfers_.items().empty());
}

// Step 1 whose sheet let go of its model while it compared, cut by an unplug after DCIM/a's
// 120 copies were handed over: the step carries on when the same phone is back, to every
// chosen folder, and tells the whole step in its line and in one report.
TEST_F(MoveStepsTest, StepOneCarriesOnWithItsSheetClosed) {
    const auto fill = [&](ConnectedDevice &phone) {
        mtpkit::sim::AppPhoneTree tree = this->tree(phone);
        for (int i = 0; i < 120; ++i)
            tree.file("DCIM/a/f" + std::to_string(i), "x", taken);
        tree.file("DCIM/b/later.jpg", "b", taken);
        tree.file("Download/d.pdf", "dd", taken);
        tree.file("Music/m.mp3", "mm", taken);
    };
    ConnectedDevice &old = plugIn("OLD");
    fill(old);
    auto model = looked(old);
    const fs::path destination = model->destination();
    ASSERT_TRUE(heldAtListing(old, "DCIM/b", [&] { model->copyFromOld(*this); }));
    ASSERT_EQ(transfers_.items().size(), 120u);
    std::vector<Phase> phases;
    // Captures a plain pointer, since a shared one would keep the model alive and the checks on
    // kept below would prove nothing.
    QObject::connect(model.get(), &MoveModel::phaseChanged,
                     [&phases, shown = model.get()] { phases.push_back(shown->phase()); });
    const std::weak_ptr<MoveModel> kept = model;
    // From here on the test holds just a weak pointer, so the model lives only as long as the
    // running step holds on to it.
    model.reset();
    unplugNow(old, [&] { simulated(old).faults().letGo(); });
    ASSERT_FALSE(kept.expired()) << "held while it waits for the phone";
    EXPECT_EQ(kept.lock()->phase().kind, Phase::Kind::waiting);

    ConnectedDevice &back = plugIn("OLD");
    fill(back);
    // This picks up the copies that the unplug cut off. The walk through the folders is carried on
    // separately, once the clock moves.
    transfers_.resumeInterrupted(back);
    clock->advance(2s);
    ManualClock::settle();
    finishTransfers();
    std::string expected = "DCIM/\nDCIM/a/\n";
    std::vector<std::string> copies;
    for (int i = 0; i < 120; ++i)
        copies.push_back("DCIM/a/f" + std::to_string(i) + "=x\n");
    // Sorted as whole lines, as listing does it: the equals sign comes after the digits, so the
    // line of f10 stands before that of f1. Sorting by number or by bare name would give another
    // order.
    std::ranges::sort(copies);
    for (const std::string &line : copies)
        expected += line;
    expected += "DCIM/b/\nDCIM/b/later.jpg=b\nDownload/\nDownload/d.pdf=dd\nMusic/\nMusic/m.mp3=mm\n";
    EXPECT_EQ(listing(destination / "Files"), expected);
    ASSERT_FALSE(phases.empty());
    // 120 files of one byte, later.jpg with 1, d.pdf with 2 and m.mp3 with 2 make 123 files and
    // 125 bytes. The copies from before the unplug count as copied by this step, not as skipped.
    EXPECT_EQ(phases.back(), Phase::queued(123, 125, 0)) << "the whole step, both its parts";
    EXPECT_TRUE(kept.expired()) << "let go once its walk ended";
    closeNotices();
    EXPECT_EQ(std::ranges::count(notices->notices(), QStringLiteral("Move to New Phone finished"),
                                 &RecordingNoticePresenter::Record::title),
              1);
    EXPECT_EQ(PhoneMove::read(destination)->fromOld, (PhoneMove::FromOld{true, 0}));
}

// Stop while step 1 waits for its phone, with copies cut off by the unplug: they are
// cancelled, and the phone's return resumes none of them.
TEST_F(MoveStepsTest, StopAfterAnUnplugEndsTheStepsCopies) {
    const auto fill = [&](ConnectedDevice &phone) {
        mtpkit::sim::AppPhoneTree tree = this->tree(phone);
        for (int i = 0; i < 120; ++i)
            tree.file("DCIM/a/f" + std::to_string(i), "x", taken);
        tree.file("DCIM/b/later.jpg", "b", taken);
    };
    ConnectedDevice &old = plugIn("OLD");
    fill(old);
    auto model = looked(old);
    ASSERT_TRUE(heldAtListing(old, "DCIM/b", [&] { model->copyFromOld(*this); }));
    unplugNow(old, [&] { simulated(old).faults().letGo(); });
    ASSERT_EQ(model->phase().kind, Phase::Kind::waiting);
    model->stop();
    // The stop itself cancels the interrupted copies and tells their number at once, without
    // waiting for the phone.
    EXPECT_EQ(model->phase(), Phase::stopped(MoveTexts::stoppedFromOld(120, 120)));

    ConnectedDevice &back = plugIn("OLD");
    fill(back);
    // Resuming is asked for just as when a phone returns in the middle of a step, but the
    // cancelled copies must not start again.
    transfers_.resumeInterrupted(back);
    clock->advance(10s);
    ManualClock::settle();
    finishTransfers();
    ASSERT_EQ(transfers_.items().size(), 120u);
    for (const auto &item : transfers_.items())
        EXPECT_EQ(item->state().kind, TransferItem::State::Kind::cancelled)
            << item->phonePath().toStdString();
    // In a listing only the lines of files carry an equals sign, so folders that were already made
    // do not matter here.
    EXPECT_EQ(listing(files(*model)).find('='), std::string::npos) << "nothing copied after the stop";
    EXPECT_EQ(model->phase(), Phase::stopped(MoveTexts::stoppedFromOld(120, 120)));
}

// A step 1 stopped while it waits for its phone, whose first copy the phone's return had
// already brought: its one report says it stopped, never that it finished.
TEST_F(MoveStepsTest, AStoppedStepOneIsReportedAsStopped) {
    const auto fill = [&](ConnectedDevice &phone) {
        mtpkit::sim::AppPhoneTree tree = this->tree(phone);
        tree.file("DCIM/a.jpg", "aaa", taken);
        tree.file("Music/m.mp3", "mm", taken);
    };
    ConnectedDevice &old = plugIn("OLD");
    fill(old);
    auto model = looked(old);
    ASSERT_TRUE(heldAtListing(old, "Music", [&] { model->copyFromOld(*this); }));
    unplugNow(old, [&] { simulated(old).faults().letGo(); });
    ConnectedDevice &back = plugIn("OLD");
    fill(back);
    transfers_.resumeInterrupted(back);
    // Finishes the resumed copy without moving the clock, so the step itself is still waiting when
    // it is stopped.
    finishTransfers();
    ASSERT_EQ(text(files(*model) / "DCIM" / "a.jpg"), "aaa");
    ASSERT_EQ(model->phase().kind, Phase::Kind::waiting) << "not yet back to the step";

    model->stop();
    ManualClock::settle();
    closeNotices();
    // Nothing is left behind: the one copy handed over has arrived, and Music was never compared,
    // so its file was not yet found to copy.
    EXPECT_EQ(model->phase(), Phase::stopped(MoveTexts::stoppedFromOld(0, 0)));
    QStringList titles;
    for (const auto &notice : notices->notices())
        titles << notice.title;
    EXPECT_EQ(titles, QStringList{"Move to New Phone stopped"});
}

// The app folder found by the look is gone when step 1 reaches it: the step fails with the
// lookup's message, and the folders handed over before it still copy.
TEST_F(MoveStepsTest, AnAppFolderDeletedSinceTheLookFailsTheStep) {
    ConnectedDevice &phone = plugIn("OLD");
    mtpkit::sim::AppPhoneTree tree = this->tree(phone);
    tree.file("DCIM/a.jpg", "aaa", taken);
    tree.whatsApp(mtpkit::sim::AppPhoneTree::whatsAppPlace, taken);
    auto model = looked(phone);
    ASSERT_EQ(appIds(model->apps()), std::vector<QString>{"whatsapp"});
    // Removed after the look, so the model still has WhatsApp ticked and learns of the loss only
    // when the step looks its folder up.
    simulated(phone).remove(handle(phone, "Android/media/com.whatsapp"));

    copyFrom(*model);
    EXPECT_EQ(model->phase().kind, Phase::Kind::failed);
    EXPECT_EQ(
        model->phase().message,
        "\u201cInternal shared storage/Android/media/com.whatsapp/WhatsApp\u201d is no longer on the phone");
    EXPECT_EQ(text(files(*model) / "DCIM" / "a.jpg"), "aaa");
    EXPECT_FALSE(fs::exists(model->destination() / "Apps" / "WhatsApp"));
    EXPECT_EQ(transfers_.lookingAt(), std::nullopt);
    EXPECT_FALSE(model->phoneSilent());
}

// A phone that lists DCIM inside itself and inside its own subfolder: each folder is
// listed once and the step ends.
TEST_F(MoveStepsTest, AFolderListedInsideItselfIsWalkedOnce) {
    ConnectedDevice &phone = plugIn("OLD");
    mtpkit::sim::AppPhoneTree tree = this->tree(phone);
    tree.file("DCIM/a.jpg", "aaa", taken);
    tree.file("DCIM/sub/b.jpg", "bb", taken);
    const std::uint32_t dcim = handle(phone, "DCIM");
    // DCIM now appears among its own entries, and the next line puts it inside its subfolder as
    // well. A walk that did not remember the folders it had been to would go round without end.
    simulated(phone).faults().listInside(dcim, dcim);
    simulated(phone).faults().listInside(handle(phone, "DCIM/sub"), dcim);
    auto model = looked(phone);
    copyFrom(*model);
    EXPECT_EQ(model->phase(), Phase::queued(2, 5, 0));
    // Counts the listings since the phone was plugged in, so it also shows that the look did not
    // list DCIM.
    EXPECT_EQ(listings(phone, dcim), 1);
    EXPECT_EQ(listing(files(*model)), "DCIM/\nDCIM/a.jpg=aaa\nDCIM/sub/\nDCIM/sub/b.jpg=bb\n");
}

} // namespace
