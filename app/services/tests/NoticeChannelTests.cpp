// Remote notices: which are meant for this copy, and showing them one at a time when calm.
#include "app/services/tests/CalmFixture.h"

#include "testsupport/app/LogLines.h"
#include "testsupport/app/QtPrinting.h"

namespace corvane::test {

namespace {

using Message = NoticeChannel::Message;

// All limits of date and version stay unset, so the notice applies to every copy until a test sets
// one.
Message notice(const char *id, std::optional<QString> link = std::nullopt) {
    return Message{id,
                   QStringLiteral("Title ") + id,
                   QStringLiteral("Text of ") + id,
                   std::move(link),
                   std::nullopt,
                   std::nullopt,
                   std::nullopt,
                   std::nullopt};
}

TEST(NoticeChannelApplies, ANoticeShowsThroughItsLastUtcDayAndWithinItsVersions) {
    // One hour before the UTC day ends. In zones east of UTC it is already 2 January, so comparing
    // “until” with the local date would fail the “until today” case there.
    const mtpkit::Date now(std::chrono::seconds(1767225600 + 23 * 3600)); // 2026-01-01 23:00 UTC
    struct Case {
        const char *name;
        Message message;
        bool applies;
    };
    const auto with = [](auto change) {
        Message message = notice("n");
        change(message);
        return message;
    };
    // The copy asking is version 2.1. Both limits include the version they name, and missing
    // pieces count as zero, so a maximum of 2.1.0 still admits 2.1 while a minimum of 2.1.1 does
    // not.
    const Case cases[] = {
        {"plain", notice("n"), true},
        {"until today", with([](Message &m) { m.until = "2026-01-01"; }), true},
        {"until yesterday", with([](Message &m) { m.until = "2025-12-31"; }), false},
        {"until today with a time", with([](Message &m) { m.until = "2026-01-01T00:00"; }), true},
        {"min is this version", with([](Message &m) { m.minVersion = "2.1"; }), true},
        {"min above", with([](Message &m) { m.minVersion = "2.1.1"; }), false},
        {"max is this version", with([](Message &m) { m.maxVersion = "2.1.0"; }), true},
        {"max one below", with([](Message &m) { m.maxVersion = "2.0"; }), false},
        {"empty title", with([](Message &m) { m.title.clear(); }), false},
        {"empty text", with([](Message &m) { m.message.clear(); }), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NoticeChannel::applies(c.message, "2.1", now), c.applies) << c.name;
}

TEST_F(CalmTest, NoticesShowOneAtATimeOnceEachWithTheirLinkOnlyOnTheMakersHost) {
    defaults->set("noticesShown", nlohmann::json::array({"old"}));
    // The id “old” is already stored as shown and is passed over. Of the three links only the
    // first is both https and on the right host; the notices with the others still show, but
    // without the button.
    NoticeChannel::received({notice("old"), notice("a", "https://corvane.example/news"),
                             notice("b", "http://corvane.example/news"),
                             notice("c", "https://elsewhere.test/")});
    ManualClock::settle();
    ASSERT_EQ(postedTitles(), QStringList{"Title a"});
    EXPECT_EQ(notices->notices()[0].buttons, QStringList({"Read More…", "Close"}));
    EXPECT_EQ(notices->notices()[0].message, "Text of a");
    // The line is written when a notice shows, not when it arrives: “b” and “c” are waiting by now
    // and have none.
    EXPECT_EQ(logLines(), QStringList{"Notice from corvane.example: a"});

    // Answers are button indexes; 0 is “Read More…” here, but “OK” for the two notices that
    // follow.
    notices->answer("Title a", 0);
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://corvane.example/news")});
    ManualClock::settle();
    ASSERT_EQ(postedTitles(), QStringList({"Title a", "Title b"}));
    EXPECT_EQ(notices->notices()[1].buttons, QStringList{"OK"});
    notices->answer("Title b", 0);
    ManualClock::settle();
    EXPECT_EQ(notices->notices()[2].buttons, QStringList{"OK"});
    notices->answer("Title c", 0);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(defaults->value("noticesShown"), nlohmann::json::array({"old", "a", "b", "c"}));

    // The same file again shows nothing.
    NoticeChannel::received({notice("a"), notice("b")});
    ManualClock::settle();
    EXPECT_EQ(notices->notices().size(), 3u);
}

TEST_F(CalmTest, NoticesWaitForACalmMomentLookingEvery30Seconds) {
    showOtherNotice();
    NoticeChannel::received({notice("a"), notice("b")});
    ManualClock::settle();
    clock->advance(std::chrono::seconds(30));
    EXPECT_EQ(postedTitles(), QStringList{"Other"});

    notices->answer("Other", 0);
    // With the other notice gone, a missing window alone has to hold the queue back.
    model->setHasVisibleWindow(false);
    clock->advance(std::chrono::seconds(30));
    EXPECT_EQ(postedTitles(), QStringList{"Other"});

    model->setHasVisibleWindow(true);
    // The last look was at 60 seconds, so nothing may happen at 89 and the notice must come at 90.
    clock->advance(std::chrono::seconds(29));
    EXPECT_EQ(postedTitles(), QStringList{"Other"});
    clock->advance(std::chrono::seconds(1));
    EXPECT_EQ(postedTitles(), QStringList({"Other", "Title a"}));
    // An answer of -1 picks no button and still ends the notice. The next one follows without
    // another 30 seconds passing.
    notices->answer("Title a", -1);
    ManualClock::settle();
    EXPECT_EQ(postedTitles(), QStringList({"Other", "Title a", "Title b"}));
}

TEST_F(CalmTest, AFileWithoutNoticesEmptiesTheQueueWhileItWaits) {
    showOtherNotice();
    NoticeChannel::received({notice("a")});
    ManualClock::settle();
    // A new file replaces the waiting queue rather than adding to it, so a withdrawn notice never
    // shows.
    NoticeChannel::received({});
    notices->answer("Other", 0);
    clock->advance(std::chrono::seconds(30));
    EXPECT_EQ(postedTitles(), QStringList{"Other"});
    EXPECT_TRUE(NoticeChannel::queue().empty());
}

TEST_F(CalmTest, TheShownIdsKeepTheNewest200AndAnotherFormCountsAsNone) {
    // A plain string instead of an array is read as an empty list, so “a” shows although the
    // stored text equals its id.
    defaults->set("noticesShown", "a");
    NoticeChannel::received({notice("a")});
    ManualClock::settle();
    EXPECT_EQ(postedTitles(), QStringList{"Title a"});

    nlohmann::json ids = nlohmann::json::array();
    for (int at = 0; at < 200; ++at)
        ids.push_back("id" + std::to_string(at));
    // Overwrites the list while “a” is still up. Its id was stored on showing, not on answering;
    // otherwise it would be added here and push out one more.
    defaults->set("noticesShown", ids);
    notices->answer("Title a", 1);
    NoticeChannel::received({notice("new")});
    ManualClock::settle();
    const nlohmann::json shown = *defaults->value("noticesShown");
    // With “new” there are 201 ids, so the oldest, “id0”, is dropped and “id1” comes first.
    ASSERT_EQ(shown.size(), 200u);
    EXPECT_EQ(shown.front(), "id1");
    EXPECT_EQ(shown.back(), "new");
}

} // namespace

} // namespace corvane::test
