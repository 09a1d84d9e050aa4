#include "app/move/MoveModel.h"

#include "app/move/tests/MoveScene.h"
#include "app/platform/Convert.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/phone/MemoryContent.h"

#include "MTPKit/codec/MTPObjectProperty.h"
#include "MTPKit/codec/MTPOp.h"

#include <functional>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace corvane;
namespace fs = std::filesystem;
using Phase = MoveModel::Phase;
using Check = MoveModel::Check;
using mtpkit::sim::PhoneStorage;

namespace {

class MoveToNewTest : public ::testing::Test, protected test::MoveScene {
protected:
    fs::path folder = xdg.home() / "move";
    PhoneMove move{"Old", "OLD", {}, {}, Convert::fromPath(folder), std::nullopt, std::nullopt};

    void place(const std::string &path, std::string_view text) { write(folder / path, text); }
    std::shared_ptr<MoveModel> newPhone() {
        move.save();
        auto model = this->model(plugIn("NEW"));
        model->setChosenMove(move);
        return model;
    }
    void run(const std::function<void()> &step) {
        step();
        ManualClock::settle();
        finishTransfers();
    }
    // Step 2, each of whose copies must complete, then step 3: the phase step 2 ended in,
    // and the number of files the check then finds missing.
    std::pair<Phase, long long> copyThenCheck(MoveModel &model) {
        run([&] { model.copyToNew(*this); });
        const Phase copied = model.phase();
        for (const auto &item : transfers_.items())
            EXPECT_EQ(item->state().kind, TransferItem::State::Kind::completed) << item->name.toStdString();
        run([&] { model.check(); });
        EXPECT_EQ(model.phase().kind, Phase::Kind::checked);
        return {copied, model.phase().check.missingCount()};
    }
};

TEST_F(MoveToNewTest, PlacesAreTopFoldersByCodePointThenTheApps) {
    for (const char *name : {"b", "DCIM", "B", "a", "Music", ".hidden"})
        fs::create_directories(folder / "Files" / name);
    place("Files/loose.txt", "not a place");
    fs::create_directories(xdg.home() / "elsewhere");
    fs::create_directory_symlink(xdg.home() / "elsewhere", folder / "Files" / "linked");
    place("Apps/WhatsApp/WhatsApp/Databases/msgstore.db.crypt14", "db");
    place("Apps/Voice and Call Recordings/Music Recordings/r.m4a", "r");
    std::vector<std::pair<QString, QString>> got;
    for (const MoveModel::Place &place : MoveModel::places(move, "Internal"))
        got.emplace_back(place.phonePath, place.label);
    const std::vector<std::pair<QString, QString>> expected{
        {"Internal/.hidden", ".hidden"},
        {"Internal/B", "B"},
        {"Internal/DCIM", "DCIM"},
        {"Internal/Music", "Music"},
        {"Internal/a", "a"},
        {"Internal/b", "b"},
        {"Internal/Android/media/com.whatsapp/WhatsApp", "WhatsApp"},
        {"Internal/Music/Recordings", "Voice and Call Recordings"},
    };
    EXPECT_EQ(got, expected);
}

TEST_F(MoveToNewTest, CopiesTheMoveAndChecksEveryFileArrived) {
    place("Files/DCIM/Camera/IMG_1.JPG", "one");
    place("Files/DCIM/Camera/IMG_2.JPG", "two");
    place("Files/DCIM/Camera/gone.jpg", "gone");
    place("Files/DCIM/.DS_Store", "finder");
    place("Files/DCIM/.IMG_3.JPG.0123456789abcdef0123456789abcdef.corvane-part", "partial");
    place("Files/Music/Cafe\u0301.mp3", "song");
    place("Apps/WhatsApp/WhatsApp/Databases/msgstore.db.crypt14", "db");
    auto model = newPhone();
    ConnectedDevice &phone = *model->device;
    mtpkit::sim::AppPhoneTree tree = this->tree(phone);
    tree.file("DCIM/camera/img_1.jpg", "one");
    tree.file("Music/Caf\u00e9.mp3", "song");

    run([&] { model->copyToNew(*this); });
    // The uploads' planner tells names apart by their code points: the decomposed name is
    // uploaded beside the composed one.
    EXPECT_EQ(model->phase(), Phase::queued(4, 3 + 4 + 4 + 2, 1));
    EXPECT_EQ(phoneText(phone, "DCIM/camera/IMG_2.JPG"), "two");
    EXPECT_EQ(phoneText(phone, "Android/media/com.whatsapp/WhatsApp/Databases/msgstore.db.crypt14"), "db");
    EXPECT_EQ(phoneText(phone, "DCIM/.IMG_3.JPG.0123456789abcdef0123456789abcdef.corvane-part"), "(none)")
        << "our partial download is no file of the move";

    run([&] { model->check(); });
    const Check complete{5, 3 + 3 + 4 + 4 + 2, {}};
    EXPECT_EQ(model->phase(), Phase::checked(complete));

    // On the new phone: one file another size, one removed, one renamed; an app's file
    // rewritten by its app.
    simulated(phone).replaceContent(*simulated(phone).find(PhoneStorage::internalID, "DCIM/camera/IMG_2.JPG"),
                                    std::make_shared<mtpkit::sim::MemoryContent>("2"));
    simulated(phone).remove(*simulated(phone).find(PhoneStorage::internalID, "DCIM/camera/gone.jpg"));
    simulated(phone).remove(*simulated(phone).find(PhoneStorage::internalID, "Music/Caf\u00e9.mp3"));
    simulated(phone).remove(*simulated(phone).find(PhoneStorage::internalID, "Music/Cafe\u0301.mp3"));
    tree.file("Music/Other.mp3", "song");
    simulated(phone).replaceContent(
        *simulated(phone).find(PhoneStorage::internalID,
                               "Android/media/com.whatsapp/WhatsApp/Databases/msgstore.db.crypt14"),
        std::make_shared<mtpkit::sim::MemoryContent>("database grew"));
    run([&] { model->check(); });
    EXPECT_EQ(model->phase(), Phase::checked(Check{5, 16, {{"DCIM", 2, 3 + 4}, {"Music", 1, 4}}}));

    // Copying the missing files brings back the removed and renamed ones, never replaces
    // the altered one.
    run([&] { model->copyToNew(*this); });
    EXPECT_EQ(model->phase(), Phase::queued(2, 4 + 4, 1, {"DCIM/Camera/IMG_2.JPG"}));
    EXPECT_EQ(phoneText(phone, "DCIM/camera/IMG_2.JPG"), "2");
    run([&] { model->check(); });
    EXPECT_EQ(model->phase(), Phase::checked(Check{5, 16, {{"DCIM", 1, 3}}}));
}

TEST_F(MoveToNewTest, TheCheckMatchesNamesAsTheyAreMeant) {
    struct Case {
        const char *what;
        std::string mac;
        std::string phone; // "" for none
        std::string phoneText;
        bool missing;
    };
    const Case cases[] = {
        {"case", "Files/DCIM/Camera/IMG_1.JPG", "DCIM/camera/img_1.jpg", "12345", false},
        {"decomposed here, composed there", "Files/Music/Cafe\u0301.mp3", "Music/Caf\u00e9.mp3", "12345",
         false},
        {"another size in a top folder", "Files/DCIM/a.jpg", "DCIM/a.jpg", "1234", true},
        {"another size in an app's place", "Apps/Signal/Signal/b.backup", "Signal/Backups/b.backup", "1",
         false},
        {"only here", "Files/DCIM/new.jpg", "", "", true},
    };
    for (const Case &c : cases)
        place(c.mac, "12345");
    place("Files/DCIM/.DS_Store", "finder");
    place("Apps/WhatsApp/WhatsApp/Databases/msgstore.db.crypt14", "db");
    place("Apps/WhatsApp/WhatsApp/Databases/msgstore-increment-1.db.crypt14", "old");
    touch(folder / "Apps/WhatsApp/WhatsApp/Databases/msgstore-increment-1.db.crypt14", mtpkit::Date{});
    auto model = newPhone();
    for (const Case &c : cases)
        if (!c.phone.empty())
            this->tree(*model->device).file(c.phone, c.phoneText);
    this->tree(*model->device)
        .file("Android/media/com.whatsapp/WhatsApp/Databases/msgstore.db.crypt14", "db");
    run([&] { model->check(); });
    ASSERT_EQ(model->phase().kind, Phase::Kind::checked);
    EXPECT_EQ(model->phase().check, (Check{6, 5 * 5 + 2, {{"DCIM", 2, 10}}}))
        << "neither .DS_Store nor the older increment counts";
}

// Names in one folder that are alike without regard to case or Unicode form: where either
// side holds two of them, each is matched by its exact name, so the check finds missing
// exactly what copying to the phone copies, and a pair copied whole passes.
TEST_F(MoveToNewTest, NamesAlikeInOneFolderAreMatchedExactly) {
    const std::string composed = "\u00c5ngstr\u00f6m.txt";
    const std::string decomposed = "A\u030angstro\u0308m.txt";
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> mac;   // name in Files/Docs, text
        std::vector<std::pair<std::string, std::string>> phone; // name in Docs, text
        long long missing;
    };
    const Case cases[] = {
        {"both forms on both sides",
         {{composed, "aaa"}, {decomposed, "bbbbb"}},
         {{composed, "aaa"}, {decomposed, "bbbbb"}},
         0},
        {"both forms here, one on the phone",
         {{composed, "aaa"}, {decomposed, "bbbbb"}},
         {{composed, "aaa"}},
         1},
        {"one form here, both on the phone",
         {{decomposed, "bbbbb"}},
         {{composed, "aaa"}, {decomposed, "bbbbb"}},
         0},
        {"two cases on the phone", {{"IMG.jpg", "12"}}, {{"img.jpg", "1"}, {"IMG.jpg", "12"}}, 0},
    };
    int serial = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        for (const auto &[name, text] : c.mac)
            place("Files/Docs/" + name, text);
        move.save();
        auto model = this->model(plugIn("NEW" + std::to_string(++serial)));
        model->setChosenMove(move);
        for (const auto &[name, text] : c.phone)
            this->tree(*model->device).file("Docs/" + name, text);
        run([&] { model->check(); });
        ASSERT_EQ(model->phase().kind, Phase::Kind::checked);
        EXPECT_EQ(model->phase().check.missingCount(), c.missing);
        run([&] { model->copyToNew(*this); });
        EXPECT_EQ(model->phase().files, c.missing) << "copying to the phone copies what the check missed";
        run([&] { model->check(); });
        EXPECT_EQ(model->phase().check.missingCount(), 0);
    }
}

// A file of a top folder that the new phone holds at another size is missing, and copying
// to the phone leaves it alone and names it; an app's own file rewritten by its app is
// neither missing nor named.
TEST_F(MoveToNewTest, CopyingNamesTheFilesItLeftAlone) {
    place("Files/DCIM/Camera/a.jpg", "12345");
    place("Files/DCIM/b.jpg", "b");
    place("Apps/WhatsApp/WhatsApp/Databases/msgstore.db.crypt14", "db");
    auto model = newPhone();
    this->tree(*model->device).file("DCIM/Camera/a.jpg", "1234");
    this->tree(*model->device)
        .file("Android/media/com.whatsapp/WhatsApp/Databases/msgstore.db.crypt14", "grown");
    run([&] { model->check(); });
    EXPECT_EQ(model->phase(), Phase::checked(Check{3, 5 + 1 + 2, {{"DCIM", 2, 6}}}));
    run([&] { model->copyToNew(*this); });
    EXPECT_EQ(model->phase(), Phase::queued(1, 1, 0, {"DCIM/Camera/a.jpg"}));
    EXPECT_EQ(phoneText(*model->device, "DCIM/Camera/a.jpg"), "1234") << "never replaced";
}

// Two files here whose names differ only in case, which the new phone cannot hold side by
// side: each counts as on the phone only under its own name or the one copying gives it, so
// the check never passes while one of them is on the phone under no name; copying puts the
// second under a name the phone takes, or names it as left alone.
TEST_F(MoveToNewTest, NamesDifferingOnlyInCaseAreEachCopiedAndChecked) {
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> phone; // name in Download, text
        long long missing;                                      // before copying
        Phase copied;
        long long missingAfter;
    };
    const Case cases[] = {
        {"neither on the phone", {}, 2, Phase::queued(2, 6, 0), 0},
        {"the first copied, the second refused by the phone before",
         {{"Report.pdf", "aaa"}},
         1,
         Phase::queued(1, 3, 1),
         0},
        {"the second there under its own name",
         {{"report.pdf", "bbb"}},
         1,
         Phase::queued(0, 0, 1, {"Download/Report.pdf"}),
         1},
    };
    int serial = 0;
    ConnectedDevice *first = nullptr;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        place("Files/Download/Report.pdf", "aaa");
        place("Files/Download/report.pdf", "bbb");
        move.save();
        ConnectedDevice &phone = plugIn("NEW" + std::to_string(++serial));
        if (!first)
            first = &phone;
        auto model = this->model(phone);
        model->setChosenMove(move);
        for (const auto &[name, text] : c.phone)
            this->tree(phone).file("Download/" + name, text);
        run([&] { model->check(); });
        ASSERT_EQ(model->phase().kind, Phase::Kind::checked);
        EXPECT_EQ(model->phase().check.missingCount(), c.missing);
        EXPECT_EQ(copyThenCheck(*model), std::make_pair(c.copied, c.missingAfter));
        closeNotices();
    }
    EXPECT_EQ(phoneText(*first, "Download/Report.pdf"), "aaa");
    EXPECT_EQ(phoneText(*first, "Download/report (1).pdf"), "bbb") << "the second under a name of its own";
}

// Two folders here whose names differ only in case: the second goes to the phone under a
// name of its own, and the check finds its files there, not in its twin's folder.
TEST_F(MoveToNewTest, FoldersDifferingOnlyInCaseAreEachCopiedAndChecked) {
    place("Files/Docs/Trip/a.txt", "aaa");
    place("Files/Docs/trip/a.txt", "bbb");
    auto model = newPhone();
    ConnectedDevice &phone = *model->device;
    this->tree(phone).file("Docs/Trip/a.txt", "aaa");
    run([&] { model->check(); });
    EXPECT_EQ(model->phase(), Phase::checked(Check{2, 6, {{"Docs", 1, 3}}}))
        << "the twin's file is not the one in Trip";
    run([&] { model->copyToNew(*this); });
    EXPECT_EQ(model->phase(), Phase::queued(1, 3, 1));
    EXPECT_EQ(phoneText(phone, "Docs/trip (1)/a.txt"), "bbb");
    run([&] { model->check(); });
    EXPECT_EQ(model->phase(), Phase::checked(Check{2, 6, {}}));
    closeNotices();
}

// Two top folders whose names differ only in case, as the old phone held them: the second
// goes to the new phone under a name of its own, the check looks for each folder's files
// where copying puts them, and copying the missing files copies what the check missed.
TEST_F(MoveToNewTest, TopFoldersDifferingOnlyInCaseAreEachCopiedAndChecked) {
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> phone; // path, text
        Check before;
        Phase copied;
        long long missingAfter;
    };
    const Case cases[] = {
        {"neither on the phone",
         {},
         Check{4, 13, {{"Photos", 2, 6}, {"photos", 2, 7}}},
         Phase::queued(4, 13, 0),
         0},
        {"merged into one folder by an earlier copy",
         {{"Photos/a.txt", "aaa"}, {"Photos/b.txt", "bbb"}, {"Photos/c.txt", "ccc"}},
         Check{4, 13, {{"photos", 2, 7}}},
         Phase::queued(2, 7, 2),
         0},
        {"the second there under its own name",
         {{"photos/a.txt", "xxxx"}, {"photos/c.txt", "ccc"}},
         Check{4, 13, {{"Photos", 2, 6}}},
         Phase::queued(0, 0, 2, {"Photos"}),
         2},
    };
    int serial = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        place("Files/Photos/a.txt", "aaa");
        place("Files/Photos/b.txt", "bbb");
        place("Files/photos/a.txt", "xxxx");
        place("Files/photos/c.txt", "ccc");
        move.save();
        ConnectedDevice &phone = plugIn("TWIN" + std::to_string(++serial));
        auto model = this->model(phone);
        model->setChosenMove(move);
        for (const auto &[path, text] : c.phone)
            this->tree(phone).file(path, text);

        run([&] { model->check(); });
        EXPECT_EQ(model->phase(), Phase::checked(c.before));
        EXPECT_EQ(copyThenCheck(*model), std::make_pair(c.copied, c.missingAfter));
        if (c.phone.empty()) {
            EXPECT_EQ(phoneText(phone, "Photos/a.txt"), "aaa");
            EXPECT_EQ(phoneText(phone, "photos (1)/a.txt"), "xxxx") << "the second under a name of its own";
        }
        closeNotices();
    }
}

TEST_F(MoveToNewTest, AnErrorAtAPlaceQueuesNothing) {
    place("Files/A/a.txt", "a");
    place("Files/B/b.txt", "b");
    place("Apps/Signal/Signal", "a file where a folder belongs");
    auto model = newPhone();
    run([&] { model->copyToNew(*this); });
    EXPECT_EQ(model->phase().kind, Phase::Kind::failed);
    EXPECT_TRUE(transfers_.items().empty());
    EXPECT_EQ(phoneText(*model->device, "A/a.txt"), "(none)");
}

TEST_F(MoveToNewTest, AMoveWithoutPlacesHasNoFilesYet) {
    auto model = newPhone();
    run([&] { model->check(); });
    EXPECT_EQ(model->phase(), Phase::checked(Check{}));
    run([&] { model->copyToNew(*this); });
    EXPECT_EQ(model->phase(), Phase::queued(0, 0, 0));
}

// "Everything is on …" is said only of a move whose chosen places were all read whole
// here: a place that step 1 never reached, one that leaves during the check and a move
// folder on a drive that left are each reported, never counted as nothing missing.
TEST_F(MoveToNewTest, TheCheckReportsWhatItCouldNotRead) {
    struct Case {
        const char *what;
        std::vector<QString> folders;
        std::vector<QString> apps;
        std::function<void()> whileListing; // runs while the phone answers the first listing
        QString says;
    };
    const Case cases[] = {
        {"a chosen folder step 1 did not reach",
         {"DCIM", "Music", "Download"},
         {},
         nullptr,
         "\u201cDownload\u201d was chosen for this move but isn't in its folder: copy from the old phone "
         "again, then check."},
        {"a chosen app step 1 did not reach",
         {"DCIM", "Music"},
         {"whatsapp", "signal"},
         nullptr,
         "\u201cWhatsApp\u201d, \u201cSignal\u201d were chosen for this move but aren't in its folder: copy "
         "from the old phone again, then check."},
        {"a place that leaves while the phone is listed",
         {},
         {},
         [&] { fs::remove_all(folder / "Files" / "Music"); },
         "Couldn't read \u201c" + Convert::fromPath(folder / "Files" / "Music") +
             "\u201d on this computer (No such file or directory), so what is there wasn't compared. "
             "Keep your old phone until it can be read."},
        {"a move folder whose drive left",
         {},
         {},
         [&] { fs::remove_all(folder); },
         "Couldn't read \u201c" + Convert::fromPath(folder / "Files" / "DCIM") +
             "\u201d on this computer (No such file or directory), so what is there wasn't compared. "
             "Keep your old phone until it can be read."},
    };
    int serial = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        place("Files/DCIM/a.jpg", "aaa");
        place("Files/Music/m.mp3", "mm");
        move.chosenFolders = c.folders;
        move.chosenApps = c.apps;
        move.save();
        auto model = this->model(plugIn("NEW" + std::to_string(++serial)));
        model->setChosenMove(move);
        this->tree(*model->device).file("DCIM/a.jpg", "aaa");
        this->tree(*model->device).file("Music/m.mp3", "mm");
        mtpkit::sim::SimulatedPhone &phone = simulated(*model->device);
        if (c.whileListing)
            phone.faults().hold(mtpkit::MTPOp::getObjectPropList);
        model->check();
        if (c.whileListing) {
            ASSERT_TRUE(phone.faults().waitUntilHeld());
            c.whileListing();
            phone.faults().letGo();
        }
        ManualClock::settle();
        EXPECT_EQ(model->phase(), Phase::failed(c.says));
    }
}

TEST_F(MoveToNewTest, TheCheckReportsASubfolderItMayNotRead) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    place("Files/DCIM/a.jpg", "aaa");
    place("Files/DCIM/Hidden/b.jpg", "bb");
    auto model = newPhone();
    this->tree(*model->device).file("DCIM/a.jpg", "aaa");
    fs::permissions(folder / "Files" / "DCIM" / "Hidden", fs::perms::none);
    run([&] { model->check(); });
    fs::permissions(folder / "Files" / "DCIM" / "Hidden", fs::perms::owner_all);
    EXPECT_EQ(model->phase(),
              Phase::failed("Couldn't read \u201c" + Convert::fromPath(folder / "Files" / "DCIM" / "Hidden") +
                            "\u201d on this computer (Permission denied), so what is there wasn't "
                            "compared. Keep your old phone until it can be read."));
}

// The sheet stays open across an unplug of the new phone: a step pressed while it is away
// says so in the phone's name, and the same phone plugged in again is checked.
TEST_F(MoveToNewTest, StepsWaitForTheSamePhoneAcrossAnUnplug) {
    place("Files/DCIM/a.jpg", "aaa");
    auto model = newPhone();
    unplugNow(*model->device);
    const std::function<void()> steps[] = {[&] { model->check(); }, [&] { model->copyToNew(*this); }};
    for (const std::function<void()> &step : steps) {
        run(step);
        EXPECT_EQ(model->phase(), Phase::failed("Pixel 7 isn't connected. Connect it, then try again."));
    }
    EXPECT_EQ(model->phoneName(), "Pixel 7");

    plugIn("OTHER");
    run([&] { model->check(); });
    EXPECT_EQ(model->phase().kind, Phase::Kind::failed) << "another phone is not this one";

    ConnectedDevice &back = plugIn("NEW");
    this->tree(back).file("DCIM/a.jpg", "aaa");
    run([&] { model->check(); });
    EXPECT_EQ(model->phase(), Phase::checked(Check{1, 3, {}}));
}

// The recordings come from two places of one app: what either lacks is one gap under the
// app's name.
TEST_F(MoveToNewTest, TheRecordingsTwoPlacesFallIntoOneGap) {
    place("Apps/Voice and Call Recordings/Recordings/call.m4a", "call");
    place("Apps/Voice and Call Recordings/Music Recordings/voice.m4a", "voice");
    place("Apps/Voice and Call Recordings/Music Recordings/there.m4a", "there");
    auto model = newPhone();
    this->tree(*model->device).file("Music/Recordings/there.m4a", "there");
    run([&] { model->check(); });
    EXPECT_EQ(model->phase(), Phase::checked(Check{3, 4 + 5 + 5, {{"Voice and Call Recordings", 2, 4 + 5}}}));
}

// A new phone that lists DCIM inside its own subfolder: the check lists each folder once
// and ends.
TEST_F(MoveToNewTest, TheCheckWalksAFolderListedInsideItselfOnce) {
    place("Files/DCIM/a.jpg", "aaa");
    place("Files/DCIM/sub/b.jpg", "bb");
    auto model = newPhone();
    mtpkit::sim::SimulatedPhone &phone = simulated(*model->device);
    this->tree(*model->device).file("DCIM/a.jpg", "aaa");
    this->tree(*model->device).file("DCIM/sub/b.jpg", "bb");
    const std::uint32_t dcim = *phone.find(PhoneStorage::internalID, "DCIM");
    phone.faults().listInside(*phone.find(PhoneStorage::internalID, "DCIM/sub"), dcim);
    run([&] { model->check(); });
    EXPECT_EQ(model->phase(), Phase::checked(Check{2, 5, {}}));
    EXPECT_EQ(std::ranges::count_if(phone.commands(),
                                    [dcim](const mtpkit::sim::ReceivedCommand &command) {
                                        return command.operation == mtpkit::MTPOp::getObjectPropList &&
                                               command.parameters.front() == dcim &&
                                               command.parameters.at(2) ==
                                                   mtpkit::MTPObjectProperty::objectFileName;
                                    }),
              1);
}

} // namespace
