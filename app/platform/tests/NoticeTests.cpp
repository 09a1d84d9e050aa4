/*
 * Checks how asked notices queue behind whatever is showing and which phone each one is about.
 * Notice::ask() reaches the recording presenter through the installed scope, and waits on the
 * manual clock in beats of 0.3 s while another notice is open. The tests therefore move time with
 * advance() and end notices with answer(), which resumes the waiting coroutine. One test checks
 * the recording presenter itself, since the others rely on its rules.
 */
#include "app/platform/Notice.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/RecordingNoticePresenter.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace corvane;
using namespace std::chrono_literals;
using Way = RecordingNoticePresenter::Way;

namespace {

// Members are built in this order and destroyed in reverse: the presenter has to exist before the
// scope that installs it, and the clock outlives both.
class NoticeTest : public ::testing::Test {
protected:
    // The tests drop the returned task; a QCoro task starts at once and runs on without it. The
    // title is taken by value so that it lives in the coroutine, but answer is a reference and
    // must outlive the wait.
    QCoro::Task<> askInto(QString title, std::optional<int> &answer) {
        answer = co_await Notice::ask(title, "Message", {}, {"OK", "Cancel"}, Notice::Style::info);
    }

    InstalledManualClock clock;
    std::shared_ptr<RecordingNoticePresenter> presenter = std::make_shared<RecordingNoticePresenter>();
    Notice::PresenterScope installedPresenter{presenter};
};

} // namespace

TEST_F(NoticeTest, AskShowsAtOnceWhenNothingIsShowing) {
    std::optional<int> answer;
    // No advance() follows: with nothing open, the notice has to be up by the time this call
    // returns.
    askInto("Copy finished", answer);
    EXPECT_EQ(presenter->openTitles(), QStringList{"Copy finished"});
    presenter->answer("Copy finished", 1);
    EXPECT_EQ(answer, 1);
    ASSERT_EQ(presenter->notices().size(), 1u);
    EXPECT_EQ(presenter->notices()[0].way, Way::asked);
}

TEST_F(NoticeTest, AskWaitsForTheOpenNoticeAndShowsOnItsNextBeat) {
    presenter->post("Phone locked", "Unlock it", {}, {"OK"}, Notice::Style::warning, nullptr);
    std::optional<int> answer;
    askInto("Copy finished", answer);
    clock->advance(0.9s);
    EXPECT_EQ(presenter->openTitles(), QStringList{"Phone locked"});

    clock->advance(0.1s);
    // Closing the open notice at 1.0 s does not wake the asker, which looks again at its next
    // beat.
    presenter->answer("Phone locked", 0);
    // The asker checks on its own 0.3 s beat: 0.3, 0.6, 0.9, 1.2 s.
    clock->advance(0.199s);
    // The time is now 1.199 s, one millisecond before the beat.
    EXPECT_EQ(presenter->openTitles(), QStringList{});
    clock->advance(0.001s);
    EXPECT_EQ(presenter->openTitles(), QStringList{"Copy finished"});
    // -1 is what a notice closed without a button reports, and it reaches the asker unchanged.
    presenter->answer("Copy finished", -1);
    EXPECT_EQ(answer, -1);
}

TEST_F(NoticeTest, AskWaitsWhileAModalNoticeRuns) {
    std::optional<int> answer;
    // The handler runs inside show(), so the modal notice counts as showing for the whole second
    // that passes here. It is not among the open titles, hence the empty list.
    presenter->answerModalNotices([&](const RecordingNoticePresenter::Record &, Notice::Checkbox *) {
        askInto("Copy finished", answer);
        clock->advance(1s);
        EXPECT_EQ(presenter->openTitles(), QStringList{});
        return 0;
    });
    EXPECT_EQ(presenter->show("Cancel all transfers?", "", {}, {"Cancel All", "Keep"}, Notice::Style::warning,
                              nullptr),
              0);
    // The asker began at 0 and the clock stands at 1.0 s, so this step to 1.3 s passes its beat at
    // 1.2 s.
    clock->advance(0.3s);
    EXPECT_EQ(presenter->openTitles(), QStringList{"Copy finished"});
    presenter->answer("Copy finished", 0);
    EXPECT_EQ(answer, 0);
}

TEST_F(NoticeTest, TheRecordingPresenterKeepsThePresentersRules) {
    std::vector<int> answers;
    auto record = [&](int index) { answers.push_back(index); };
    presenter->post("A", "", {}, {"OK"}, Notice::Style::info, record);
    presenter->post("A", "again", {}, {"OK"}, Notice::Style::info, record);
    EXPECT_EQ(answers, std::vector<int>{-1}) << "a repost closes the earlier notice first";
    EXPECT_EQ(presenter->openTitles(), QStringList{"A"});

    presenter->post("B", "", {}, {"OK"}, Notice::Style::info, record);
    presenter->close("B");
    // Closing a title that is not open does nothing, so the list below still has two answers: one
    // from the repost of A and one from B.
    presenter->close("nothing by this name");
    EXPECT_EQ(answers, (std::vector<int>{-1, -1}));

    presenter->post("C", "", {}, {"OK"}, Notice::Style::info, record);
    presenter->answerModalNotices([&](const RecordingNoticePresenter::Record &, Notice::Checkbox *checkbox) {
        checkbox->isOn = true;
        // Quitting ends the reposted A and C with -1 each, which makes four answers in all. It
        // also ends the running modal notice, so show() returns endedFromOutside in place of the
        // handler's 0, while the tick in the checkbox is kept.
        presenter->closeForQuit();
        return 0;
    });
    Notice::Checkbox dontShowAgain("Don't show this again");
    EXPECT_EQ(presenter->show("Modal", "", {}, {"OK"}, Notice::Style::info, &dontShowAgain),
              RecordingNoticePresenter::endedFromOutside);
    EXPECT_TRUE(dontShowAgain.isOn);
    EXPECT_EQ(answers, (std::vector<int>{-1, -1, -1, -1}));
    EXPECT_FALSE(presenter->isShowing());
}

// Asked notices wait across other work: each shows about the phone it was asked about, and
// none takes the phone of whatever scope is open when its turn comes.
TEST_F(NoticeTest, AnAskedNoticeKeepsItsOwnPhoneAcrossItsWait) {
    presenter->post("Phone locked", "", {}, {"OK"}, Notice::Style::warning, nullptr);
    std::optional<int> answers[3];
    // The lambda captures nothing, so the coroutine does not depend on the closure staying alive.
    // The task is moved into its frame, and the answer stays with the test.
    auto ask = [](QCoro::Task<int> asked, std::optional<int> &answer) -> QCoro::Task<> {
        answer = co_await std::move(asked);
    };
    ask(Notice::askAbout("SER2", "Photo backup finished", "", {}, {"OK"}, Notice::Style::info), answers[0]);
    {
        // The scope closes while the notice still waits, so the phone has to be taken when ask()
        // is called.
        const Notice::AboutPhone about(QString("SER3"));
        ask(Notice::ask("SER3 is connected", "", {}, {"OK"}, Notice::Style::info), answers[1]);
    }
    ask(Notice::ask("Update ready", "", {}, {"OK"}, Notice::Style::info), answers[2]);
    presenter->answer("Phone locked", 0);
    {
        // An unrelated scope is open while all three get their turn; a notice that looked up the
        // phone when shown would record SER1.
        const Notice::AboutPhone about(QString("SER1"));
        for (int turn = 0; turn < 3; ++turn) {
            clock->advance(0.3s);
            // Each beat lets exactly one notice through and the rest wait again. The test answers
            // whichever is open, so it does not depend on their order.
            ASSERT_EQ(presenter->openTitles().size(), 1) << turn;
            presenter->answer(presenter->openTitles().front(), 0);
        }
        // Showing the notices about other phones must leave the caller's own scope as it was.
        EXPECT_EQ(Notice::aboutPhone(), "SER1");
    }
    EXPECT_EQ(Notice::aboutPhone(), std::nullopt);

    std::map<QString, std::optional<QString>> about;
    for (const RecordingNoticePresenter::Record &record : presenter->notices())
        about[record.title] = record.phone;
    EXPECT_EQ(about, (std::map<QString, std::optional<QString>>{{"Phone locked", std::nullopt},
                                                                {"Photo backup finished", "SER2"},
                                                                {"SER3 is connected", "SER3"},
                                                                {"Update ready", std::nullopt}}));
    for (const std::optional<int> &answer : answers)
        EXPECT_EQ(answer, 0);
}
