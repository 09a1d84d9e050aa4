/*
 * Pins the wording and button rows that MoveTexts gives for a move between two phones by way of
 * this computer. The tests hand it phases, tallies and check results built by hand, so no phone or
 * running copy is needed. Most expectations compare whole strings, so a change of wording, plural
 * or punctuation in MoveTexts has to be made here too. The cases share nothing but the default
 * locale, which the fixture sets before each test.
 */
#include "app/move/MoveTexts.h"

#include "testsupport/app/QtPrinting.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace corvane;
using Phase = MoveModel::Phase;
using Step = MoveModel::Step;
using Check = MoveModel::Check;
using Button = MoveTexts::Button;
using Does = Button::Does;

namespace {

// The default QLocale is shared by the whole process. Grouping such as "12,345" is the US English
// form, so the locale is fixed for each test to keep the machine's own settings out of the
// expected strings.
class MoveTextsTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Goes back to the system locale, not to whatever default was set before SetUp, so a test
    // elsewhere can't rely on its own default surviving this fixture.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

// Only the start of the sentence is compared, which leaves the rest of it free to change.
TEST_F(MoveTextsTest, TheEstimateCountsTheBytesUsed) {
    mtpkit::MTPStorage storage;
    // More free space than capacity must count as nothing used and give the shortest estimate, not
    // a negative or wrapped difference.
    storage.capacity = 10;
    storage.freeSpace = 20;
    EXPECT_TRUE(
        MoveTexts::estimate(storage).startsWith("Comparing with the computer takes under a minute, and"));
    // 120 GB less 10 GB free leaves 110 GB used, which gives "about 2 minutes".
    storage.capacity = 120'000'000'000;
    storage.freeSpace = 10'000'000'000;
    EXPECT_TRUE(
        MoveTexts::estimate(storage).startsWith("Comparing with the computer takes about 2 minutes, and"));
}

TEST_F(MoveTextsTest, TheProgressLines) {
    // The share is a fraction, so 0.42 reads 42%, and the time left is in seconds: 300 becomes 5
    // minutes and 10 falls under a minute. Without a folder name the parentheses go as well.
    EXPECT_EQ(MoveTexts::comparing(0.42, QString("DCIM"), 300),
              "Comparing with this computer\u2026 42% (DCIM), about 5 minutes left");
    EXPECT_EQ(MoveTexts::comparing(0, std::nullopt, 10),
              "Comparing with this computer\u2026 0%, under a minute left");
    EXPECT_EQ(MoveTexts::counting(Step::toNew, 12345), "Comparing\u2026 12,345 files");
    EXPECT_EQ(MoveTexts::counting(Step::check, 1), "Checking\u2026 1 files");
    // Zero against one is the boundary where the sentence turns from a promise to a statement.
    EXPECT_TRUE(MoveTexts::copyingStarts(0).startsWith("Copying starts as soon"));
    EXPECT_TRUE(MoveTexts::copyingStarts(1).startsWith("Copying has started"));
}

TEST_F(MoveTextsTest, WhatACopyStepHandedOver) {
    struct Case {
        Phase phase;
        Step step;
        const char *text;
    };
    // Phase::queued takes the files to copy, their bytes and the files already there. Only the
    // step to the new phone points on to step 3, and with no files to copy the whole sentence
    // changes. The last row passes the largest unsigned 64-bit value, about 18.4 EB, and expects
    // 9.22 EB, the largest signed one: sizes are capped there instead of turning negative.
    const Case cases[] = {
        {Phase::queued(12, 1'300'000'000, 40), Step::fromOld,
         "Copying 12 files (1.30 GB). 40 already there. Progress is shown in Transfers."},
        {Phase::queued(1, 5, 0), Step::toNew,
         "Copying 1 file (5 bytes). 0 already there. Progress is shown in Transfers. When it has finished, "
         "use "
         "step 3, Check."},
        {Phase::queued(0, 0, 1), Step::fromOld, "Nothing new to copy: 1 file already there."},
        {Phase::queued(3, ~std::uint64_t{0}, 0), Step::fromOld,
         "Copying 3 files (9.22 EB). 0 already there. Progress is shown in Transfers."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MoveTexts::queued(c.phase, c.step), c.text);
}

// Step 1's line once its copies have all ended: what was copied, and in words what was not.
TEST_F(MoveTextsTest, WhatStepOnesCopiesBecame) {
    using Tally = StepOneCopies::Tally;
    struct Case {
        Phase phase;
        Tally ended;
        const char *text;
    };
    // In each filled tally the first number equals the bytes queued; then come files copied, their
    // bytes, files failed and files cancelled. In the third row 1 + 1 + 1 accounts for the 3 files
    // queued. The hint about copying again appears only when something failed or was cancelled.
    const Case cases[] = {
        {Phase::queued(385, 386'500'000, 21), Tally{386'500'000, 385, 386'500'000, 0, 0, 0},
         "Copied 385 files (386.5 MB). 21 already there."},
        {Phase::queued(385, 386'500'000, 21), Tally{386'500'000, 383, 384'500'000, 2, 0, 0},
         "Copied 383 files (384.5 MB). 2 files couldn't be copied. 21 already there. Copying again copies "
         "only what's missing."},
        {Phase::queued(3, 3, 0), Tally{3, 1, 1, 1, 1, 0},
         "Copied 1 file (1 byte). 1 file couldn't be copied and 1 file was cancelled in Transfers. 0 already "
         "there. Copying again copies only what's missing."},
        {Phase::queued(2, 2, 0), Tally{2, 0, 0, 0, 2, 0},
         "Copied 0 files (Zero KB). 2 files were cancelled in Transfers. 0 already there. Copying again "
         "copies only what's missing."},
        {Phase::queued(0, 0, 4), Tally{}, "Nothing new to copy: 4 files already there."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MoveTexts::copiedFromOld(c.phase, c.ended), c.text);
}

TEST_F(MoveTextsTest, WhatACheckFound) {
    // A total of zero files decides the title even though a gap is listed.
    EXPECT_EQ(MoveTexts::checkTitle(Check{0, 0, {{"DCIM", 2, 5}}}, "Pixel"), "This move has no files yet.");
    // A gap entry with zero files counts as no gap, so the title may still say that everything
    // arrived.
    EXPECT_EQ(MoveTexts::checkTitle(Check{3, 30, {{"DCIM", 0, 0}}}, "Pixel"),
              "Everything is on Pixel: 3 files, 30 bytes. It's safe to reset your old phone.");
    // The gaps are added up over the folders: 2 + 1 gives 3 of 40.
    EXPECT_EQ(MoveTexts::checkTitle(Check{40, 400, {{"DCIM", 2, 5}, {"WhatsApp", 1, 7}}}, "Ann's"),
              "3 files of 40 aren't on Ann's yet. Keep your old phone until they are.");
    EXPECT_EQ(MoveTexts::checkTitle(Check{2015, 400, {{"DCIM", 1, 5}}}, "Pixel 8"),
              "1 file of 2015 isn't on Pixel 8 yet. Keep your old phone until it is.");
    EXPECT_EQ(MoveTexts::gapDetail({"DCIM", 1, 2000}), "1 file, 2 KB");
}

// What the old phone's copy left says before step 3 compares anything, and what a stop and
// a copy to the new phone left.
TEST_F(MoveTextsTest, WhatCopiesLeft) {
    const QString again =
        ". Copy them here first: connect Pixel 7 and use step 1, Copy from Old Phone, again "
        "(it copies only what's missing), then check. Keep your old phone until then.";
    EXPECT_EQ(MoveTexts::notFromOld({true, 727}, "Pixel 7"),
              "727 files of Pixel 7 haven't reached this computer" + again);
    EXPECT_EQ(MoveTexts::notFromOld({true, 1}, "Pixel 7"),
              "1 file of Pixel 7 hasn't reached this computer" + again);
    // False means the comparison was cut short, so the count covers only what it had found and the
    // text must say there may be more. With a count of zero the number is dropped, but the warning
    // stays.
    EXPECT_EQ(MoveTexts::notFromOld({false, 3}, "Pixel 7"),
              "Copying from Pixel 7 didn't finish, so some of its files aren't on this computer: 3 files it "
              "found, and whatever it hadn't compared yet" +
                  again);
    EXPECT_EQ(MoveTexts::notFromOld({false, 0}, "Pixel 7"),
              "Copying from Pixel 7 didn't finish, so some of its files aren't on this computer" + again);

    EXPECT_EQ(MoveTexts::stoppedFromOld(122, 169'000'000),
              "Stopped, with the copies it had started: 122 files (169 MB) and whatever wasn't compared yet "
              "aren't on this computer. Copying again copies only what's missing.");
    // With no known files left, the subject is singular and the verb changes from "aren't" to
    // "isn't".
    EXPECT_EQ(MoveTexts::stoppedFromOld(0, 0),
              "Stopped, with the copies it had started: whatever wasn't compared yet isn't on this computer. "
              "Copying again copies only what's missing.");

    EXPECT_EQ(MoveTexts::leftAlone({"DCIM/a.jpg"}, "Pixel 8"),
              "Left alone: \u201cDCIM/a.jpg\u201d, as Pixel 8 has a different file of that name. Remove or "
              "rename it on Pixel 8, then copy again.");
    // Three names at most are spelled out; of five, the other two become "2 more".
    EXPECT_EQ(
        MoveTexts::leftAlone({"a", "b", "c", "d", "e"}, "Pixel 8"),
        "Left alone: \u201ca\u201d, \u201cb\u201d, \u201cc\u201d and 2 more, as Pixel 8 has a different "
        "file of each name. Remove or rename them on Pixel 8, then copy again.");
}

// Closing leaves the work running only in step 1, while it is working or waiting; elsewhere
// leaving goes through stopThenClose. A check without gaps gets the finished row, while one with
// gaps offers the action again.
TEST_F(MoveTextsTest, TheButtonRowFollowsThePhaseAndStep) {
    const Check missing{2, 2, {{"DCIM", 1, 1}}};
    struct Case {
        Phase phase;
        Step step;
        std::vector<Button> buttons;
        // Empty in exactly the rows where Done stands alone. In the others Escape does what Done
        // or Cancel does, or stopThenClose where only Stop is shown.
        std::optional<Does> escape;
        std::optional<StepOneCopies::Tally> ended = std::nullopt;
    };
    const Button stop{"Stop", Does::stop};
    const Button doneWhileCopying{"Done", Does::close, true, true};
    const Button done{"Done", Does::stopThenClose, true};
    const Button cancel{"Cancel", Does::stopThenClose, false, true};
    const Button action{"Act", Does::action, true};
    const Case cases[] = {
        {Phase::working(), Step::fromOld, {stop, doneWhileCopying}, Does::close},
        {Phase::working(), Step::toNew, {stop}, Does::stopThenClose},
        {Phase::working(), Step::check, {stop}, Does::stopThenClose},
        {Phase::queued(1, 1, 1), Step::toNew, {done}, std::nullopt},
        {Phase::checked(Check{}), Step::check, {done}, std::nullopt},
        {Phase::checked(missing), Step::check, {cancel, action}, Does::stopThenClose},
        {Phase::ready(), Step::fromOld, {cancel, action}, Does::stopThenClose},
        {Phase::looking(), Step::fromOld, {cancel, action}, Does::stopThenClose},
        {Phase::failed("x"), Step::toNew, {cancel, action}, Does::stopThenClose},
        {Phase::stopped("x"), Step::fromOld, {cancel, action}, Does::stopThenClose},
        // Step 1 waiting for its phone goes on by itself: Stop ends it, Done leaves it to go on.
        {Phase::waiting("x"), Step::fromOld, {stop, doneWhileCopying}, Does::close},
        // Its copies ended, some not copied: the step is offered again.
        {Phase::queued(2, 2, 0), Step::fromOld, {done}, std::nullopt, StepOneCopies::Tally{2, 2, 2, 0, 0, 0}},
        {Phase::queued(2, 2, 0),
         Step::fromOld,
         {cancel, action},
         Does::stopThenClose,
         StepOneCopies::Tally{2, 1, 1, 1, 0, 0}},
    };
    for (const Case &c : cases) {
        // Phase and step are printed to find the failing row. The queued rows of step 1 print
        // alike and differ only in their tally.
        EXPECT_EQ(MoveTexts::buttons(c.phase, c.step, "Act", c.ended), c.buttons)
            << int(c.phase.kind) << int(c.step);
        EXPECT_EQ(MoveTexts::escape(c.phase, c.step, c.ended), c.escape) << int(c.phase.kind) << int(c.step);
    }
}

} // namespace
