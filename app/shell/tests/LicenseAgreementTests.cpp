/*
 * Tests when the user must agree to the license and the privacy policy, what the prompt says and
 * what an answer does. LicenseAgreement compares the agreed versions in Defaults with the built-in
 * ones or newer ones from the status terms, then hands an AgreementPrompt to the installed runner,
 * which is scripted here. Agreeing stores versions and dates; quitting stores nothing and ends the
 * application. A prompt that falls due while the program runs waits on the manual clock. Settings
 * and terms are stored first, then a new StatusCheck is installed, then the code under test is
 * called.
 */
#include <QWindow>

#include "app/autocopy/PhotoSyncModel.h"
#include "app/platform/AppInfo.h"
#include "app/platform/Defaults.h"
#include "app/platform/EventLog.h"
#include "app/services/Updater.h"
#include "app/shell/AgreementPrompt.h"
#include "app/shell/LicenseAgreement.h"
#include "testsupport/app/EnglishLocale.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/LogLines.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/RecordingNoticePresenter.h"
#include "testsupport/app/TemporaryXdg.h"
#include "testsupport/app/TestSigner.h"

#include "ScriptedAgreementRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace corvane;
using namespace std::chrono_literals;
using nlohmann::json;
using Kind = LicenseAgreement::Kind;

namespace {

// The members depend on their order: the temporary home comes before the settings file inside it,
// and each scope comes after the object it installs.
class LicenseAgreementTest : public ::testing::Test {
protected:
    LicenseAgreementTest() { mainWindow.resize(1100, 640); }

    // The agreed versions (nullopt: never agreed) and the status file's terms as stored.
    void given(std::optional<json> license, std::optional<json> privacy, json statusTerms = nullptr) {
        // Both versions are removed first, so nullopt really means an absent key and not the value
        // of the previous case.
        defaults->remove("licenseAgreementVersion");
        defaults->remove("privacyPolicyVersion");
        if (license)
            defaults->set("licenseAgreementVersion", *license);
        if (privacy)
            defaults->set("privacyPolicyVersion", *privacy);
        if (statusTerms.is_null())
            defaults->remove("statusTerms");
        else
            defaults->set("statusTerms", statusTerms);
        // The check is replaced last, so the one in force was created after the terms above were
        // stored.
        statusCheck.emplace(std::make_shared<StatusCheck>());
    }

    TemporaryXdg xdg;
    InstalledManualClock clock;
    EnglishLocale english;
    EventLog::Scope eventLog;
    std::shared_ptr<Defaults> defaults = std::make_shared<Defaults>(Defaults::standardFile(), &EventLog::add);
    Defaults::Scope installedDefaults{defaults};
    std::shared_ptr<RecordingNoticePresenter> notices = std::make_shared<RecordingNoticePresenter>();
    Notice::PresenterScope installedNotices{notices};
    // The fourth field is the site, which the prompt's texts name by its host, and the fifth is
    // the folder of local pages, empty here.
    AppInfo::FactsScope facts{
        std::make_shared<AppInfo::Facts>(AppInfo::Facts{"2.1", "0A1B2", "", "https://corvane.example", {}})};
    std::shared_ptr<ScriptedAgreementRunner> runner = std::make_shared<ScriptedAgreementRunner>();
    AgreementRunner::Scope installedRunner{runner};
    LicenseAgreement::Scope agreement;
    std::optional<StatusCheck::Scope> statusCheck{std::make_shared<StatusCheck>()};
    QWindow mainWindow;
};

} // namespace

TEST_F(LicenseAgreementTest, WhatThePromptSaysFollowsTheAgreedAndRequiredVersions) {
    struct Case {
        const char *name;
        std::optional<json> license, privacy;
        json statusTerms;
        bool accepted;
        QString title;
        std::vector<Kind> pending;
        QStringList headings;
        QStringList changes;
    };
    const QString privacyNews =
        "Corvane now downloads new versions by itself and asks before restarting; you can "
        "turn this off in Settings → General. The beta program has ended, so its sign-up "
        "and reports are gone.";
    // A raised policy with its date and changes both given, so neither has to fall back on a
    // built-in text.
    const json privacy6 = {
        {"privacy", {{"version", 6}, {"effective", "2027-02-03"}, {"changes", "New sharing."}}}};
    // An agreed version counts when it is at least the required one, so 7 and 9 pass against 1 and
    // 5. Zero, a string or the floating-point 5.0 counts as never agreed. Status terms matter only
    // with an integer version above the built-in one. If version 6 comes without a date or
    // changes, the built-in November date and text stand in; if the date cannot be read, the
    // heading leaves it out, and empty changes give the general sentence. The introduction of the
    // privacy policy appears only if none was agreed before.
    const Case cases[] = {
        {"a first launch",
         std::nullopt,
         std::nullopt,
         nullptr,
         false,
         "Corvane License Agreement and Privacy Policy",
         {Kind::license, Kind::privacy},
         {"License Agreement, version 1, effective October 17, 2026",
          "Privacy Policy, version 5, effective November 21, 2026"},
         {"Read it to see what changed.",
          "What Corvane and corvane.example do with personal data. " + privacyNews}},
        {"a license agreed before there was a privacy policy",
         1,
         0,
         nullptr,
         false,
         "Corvane Privacy Policy",
         {Kind::privacy},
         {"Privacy Policy, version 5, effective November 21, 2026"},
         {"What Corvane and corvane.example do with personal data. " + privacyNews}},
        {"everything agreed", 1, 5, nullptr, true, "The License Agreement has changed", {}, {}, {}},
        {"agreed to more than required",
         7,
         9,
         nullptr,
         true,
         "The License Agreement has changed",
         {},
         {},
         {}},
        {"a raised privacy policy",
         1,
         5,
         privacy6,
         false,
         "The Privacy Policy has changed",
         {Kind::privacy},
         {"Privacy Policy, version 6, effective February 3, 2027"},
         {"New sharing."}},
        {"a raised privacy policy without its date or changes",
         1,
         5,
         {{"privacy", {{"version", 6}}}},
         false,
         "The Privacy Policy has changed",
         {Kind::privacy},
         {"Privacy Policy, version 6, effective November 21, 2026"},
         {privacyNews}},
        {"a raised privacy policy with empty changes and an unreadable date",
         1,
         5,
         {{"privacy", {{"version", 6}, {"effective", "3 Feb 2027"}, {"changes", ""}}}},
         false,
         "The Privacy Policy has changed",
         {Kind::privacy},
         {"Privacy Policy, version 6"},
         {"Read it to see what changed."}},
        {"both raised",
         1,
         5,
         {{"license", {{"version", 2}, {"effective", "2027-01-05"}}},
          {"privacy", {{"version", 6}, {"effective", "2027-02-03"}}}},
         false,
         "The License Agreement and Privacy Policy have changed",
         {Kind::license, Kind::privacy},
         {"License Agreement, version 2, effective January 5, 2027",
          "Privacy Policy, version 6, effective February 3, 2027"},
         {"Read it to see what changed.", privacyNews}},
        {"versions not above the built-in ones change nothing",
         1,
         5,
         {{"license", {{"version", 1}}}, {"privacy", {{"version", 5}}}},
         true,
         "The License Agreement has changed",
         {},
         {},
         {}},
        {"status terms of the wrong type are ignored",
         1,
         5,
         {{"privacy", {{"version", "6"}}}},
         true,
         "The License Agreement has changed",
         {},
         {},
         {}},
        {"agreed versions of the wrong type count as never agreed",
         "1",
         5.0,
         nullptr,
         false,
         "Corvane License Agreement and Privacy Policy",
         {Kind::license, Kind::privacy},
         {"License Agreement, version 1, effective October 17, 2026",
          "Privacy Policy, version 5, effective November 21, 2026"},
         {"Read it to see what changed.",
          "What Corvane and corvane.example do with personal data. " + privacyNews}},
    };
    // What the prompt says while it is open; Quit leaves the agreed versions as they are.
    std::optional<QString> title;
    std::vector<Kind> pending;
    QStringList headings, changes;
    // The texts are taken while the prompt is open and in the order of pending, so the lists
    // compared below line up with it.
    runner->answerWith = [&](const AgreementPrompt &prompt) {
        title = prompt.title();
        pending = prompt.pending;
        for (Kind kind : prompt.pending) {
            headings.append(prompt.heading(kind));
            changes.append(prompt.changes(kind));
        }
        return -1001;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        given(c.license, c.privacy, c.statusTerms);
        EXPECT_EQ(LicenseAgreement::isAccepted(), c.accepted);
        // Cleared before each case: an empty title afterwards proves that no prompt ran, and the
        // lists would otherwise keep growing.
        title.reset();
        pending.clear();
        headings.clear();
        changes.clear();
        LicenseAgreement::requireAcceptance(&mainWindow);
        // With everything agreed the runner must not have been called, so the prompt's texts have
        // nothing to be compared with.
        if (c.accepted) {
            EXPECT_EQ(title, std::nullopt);
            continue;
        }
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(pending, c.pending);
        EXPECT_EQ(headings, c.headings);
        EXPECT_EQ(changes, c.changes);
    }
}

TEST_F(LicenseAgreementTest, AFirstLaunchExplainsBothDocumentsAndNamesTheMakersSite) {
    given(std::nullopt, std::nullopt);
    // A null window is allowed: the prompt is still shown, just not tied to a window.
    LicenseAgreement::requireAcceptance(nullptr);
    // Asserted because the next line takes the first record.
    ASSERT_EQ(runner->shown.size(), 1u);
    const AgreementPrompt &prompt = runner->shown[0].prompt;
    EXPECT_TRUE(prompt.firstLaunch);
    EXPECT_EQ(prompt.request(),
              "To use Corvane, please read and agree to the license agreement and the privacy policy.");
    ASSERT_TRUE(prompt.summary());
    EXPECT_EQ(AgreementPrompt::readButtonTitle(Kind::license), "Read Agreement");
    EXPECT_EQ(AgreementPrompt::readButtonTitle(Kind::privacy), "Read Privacy Policy");
}

TEST_F(LicenseAgreementTest, TheSummarySaysOnlyWhatThisBuildAsksOfTheMakersSite) {
    const TestSigner signer;
    // An app folder this copy could replace: it holds nothing but what it lists.
    const std::filesystem::path folder = xdg.home() / "apps" / "corvane";
    std::filesystem::create_directories(folder);
    // The file lists itself, so the folder's contents match the list completely.
    std::ofstream(folder / "app-info.json")
        << R"({"identifier":"app.corvane.Corvane","files":{"app-info.json":"file"}})";
    struct Case {
        const char *name;
        QString statusKey;
        std::optional<std::filesystem::path> appFolder;
        const char *ending;
    };
    // The summary is put together from what the installed services can do. Without a status key
    // there is no check to mention; with a key but no app folder the copy can check but not
    // replace itself; with both, downloads are mentioned together with the way to turn them off.
    const Case cases[] = {
        {"no status key", "", folder, "The app sends nothing about you, your computer or your phone."},
        {"no update", signer.publicKey(), std::nullopt,
         "The app sends nothing about you, your computer or your phone: it checks corvane.example for new "
         "versions."},
        {"both", signer.publicKey(), folder,
         "it checks corvane.example for new versions and downloads them, unless you turn that off."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both scopes live for one pass of the loop, so each case starts from its own pair of
        // services.
        const StatusCheck::Scope check{std::make_shared<StatusCheck>(
            StatusCheck::Config{c.statusKey, QUrl("https://corvane.example/api/status")})};
        const Updater::Scope updater{std::make_shared<Updater>(
            Updater::Config{c.appFolder, signer.publicKey(), AppInfo::site(),
                            xdg.home() / "cache" / "Updates", "app.corvane.Corvane", "x86_64"})};
        // The prompt is built directly, since its summary depends on the installed services and
        // not on a run of requireAcceptance.
        const AgreementPrompt prompt{432, true, {Kind::license, Kind::privacy}};
        ASSERT_TRUE(prompt.summary());
        EXPECT_TRUE(prompt.summary()->endsWith(c.ending)) << prompt.summary()->toStdString();
    }
}

TEST_F(LicenseAgreementTest, ThePromptIsAsWideAsItsWindowAllowsUpTo480) {
    // Not agreeing keeps the terms due, so each width below gets a prompt of its own.
    runner->answerWith = [](const AgreementPrompt &) { return -1001; };
    struct Case {
        int windowWidth; // 0: no window
        int expected;
    };
    // The width is the window's less 48, but at most 480: 1100 gives 480, 528 gives exactly 480
    // and 400 gives 352. Without a window it is 432.
    for (const Case &c : {Case{1100, 480}, Case{528, 480}, Case{400, 352}, Case{0, 432}}) {
        SCOPED_TRACE(c.windowWidth);
        // Records from the previous width are dropped, so the count of one and element 0 belong to
        // this case.
        runner->shown.clear();
        mainWindow.resize(c.windowWidth, 640);
        LicenseAgreement::requireAcceptance(c.windowWidth > 0 ? &mainWindow : nullptr);
        ASSERT_EQ(runner->shown.size(), 1u);
        EXPECT_EQ(runner->shown[0].prompt.width, c.expected);
        EXPECT_EQ(runner->shown[0].window, c.windowWidth > 0 ? &mainWindow : nullptr);
    }
}

TEST_F(LicenseAgreementTest, LinksOpenTheLocalPagesWhileNoNewerOneIsOnlineOrNoSiteIsSet) {
    const std::filesystem::path pages = xdg.home() / "pages";
    std::filesystem::create_directories(pages / "Legal");
    std::ofstream(pages / "Legal" / "index.html") << "<html></html>";
    {
        AppInfo::FactsScope local{std::make_shared<AppInfo::Facts>(
            AppInfo::Facts{"2.1", "0A1B2", "", "https://corvane.example", pages})};
        // The license in force is the built-in version 1, so the local page is up to date and is
        // preferred to the site.
        EXPECT_EQ(LicenseAgreement::url(Kind::license),
                  QUrl::fromLocalFile(QString::fromStdString((pages / "Legal" / "index.html").native())));
        // The local page exists here too, but with a site set the privacy policy is opened online.
        EXPECT_EQ(LicenseAgreement::url(Kind::privacy), QUrl("https://corvane.example/privacy/"));
        // Version 2 is newer than the text of the local page, so the license link now has to go to
        // the site.
        given(1, 5, {{"license", {{"version", 2}}}});
        EXPECT_EQ(LicenseAgreement::url(Kind::license), QUrl("https://corvane.example/legal/"));
    }
    // The empty braces make a null json, so the stored terms are removed and the license is back
    // at version 1.
    given(1, 5, {});
    {
        // Without a site the privacy policy is the local page's privacy section.
        AppInfo::FactsScope localOnly{
            std::make_shared<AppInfo::Facts>(AppInfo::Facts{"2.1", "0A1B2", "", "", pages})};
        const QUrl page =
            QUrl::fromLocalFile(QString::fromStdString((pages / "Legal" / "index.html").native()));
        EXPECT_EQ(LicenseAgreement::url(Kind::license), page);
        QUrl section = page;
        section.setFragment("privacy");
        EXPECT_EQ(LicenseAgreement::url(Kind::privacy), section);
    }
    // With neither a site nor local pages there is no address to open, and the result is empty
    // rather than a broken link.
    AppInfo::FactsScope none{std::make_shared<AppInfo::Facts>(AppInfo::Facts{"2.1", "0A1B2", "", "", {}})};
    EXPECT_EQ(LicenseAgreement::url(Kind::license), std::nullopt);
    EXPECT_EQ(LicenseAgreement::url(Kind::privacy), std::nullopt);
}

TEST_F(LicenseAgreementTest, AgreeStoresEveryRequiredVersionWithTheDateAndQuitStoresNothing) {
    given(1, 5, {{"privacy", {{"version", 6}}}});
    // The clock moves away from its start, so the stored date must come from the moment of
    // agreeing.
    clock->advance(90s);
    // No answer is scripted, and the runner then agrees.
    LicenseAgreement::requireAcceptance(&mainWindow);
    EXPECT_EQ(defaults->integer("licenseAgreementVersion"), 1);
    EXPECT_EQ(defaults->integer("privacyPolicyVersion"), 6);
    // The license was not asked for again, yet it gets a date: agreeing stores version and date
    // for both documents, and given had set no date.
    EXPECT_EQ(defaults->date("licenseAgreementDate"), clock->now());
    EXPECT_EQ(defaults->date("privacyPolicyDate"), clock->now());
    EXPECT_TRUE(LicenseAgreement::isAccepted());
    EXPECT_EQ(runner->terminations, 0);
    // The log names the pending document only, with the version asked for.
    EXPECT_EQ(logLines(), (QStringList{"Terms: asking to agree to Privacy Policy 6", "Terms: agreed"}));

    given(std::nullopt, std::nullopt);
    // given resets the versions but not the dates, and those stored by the first half would spoil
    // the check for absent keys.
    defaults->remove("licenseAgreementDate");
    defaults->remove("privacyPolicyDate");
    runner->answerWith = [](const AgreementPrompt &) { return -1001; };
    LicenseAgreement::requireAcceptance(&mainWindow);
    EXPECT_EQ(runner->terminations, 1);
    for (const char *key :
         {"licenseAgreementVersion", "privacyPolicyVersion", "licenseAgreementDate", "privacyPolicyDate"})
        EXPECT_EQ(defaults->value(key), std::nullopt) << key;
    // The question is the last line, so quitting is not logged as an agreement.
    EXPECT_EQ(logLines().last(), "Terms: asking to agree to License Agreement 1, Privacy Policy 5");
}

TEST_F(LicenseAgreementTest, TheQuitCommandEndsAnOpenPromptWhichEndsTheApplication) {
    given(std::nullopt, std::nullopt);
    // With no prompt open this must do nothing; a stop code kept for later would end the next
    // prompt at once.
    LicenseAgreement::stopForQuit();
    EXPECT_EQ(runner->stoppedWith, std::nullopt) << "no prompt is open";
    // This runs inside the open prompt, so the calls in it come from within requireAcceptance, as
    // they would from an event handled meanwhile.
    runner->answerWith = [&](const AgreementPrompt &) {
        EXPECT_TRUE(LicenseAgreement::isAsking());
        LicenseAgreement::requireAcceptance(&mainWindow);
        EXPECT_EQ(runner->shown.size(), 1u) << "an open prompt is not opened again";
        LicenseAgreement::stopForQuit();
        // The script answers with agreement, but the stop requested just before wins: the
        // application is ended and nothing is accepted.
        return AgreementRunner::agreed;
    };
    LicenseAgreement::requireAcceptance(&mainWindow);
    EXPECT_EQ(runner->stoppedWith, -1001);
    EXPECT_EQ(runner->terminations, 1);
    // The asking state is cleared after a stop as well; if it stayed set, later prompts would be
    // taken for already open.
    EXPECT_FALSE(LicenseAgreement::isAsking());
    EXPECT_FALSE(LicenseAgreement::isAccepted());
}

TEST_F(LicenseAgreementTest, ADuePromptWaitsForAMainWindowAndACalmMomentLookingEvery30Seconds) {
    // Three things hold the prompt back in turn: no main window, a running copy and a visible
    // notice. The looks come at 30, 60, 90 and 120 seconds, and each of the first three finds one
    // of them.
    given(1, 5, {{"privacy", {{"version", 6}}}});
    PhotoSyncModel::scanning = 1;
    notices->post("Phone locked", "", {}, {"OK"}, Notice::Style::info, nullptr);

    LicenseAgreement::askWhenDue();
    LicenseAgreement::askWhenDue(); // a second wait is not started
    clock->advance(30s);
    EXPECT_TRUE(runner->shown.empty()) << "no main window";

    runner->window = &mainWindow;
    clock->advance(30s);
    EXPECT_TRUE(runner->shown.empty()) << "a copy runs";
    PhotoSyncModel::scanning = 0;
    clock->advance(30s);
    EXPECT_TRUE(runner->shown.empty()) << "a notice shows";
    notices->answer("Phone locked", 0);
    // The notice went away at 90 seconds, but the wait does not end early: at 119 there is still
    // no prompt, and the second after that brings the look at 120.
    clock->advance(29s);
    EXPECT_TRUE(runner->shown.empty());
    clock->advance(1s);
    ASSERT_EQ(runner->shown.size(), 1u);
    EXPECT_EQ(runner->shown[0].window, &mainWindow);
    EXPECT_TRUE(LicenseAgreement::isAccepted());

    // Ten more periods pass without another prompt, and no sleeper is left on the clock, so the
    // wait ended with the agreement.
    clock->advance(300s);
    EXPECT_EQ(runner->shown.size(), 1u);
    EXPECT_EQ(clock->sleepers(), 0u);
}

TEST_F(LicenseAgreementTest, ADuePromptIsNotAskedForOnceAcceptedAndOnlyHandsOverWhileWaiting) {
    given(1, 5);
    // Saving is delayed on the same clock, so it has to finish before the count of sleepers can
    // tell whether a wait was started.
    clock->advance(1s); // the settings are saved
    LicenseAgreement::askWhenDue();
    EXPECT_EQ(clock->sleepers(), 0u);

    given(1, 5, {{"license", {{"version", 2}}}});
    clock->advance(1s);
    LicenseAgreement::askWhenDue();
    // The one sleeper is the wait, begun because version 2 is required and only 1 is agreed.
    EXPECT_EQ(clock->sleepers(), 1u);
    // Agreed meanwhile by the prompt of a window that opened: the wait hands over to a
    // prompt that has nothing to ask.
    defaults->set("licenseAgreementVersion", 2);
    // A window is there and nothing else holds the prompt back, so the next look ends the wait;
    // only the agreement stored meanwhile keeps the prompt from showing.
    runner->window = &mainWindow;
    clock->advance(30s);
    EXPECT_TRUE(runner->shown.empty());
    // The wait is over although no prompt was shown, so it does not go on looking after the terms
    // have been agreed.
    EXPECT_EQ(clock->sleepers(), 0u);
}
