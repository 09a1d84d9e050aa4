// Updates and the terms: while the terms in force are not agreed to, the status check still
// runs (it brings their versions), but no update is fetched or installed.
#include "app/services/tests/UpdaterFixture.h"

#include "app/shell/LicenseAgreement.h"
#include "testsupport/app/Finish.h"
#include "testsupport/app/LogLines.h"

#include "ScriptedAgreementRunner.h"

#include <nlohmann/json.hpp>

namespace corvane::test {

namespace {

// A first launch of Corvane 2.1: nothing agreed to yet, and while the prompt is open the
// first status check names 3.0, whose update file the server has.
class UpdatesAwaitTheTermsTest : public UpdaterTest {
protected:
    UpdatesAwaitTheTermsTest() {
        updater->setTermsCheck(&LicenseAgreement::isAccepted);
        defaults->set("statusURL", server.url("/api/status").toString());
        const nlohmann::json status = {
            {"format", 1},
            {"kind", "corvane-status"},
            {"generated", "2026-01-01T00:00:00Z"},
            {"latest", {{"version", "3.0"}, {"url", "https://corvane.example/3.0"}}}};
        server.answer("/api/status", {200, signer.envelope(QByteArray::fromStdString(status.dump()))});
        serve("3.0", release("3.0"));
        runner->answerWith = [this](const AgreementPrompt &) {
            finish(StatusCheck::shared().check());
            EXPECT_TRUE(waitUntil([] { return !StatusCheck::shared().isChecking(); }));
            ManualClock::settle();
            requestsWhileOpen = server.requests();
            return answer;
        };
    }

    std::shared_ptr<ScriptedAgreementRunner> runner = std::make_shared<ScriptedAgreementRunner>();
    AgreementRunner::Scope installedRunner{runner};
    LicenseAgreement::Scope agreement;
    int answer = AgreementRunner::agreed;
    QStringList requestsWhileOpen;
};

TEST_F(UpdatesAwaitTheTermsTest, QuitOnThePromptLeavesTheInstalledProgramAsItWas) {
    answer = 0; // Quit

    LicenseAgreement::requireAcceptance(nullptr);
    updater->installOnQuit(); // as the application ends

    EXPECT_EQ(runner->terminations, 1);
    EXPECT_EQ(StatusCheck::shared().latestVersion(), "3.0") << "the check ran";
    EXPECT_EQ(requestsWhileOpen, QStringList{"/api/status"});
    EXPECT_EQ(server.requests(), QStringList{"/api/status"});
    EXPECT_EQ(updater->phase(), Updater::Phase::idle());
    EXPECT_NE(program().find("echo started"), std::string::npos);
    EXPECT_FALSE(fs::exists(updates()));
}

TEST_F(UpdatesAwaitTheTermsTest, AgreeingFetchesTheVersionTheCheckFound) {
    LicenseAgreement::requireAcceptance(nullptr);
    EXPECT_EQ(requestsWhileOpen, QStringList{"/api/status"});

    waitForPhase(Updater::Phase::Kind::ready);
    EXPECT_EQ(server.requests(), QStringList({"/api/status", fileName("3.0") + "?via=update"}));
}

} // namespace

} // namespace corvane::test
