// The status file: what a valid one is, what it changes, and the daily request for it.
#include "app/services/tests/StatusFixture.h"

#include "testsupport/app/Finish.h"
#include "testsupport/app/LogLines.h"
#include "testsupport/app/QtPrinting.h"

namespace corvane::test {

namespace {

using nlohmann::json;

// One line for every refused file, whichever rule it broke, so the log doesn't tell the causes
// apart.
const QString invalidLine =
    QStringLiteral("Status check: the file isn't a valid signed status file; ignored");

TEST_F(StatusTest, OnlyAStrictlyFormedFileSignedByTheKeyIsAccepted) {
    // The signature covers these raw JSON bytes, not their base64 text; a file with the encoded
    // field signed instead is among the refused cases.
    const QByteArray good = QByteArray::fromStdString(payload().dump());
    const QByteArray field = TestSigner::base64url(good);
    const QByteArray signature = TestSigner::base64url(signer.signature(good));
    // Qt keeps the trailing “=” in this encoding unless told to omit it, so this is the padded
    // form, which is accepted as well.
    const QByteArray padded = good.toBase64(QByteArray::Base64UrlEncoding);
    const auto with = [&](json extra) {
        return signedFile(payload("2026-01-01T00:00:00Z", std::move(extra)));
    };
    // Space around the file and empty parts between dots are forgiven, but a line break inside a
    // field or a third part is not. The standard base64 alphabet passes only when the text happens
    // to hold no character that differs from the URL form. An offset time such as 01:00+01:00 is
    // fine, fractions of a second are not. A known field of the wrong shape spoils the whole file,
    // while an unknown one is ignored.
    const std::pair<QByteArray, bool> cases[] = {
        {field + '.' + signature, true},
        {"  \n" + field + '.' + signature + "\r\n", true},
        {padded + '.' + signer.signature(good).toBase64(QByteArray::Base64UrlEncoding), true},
        {"." + field + ".." + signature + ".", true},
        {field.left(8) + '\n' + field.mid(8) + '.' + signature, false},
        {field + '.' + signature + '.' + signature, false},
        {field, false},
        {field + '.' + TestSigner::base64url(signer.signature(field)), false},
        {good.toBase64() + '.' + signature, good.toBase64() == padded},
        {field + '.' + TestSigner::base64url(TestSigner().signature(good)), false},
        {field + '.' + TestSigner::base64url(signer.signature(good).left(63)), false},
        {signedFile(payload("2026-01-01T00:00:00Z", {{"kind", "Corvane-Status"}})), false},
        {signedFile(payload("2026-01-01T00:00:00Z", {{"format", 2}})), false},
        {signedFile(payload("2026-01-01T00:00:00Z", {{"format", "1"}})), false},
        {signedFile(payload("2026-01-01T00:00:00.5Z")), false},
        {signedFile(payload("2026-01-01 00:00:00Z")), false},
        {signedFile(payload("2026-01-01T01:00:00+01:00")), true},
        {signer.envelope("[1]"), false},
        {signer.envelope("{\"format\":1"), false},
        {with({{"latest", {{"version", "3.0"}}}}), false},
        {with({{"latest", {{"version", 3}, {"url", "https://corvane.example/"}}}}), false},
        {with({{"terms", {{"license", {{"version", "2"}}}}}}), false},
        {with({{"terms", {{"privacy", {{"effective", "2026-01-01"}}}}}}), false},
        {with({{"notices", {{{"id", "a"}, {"title", "T"}}}}}), false},
        {with({{"notices", {{{"id", "a"}, {"title", "T"}, {"message", "M"}, {"until", 5}}}}}), false},
        {with({{"notices", json::object()}}), false},
        {with({{"unknown", {{"anything", 1}}}}), true},
    };
    for (const auto &[body, valid] : cases) {
        SCOPED_TRACE(body.toStdString());
        // Each case needs its own log and no stored dates, or a valid file before it would make a
        // refused one look accepted.
        EventLog::Scope freshLog;
        defaults->remove("statusChecked");
        defaults->remove("statusGenerated");
        check().apply(body);
        EXPECT_EQ(defaults->date("statusChecked").has_value(), valid);
        EXPECT_EQ(logLines(), valid ? QStringList{} : QStringList{invalidLine});
    }
}

TEST_F(StatusTest, AFileOlderThanOneAcceptedOnlyCountsAsArrived) {
    check().apply(signedFile(payload(
        "2026-01-01T00:00:10Z", {{"latest", {{"version", "3.0"}, {"url", "https://corvane.example/3.0"}}}})));
    ASSERT_TRUE(check().update());
    clock->advance(std::chrono::minutes(1));

    // One second older than the accepted file: the time of the check moves on, but the content is
    // not applied, so the offer of 3.0 stays.
    check().apply(signedFile(payload("2026-01-01T00:00:09Z")));
    EXPECT_EQ(check().lastChecked(), clock->now());
    EXPECT_EQ(check().update(), (StatusCheck::Update{"3.0", "https://corvane.example/3.0"}));

    // An equal time is not older, so this file is applied. It names no latest version, which
    // withdraws the offer in memory and in the defaults.
    check().apply(signedFile(payload("2026-01-01T00:00:10Z")));
    EXPECT_EQ(check().update(), std::nullopt);
    EXPECT_EQ(defaults->string("statusLatestVersion"), std::nullopt);
}

TEST_F(StatusTest, ALatestVersionCountsOnlyWithADownloadPageThatWouldOpen) {
    struct Case {
        const char *version;
        const char *url;
        std::optional<QString> latest;
        bool update;
    };
    // This copy is 2.1, so 2.1 and 2.0.9 are remembered as latest without being an update. The
    // address must be https on exactly corvane.example; a longer host that begins or ends with
    // that name doesn't count.
    const Case cases[] = {
        {"3.0", "https://corvane.example/download/", "3.0", true},
        {"2.1", "https://corvane.example/download/", "2.1", false},
        {"2.0.9", "https://corvane.example/download/", "2.0.9", false},
        {"3.0", "https://www.corvane.example/download/", std::nullopt, false},
        {"3.0", "https://corvane.example.evil.test/", std::nullopt, false},
        {"3.0", "http://corvane.example/download/", std::nullopt, false},
        {"3.0", "javascript:alert(1)", std::nullopt, false},
        {"3.0", "", std::nullopt, false},
    };
    int second = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        // Each file is made a second later than the last, “00:00:01Z” for the first, because an
        // older one would only count as arrived.
        const QString generated =
            QStringLiteral("2026-01-01T00:00:%1Z").arg(++second, 2, 10, QLatin1Char('0'));
        check().apply(signedFile(
            payload(generated.toUtf8().constData(), {{"latest", {{"version", c.version}, {"url", c.url}}}})));
        // After a refused address the version from the case before must be gone as well: 2.0.9 is
        // cleared by the first www address.
        EXPECT_EQ(check().latestVersion(), c.latest);
        EXPECT_EQ(defaults->string("statusLatestVersion"), c.latest);
        EXPECT_EQ(defaults->string("statusLatestURL").has_value(), c.latest.has_value());
        EXPECT_EQ(check().update().has_value(), c.update);
    }
}

TEST_F(StatusTest, TermsAreKeptUntilAFileCarriesOthersAndSurviveARelaunch) {
    const json terms = {{"license", {{"version", 2}, {"effective", "2026-03-01"}}},
                        {"privacy", {{"version", 6}}}};
    check().apply(signedFile(payload("2026-01-01T00:00:00Z", {{"terms", terms}})));
    const StatusCheck::Terms expected{StatusCheck::TermsDocument{2, "2026-03-01", std::nullopt},
                                      StatusCheck::TermsDocument{6, std::nullopt, std::nullopt}};
    EXPECT_EQ(check().terms(), expected);
    EXPECT_EQ(defaults->value("statusTerms"), terms);

    // Unlike the latest version, terms are not cleared by a newer file that leaves them out.
    check().apply(signedFile(payload("2026-01-02T00:00:00Z")));
    relaunch();
    EXPECT_EQ(check().terms(), expected);
}

TEST_F(StatusTest, ALaunchRestoresTheOfferOnlyWhileItIsNewerThanThisVersion) {
    struct Case {
        // Both are json rather than strings so that values of the wrong type can be put into the
        // defaults.
        json version;
        json url;
        bool update;
    };
    const Case cases[] = {
        {"3.0", "https://corvane.example/3.0", true},
        {"2.1", "https://corvane.example/2.1", false},
        {"3.0", nullptr, false},
        {3, "https://corvane.example/3.0", false},
        {"3.0", 7, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version.dump() + " " + c.url.dump());
        defaults->set("statusLatestVersion", c.version);
        defaults->set("statusLatestURL", c.url);
        // A number for the date and a string for the terms are read as absent, and neither keeps a
        // good offer from being restored.
        defaults->set("statusChecked", 5);
        defaults->set("statusTerms", "not terms");
        relaunch();
        EXPECT_EQ(check().update().has_value(), c.update);
        EXPECT_EQ(check().lastChecked(), std::nullopt);
        EXPECT_EQ(check().terms(), std::nullopt);
    }
}

TEST(StatusCheckVersions, NewerComparesNumbersPieceByPiece) {
    // Pieces compare as numbers, so 1.10 beats 1.9, and missing ones count as zero, so 1.2 equals
    // 1.2.0. Empty pieces are skipped: “1..3” reads as 1.3 and beats 1.2. The twenty nines don't
    // fit in 64 bits, and such a piece doesn't win against 1.
    const std::tuple<const char *, const char *, bool> cases[] = {
        {"1.10", "1.9", true},     {"1.2", "1.2.0", false}, {"1.2.1", "1.2", true},
        {"1.0", "1", false},       {"1.0.1", "1", true},    {"2", "10", false},
        {"1.2beta", "1.2", false}, {"", "0", false},        {"1..3", "1.2", true},
        {"-1", "0", false},        {"+2", "1", true},       {"99999999999999999999", "1", false},
    };
    for (const auto &[a, b, newer] : cases)
        EXPECT_EQ(StatusCheck::isNewer(a, b), newer) << a << " against " << b;
}

TEST_F(StatusTest, ARequestAppliesAValidAnswerAndAsksForTheTermsAfterEveryAnswer) {
    int prompts = 0;
    check().setTermsPrompt([&prompts] { ++prompts; });
    serve(payload("2026-01-01T00:00:00Z",
                  {{"latest", {{"version", "3.0"}, {"url", "https://corvane.example/3"}}}}));
    // The task that check() returns ends before the answer is dealt with, so each test also waits
    // for isChecking to turn false before it looks at results.
    finish(check().check());
    ASSERT_TRUE(waitUntil([&] { return !check().isChecking(); }));
    EXPECT_EQ(check().update(), (StatusCheck::Update{"3.0", "https://corvane.example/3"}));
    EXPECT_EQ(prompts, 1);

    // A status 200 with an unusable body is still an answer: it is logged as invalid, and the
    // terms are asked for again.
    server.answer("/api/status", {200, "not signed"});
    finish(check().check());
    ASSERT_TRUE(waitUntil([&] { return !check().isChecking(); }));
    EXPECT_EQ(prompts, 2);
    EXPECT_EQ(logLines(), QStringList{invalidLine});

    // A 503 brings neither a prompt nor a log line, so both counts stand still.
    server.answer("/api/status", {503, "busy"});
    finish(check().check());
    ASSERT_TRUE(waitUntil([&] { return !check().isChecking(); }));
    EXPECT_EQ(prompts, 2);
    EXPECT_EQ(logLines(), QStringList{invalidLine});
    EXPECT_EQ(server.requests(), QStringList({"/api/status", "/api/status", "/api/status"}));
}

TEST_F(StatusTest, ABodyPastOneMebibyteIsRefusedWithoutReadingOn) {
    server.answer("/api/status", {200, {}, true});
    finish(check().check());
    ASSERT_TRUE(waitUntil([&] { return !check().isChecking(); }));
    // A body that is too large is reported as an invalid file, not as a failed download.
    EXPECT_EQ(logLines(), QStringList{invalidLine});
    EXPECT_EQ(check().lastChecked(), std::nullopt);
}

TEST_F(StatusTest, AFailedRequestIsLoggedAndChangesNothing) {
    // Port 1 on the local machine normally has no listener, so the connection is refused at once
    // without leaving the computer.
    defaults->set("statusURL", "http://127.0.0.1:1/api/status");
    finish(check().check());
    ASSERT_TRUE(waitUntil([&] { return !check().isChecking(); }));
    ASSERT_EQ(logLines().size(), 1);
    // Only the start is compared, since the rest is the wording of the network error.
    EXPECT_TRUE(logLines()[0].startsWith("Status check: ")) << logLines()[0].toStdString();
    EXPECT_EQ(check().lastChecked(), std::nullopt);
}

TEST_F(StatusTest, AnAnswerCutShortIsLoggedAsSuchAndChangesNothing) {
    int prompts = 0;
    check().setTermsPrompt([&prompts] { ++prompts; });
    const QByteArray file = signedFile(payload(
        "2026-01-01T00:00:00Z", {{"latest", {{"version", "3.0"}, {"url", "https://corvane.example/3"}}}}));
    // The file is valid, but its last ten bytes never come. The cut must be noticed before the
    // signature is checked, or the log would hold the line for invalid files.
    server.answer("/api/status", {200, file, false, file.size() - 10});
    finish(check().check());
    ASSERT_TRUE(waitUntil([&] { return !check().isChecking(); }));
    EXPECT_EQ(logLines(), QStringList{"Status check: the download was cut short"});
    EXPECT_EQ(check().lastChecked(), std::nullopt);
    EXPECT_EQ(check().update(), std::nullopt);
    EXPECT_EQ(prompts, 0) << "no answer came, as after any failed request";
}

TEST_F(StatusTest, OverlappingChecksMakeOneRequest) {
    serve(payload());
    // Holding the answer keeps the first request open while the other checks are made.
    server.hold();
    finish(check().check());
    finish(check().check());
    // Waiting for the arrival makes the third check below overlap a request that is certainly
    // under way, not just one being prepared.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    EXPECT_TRUE(check().isChecking());
    finish(check().check());
    server.release();
    ASSERT_TRUE(waitUntil([&] { return !check().isChecking(); }));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(check().lastChecked());
}

TEST_F(StatusTest, NoRequestIsMadeWithoutAValidKeyOrAnAddress) {
    serve(payload());
    // An empty key and two of the wrong length. Each must count as no key, and a check then ends
    // without ever being under way.
    for (const QString &key : {QString(), QStringLiteral("AAAA"), QString(45, QLatin1Char('A'))}) {
        StatusCheck keyless({key, std::nullopt});
        EXPECT_FALSE(keyless.hasVerificationKey());
        finish(keyless.check());
        EXPECT_FALSE(keyless.isChecking());
    }
    // An address that can't be used switches the check off; it doesn't fall back to the built-in
    // one.
    for (const char *address : {"ftp://127.0.0.1/api/status", "file:///api/status", "not an address"}) {
        defaults->set("statusURL", address);
        EXPECT_EQ(check().url(), std::nullopt) << address;
        finish(check().check());
        EXPECT_FALSE(check().isChecking());
    }
    // A stored value that isn't a string is ignored altogether, so here the built-in address does
    // apply.
    defaults->set("statusURL", 7);
    EXPECT_EQ(StatusCheck(StatusCheck::Config::builtIn()).url(), QUrl("https://corvane.example/api/status"));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(StatusTest, TheDailyCheckCountsADayInSuspendAsADay) {
    serve(payload());
    check().start();
    // Both conditions are needed: before the request arrives isChecking may still be false, and
    // after it the answer may not yet be applied.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1 && !check().isChecking(); }));
    clock->advance(std::chrono::hours(23));
    ManualClock::settle();
    EXPECT_EQ(server.requests().size(), 1);
    // The 23 hours before brought nothing; this hour completes the 24.
    clock->advance(std::chrono::hours(1));
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 2 && !check().isChecking(); }));

    // Asleep for 23 hours: the sleeps stood still, the day went on.
    clock->advance(std::chrono::minutes(30));
    // Awake time adds up to one hour only, but 30 minutes, 23 hours and 30 minutes make a full day
    // on the calendar clock, so the third request is due.
    clock->suspend(std::chrono::hours(23));
    clock->advance(std::chrono::minutes(30));
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 3 && !check().isChecking(); }));
    // A second start, so soon after a check, neither asks at once nor brings the next request
    // forward: 23 hours later the count is still three.
    check().start();
    clock->advance(std::chrono::hours(23));
    EXPECT_EQ(server.requests().size(), 3);
}

} // namespace

} // namespace corvane::test
