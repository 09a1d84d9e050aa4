#include "app/move/MoveModel.h"

#include "app/move/tests/MoveScene.h"
#include "app/platform/Convert.h"
#include "app/platform/Paths.h"
#include "testsupport/app/QtPrinting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Phase = MoveModel::Phase;
using Step = MoveModel::Step;
using mtpkit::sim::PhoneStorage;

namespace {

const mtpkit::Date taken = mtpkit::Date(std::chrono::seconds(1765000000));

class MoveStepsTest : public ::testing::Test, protected test::MoveScene {
protected:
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
    // Everything below `folder`, relative, each a line: "path=text" or "path/".
    static std::string listing(const fs::path &folder) {
        std::string out;
        std::vector<std::string> lines;
        std::error_code error;
        for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            const std::string relative = entry->path().lexically_relative(folder).generic_string();
            lines.push_back(entry->is_directory() ? relative + "/" : relative + "=" + text(entry->path()));
        }
        std::ranges::sort(lines);
        for (const std::string &line : lines)
            out += line + "\n";
        return out;
    }
};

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

TEST_F(MoveStepsTest, AppFoldersAreOfferedWhereTheyAreNotCopiedWithATopFolder) {
    ConnectedDevice &phone = plugIn("OLD");
    mtpkit::sim::AppPhoneTree tree = this->tree(phone);
    tree.whatsApp(mtpkit::sim::AppPhoneTree::whatsAppPlace, taken);
    tree.folder("WhatsApp/Media"); // an older place of the same app
    tree.signal(taken);
    tree.folder("Recordings");
    tree.file("Recordings/r.m4a", "r");
    auto model = looked(phone);
    EXPECT_EQ(names(model->folders()),
              (std::vector<QString>{"Recordings (older folder)", "Signal (older folder)",
                                    "WhatsApp (older folder)"}));
    EXPECT_EQ(appIds(model->apps()), (std::vector<QString>{"whatsapp"}))
        << "Signal and the recordings lie inside offered top folders";
}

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
    EXPECT_EQ(listing(files(*model)), "DCIM/\nDCIM/.nomedia=\nDCIM/Camera/\nDCIM/Camera/a.jpg=aaa\n");
    EXPECT_TRUE(fs::exists(model->destination() / "Apps" / "WhatsApp" / "WhatsApp" / "Databases"));
    const std::optional<PhoneMove> saved = PhoneMove::read(model->destination());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->chosenFolders, std::vector<QString>{"DCIM"});
    EXPECT_EQ(saved->chosenApps, std::vector<QString>{"whatsapp"});
    EXPECT_EQ(model->moves(), std::vector<PhoneMove>{*saved});

    const long long first = model->phase().files;
    tree.file("DCIM/Camera/b.jpg", "bb", taken);
    copyFrom(*model);
    EXPECT_EQ(model->phase(), Phase::queued(1, 2, first)) << "only the new file";
    EXPECT_EQ(PhoneMove::read(model->destination())->created, saved->created);
}

TEST_F(MoveStepsTest, APhoneFolderNameNeverLeadsOutOfTheMoveFolder) {
    ConnectedDevice &phone = plugIn("OLD");
    const std::uint32_t hostile = root(phone, "x/../../escape");
    simulated(phone).addFile(PhoneStorage::internalID, hostile, "..", "up", taken);
    const std::uint32_t inner = simulated(phone).addFolder(PhoneStorage::internalID, hostile, "../..");
    simulated(phone).addFile(PhoneStorage::internalID, inner, "f", "f", taken);
    auto model = looked(phone);
    ASSERT_EQ(names(model->folders()), std::vector<QString>{"x/../../escape"});
    copyFrom(*model);
    EXPECT_EQ(listing(files(*model)), "x_.._.._escape/\nx_.._.._escape/_..=up\n")
        << "a subfolder named \"../..\" is hidden, and not copied";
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
    EXPECT_EQ(handedOver, (std::vector<long long>{250, 250 + 198, 250 + 297}));
    EXPECT_EQ(model->phase(), Phase::queued(547, 547, 0));
}

// One phone file "f" of 5 bytes dated `taken` in DCIM, against what the move folder holds.
struct SkipCase {
    const char *what;
    std::function<void(const fs::path &file)> arrange;
    bool planned;
    bool skipped;
    std::function<void(const fs::path &file)> after = [](const fs::path &) {};
};

TEST_F(MoveStepsTest, StepOneDecidesByTypeSizeAndDate) {
    const auto file = [](mtpkit::Seconds apart, const char *bytes = "12345") {
        return [=](const fs::path &at) {
            write(at, bytes);
            touch(at, taken + std::chrono::duration_cast<std::chrono::nanoseconds>(apart));
        };
    };
    const SkipCase cases[] = {
        {"nothing there", [](const fs::path &) {}, true, false},
        {"1.9 s apart", file(1.9s), false, true},
        {"1.9 s earlier", file(-1.9s), false, true},
        {"2.0 s apart", file(2s), true, false},
        {"another size", file(0s, "1234"), true, false},
        {"a link to a copy",
         [&](const fs::path &at) {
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

} // namespace
