/*
 * Tests what MoveModel concludes from the moves already saved: the step it opens on, the move it
 * chooses and the folder it proposes, and also its rules for folder names, time left and wording.
 * The tests put moves, app backup settings or bare move files into the scene's home folder, then
 * make a model and compare its answers. Several make a new model after each change, so that the
 * answer comes from what was saved and not from an earlier model.
 */
#include "app/move/MoveModel.h"

#include "app/appbackup/AppBackupSettings.h"
#include "app/move/tests/MoveScene.h"
#include "app/platform/Convert.h"
#include "testsupport/app/QtPrinting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Phase = MoveModel::Phase;
using Step = MoveModel::Step;

namespace {

const mtpkit::Date day = mtpkit::Date(std::chrono::sys_days(std::chrono::year(2026) / 12 / 15));

class MoveModelTest : public ::testing::Test, protected test::MoveScene {
protected:
    // The creation day is the same for each move made here, so only updated can decide which of
    // them is the newest. The two lists of chosen folders and apps stay absent.
    PhoneMove saved(const char *folder, const char *key, mtpkit::Date updated) {
        PhoneMove move{"Phone " + QString(key),
                       key,
                       day,
                       updated,
                       Convert::fromPath(xdg.home() / folder),
                       std::nullopt,
                       std::nullopt};
        move.save();
        return move;
    }
    // The folder the model proposes for a phone that has no move of its own.
    fs::path defaultFolder(const QString &name) const {
        return xdg.home() / "Documents" / "Corvane Phone Moves" / Convert::toPath(name);
    }
};

TEST_F(MoveModelTest, OpensOnTheStepTheSavedMovesCallFor) {
    ConnectedDevice &phone = plugIn("OLD");
    {
        auto model = this->model(phone);
        EXPECT_EQ(model->step(), Step::fromOld);
        EXPECT_EQ(model->chosenMove(), std::nullopt);
        EXPECT_EQ(model->destination(), defaultFolder("Pixel 7 2026-01-01"));
        EXPECT_EQ(model->phase(), Phase::looking());
    }
    // Both moves are from the connected phone itself, so the model stays on the first step. It
    // chooses the one updated 24 hours before day over the one updated 48 hours before.
    const PhoneMove ownOlder = saved("own-1", "OLD", day - 48h);
    const PhoneMove own = saved("own-2", "OLD", day - 24h);
    {
        auto model = this->model(phone);
        EXPECT_EQ(model->step(), Step::fromOld);
        EXPECT_EQ(model->chosenMove(), own);
        EXPECT_EQ(model->destination(), Convert::toPath(own.folder));
    }
    // This is the oldest of the three moves, yet it opens the model on the other step: what counts
    // is that it came from another phone. Each step has its own choice, so the destination is
    // still the phone's own newest move. The list runs by last update: 24, 48, then 72 hours
    // before day.
    const PhoneMove other = saved("other", "NEW", day - 72h);
    {
        auto model = this->model(phone);
        EXPECT_EQ(model->step(), Step::toNew);
        EXPECT_EQ(model->chosenMove(), other);
        EXPECT_EQ(model->destination(), Convert::toPath(own.folder)) << "chosen independently";
        EXPECT_EQ(model->moves(), (std::vector<PhoneMove>{own, ownOlder, other}));
    }
    // For this phone the three moves are all another phone's, so the newest is offered for copying
    // to it, while its own copying would start in a new default folder.
    ConnectedDevice &fresh = plugIn("NEW2");
    auto model = this->model(fresh);
    EXPECT_EQ(model->chosenMove(), own) << "the newest move of another phone";
    EXPECT_EQ(model->destination(), defaultFolder("Pixel 7 2026-01-01"));
}

// A slash becomes an underscore, while two dots and an empty name get one in front, so the result
// is one plain folder name. The date changes exactly at midnight UTC: 23:59:59 still gives the
// 15th, and 24 hours after day gives the 16th.
TEST_F(MoveModelTest, DefaultFolderNamesAreSafeAndTakeTheDayInUtc) {
    const mtpkit::Date lateAtUtcPlusTwo = day + 21h + 30min; // 23:30 local at UTC+2
    EXPECT_EQ(MoveModel::defaultFolderName("a/b", lateAtUtcPlusTwo), "a_b 2026-12-15");
    EXPECT_EQ(MoveModel::defaultFolderName("..", day), "_.. 2026-12-15");
    EXPECT_EQ(MoveModel::defaultFolderName("", day + 23h + 59min + 59s), "_ 2026-12-15");
    EXPECT_EQ(MoveModel::defaultFolderName("Pixel", day + 24h), "Pixel 2026-12-16");
}

// Two phones of one model moved on one day: the second never takes a folder that another
// phone's move or app backup has, nor one holding a move file that is not its own.
TEST_F(MoveModelTest, ASecondPhoneOfOneNameGetsAFolderOfItsOwn) {
    ConnectedDevice &first = plugIn("OLD");
    ConnectedDevice &second = plugIn("OLD2");
    const auto numbered = [&](const char *suffix) {
        return defaultFolder(QString("Pixel 7 2026-01-01") + suffix);
    };
    EXPECT_EQ(model(first)->destination(), numbered(""));
    PhoneMove{"Pixel 7", "OLD", day, day, Convert::fromPath(numbered("")), std::nullopt, std::nullopt}.save();
    EXPECT_EQ(model(first)->destination(), numbered("")) << "the first keeps its folder";
    EXPECT_EQ(model(second)->destination(), numbered(" 2"));

    AppBackupSettings{"Internal shared storage", {}, numbered(" 2"), false, "Pixel 7"}.save("THIRD");
    EXPECT_EQ(model(second)->destination(), numbered(" 3")) << "another phone's app backup";
    fs::create_directories(numbered(" 3"));
    // The file does not tell whose move it is, so the folder counts as taken.
    std::ofstream(numbered(" 3") / "Corvane Move.json") << "{ not a move";
    EXPECT_EQ(model(second)->destination(), numbered(" 4")) << "a move file that cannot be read";
    fs::create_directories(numbered(" 4"));
    // Written straight to the folder instead of through save, which would also list the move. The
    // phone's key inside the file is then all that marks the folder as this phone's own.
    std::ofstream(numbered(" 4") / "Corvane Move.json")
        << PhoneMove{"Pixel 7", "OLD2", day, day, {}, std::nullopt, std::nullopt}.encoded();
    EXPECT_EQ(model(second)->destination(), numbered(" 4")) << "its own move file, listed or not";
}

TEST_F(MoveModelTest, AResultIsNotShownOnAnotherStep) {
    ConnectedDevice &phone = plugIn("OLD");
    auto model = this->model(phone);
    model->stepChanged();
    EXPECT_EQ(model->phase(), Phase::looking()) << "still looking";
    model->lookAtPhone();
    ManualClock::settle();
    model->check(); // no move: nothing happens
    EXPECT_EQ(model->phase(), Phase::ready());

    saved("m", "NEW", day);
    auto other = this->model(phone);
    other->check();
    ManualClock::settle();
    EXPECT_EQ(other->phase().kind, Phase::Kind::checked);
    other->setStep(Step::toNew);
    other->stepChanged();
    EXPECT_EQ(other->phase(), Phase::ready());
}

TEST_F(MoveModelTest, AddingAMoveFolderListsItOnceAndChoosesIt) {
    ConnectedDevice &phone = plugIn("OLD");
    const PhoneMove move = saved("picked", "X", day);
    // Saving also listed the move. With the list gone, only the file in its folder is left for add
    // to find.
    defaults->remove("phoneMoves");
    auto model = this->model(phone);
    ASSERT_TRUE(model->moves().empty());

    EXPECT_FALSE(model->add(xdg.home()));
    EXPECT_EQ(model->chosenMove(), std::nullopt);
    EXPECT_TRUE(model->add(xdg.home() / "picked"));
    // Adding it a second time succeeds as well, but must not list it twice.
    EXPECT_TRUE(model->add(xdg.home() / "picked"));
    EXPECT_EQ(model->moves(), std::vector<PhoneMove>{move});
    EXPECT_EQ(model->chosenMove(), move);
    EXPECT_FALSE(defaults->value("phoneMoves")) << "nothing saved";
}

TEST_F(MoveModelTest, AppsInAMoveAreThoseWithAFolderThere) {
    PhoneMove move = saved("m", "X", day);
    write(xdg.home() / "m" / "Apps" / "Voice and Call Recordings" / "Music Recordings" / "r.m4a", "r");
    write(xdg.home() / "m" / "Apps" / "Signal" / "Signal", "a file counts too");
    std::vector<QString> ids;
    for (const BackupApp &app : MoveModel::appsIn(move))
        ids.push_back(app.id);
    // The ids do not follow the order in which the folders were written above, and apps without a
    // folder in the move are left out.
    EXPECT_EQ(ids, (std::vector<QString>{"signal", "recordings"}));
}

TEST_F(MoveModelTest, TimeLeftAndItsWords) {
    struct Left {
        double elapsed, done;
        std::uint64_t capacity, free;
        double left;
    };
    // Half done after 60 s leaves another 60 s. With 10 s elapsed or 4 percent done, the rate is
    // not yet used: the rows fit a guessed total of at least 30 s less the time elapsed, so 10 s
    // in leaves 20 s. 110 GB in use gives a total of 100 s, hence 90 s left after 10 s. More free
    // space than capacity counts as nothing in use, where an unsigned difference would wrap to a
    // huge number.
    for (const Left c : {Left{60, 0.5, 100, 0, 60},
                         {100, 0.04, 64'000'000'000, 0, 0},
                         {10, 0.5, 0, 0, 20},
                         {0, 0, 0, 0, 30},
                         {30, 0, 0, 0, 0},
                         {0, 0, 10, 20, 30},
                         {10, 0, 110'000'000'000, 0, 90}})
        EXPECT_NEAR(MoveModel::timeLeft(c.elapsed, c.done, c.capacity, c.free), c.left, 1e-9)
            << c.elapsed << " s, " << c.done;
    struct Case {
        double seconds;
        const char *words;
    };
    // Minutes are rounded to the nearest: 89 s is 1.48 minutes and stays at one, 90 s is 1.5 and
    // becomes two. A negative or undefined number of seconds falls back to the shortest wording.
    for (const Case c : {Case{59, "under a minute"},
                         {60, "about a minute"},
                         {89, "about a minute"},
                         {90, "about 2 minutes"},
                         {600, "about 10 minutes"},
                         {-3, "under a minute"},
                         {std::nan(""), "under a minute"}})
        EXPECT_EQ(MoveModel::roughly(c.seconds), c.words) << c.seconds;
}

} // namespace
