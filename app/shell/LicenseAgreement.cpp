/*
 * Works out which version of each document is required, compares it with the version stored in the
 * settings, and runs the prompt while a stored one is lower. The required version is the built-in
 * one unless the status file names a higher one. askWhenDue starts a coroutine that waits for a
 * calm moment and then calls requireAcceptance, which returns only after the prompt has ended and
 * then either stores the agreement or terminates the application. Both share one
 * LicenseAgreementState, whose flags keep a second wait or a second prompt from starting.
 */
#include "app/shell/LicenseAgreement.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QWindow>

#include "app/platform/AppInfo.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/EventLog.h"
#include "app/platform/Notice.h"
#include "app/platform/NoticePresenter.h"
#include "app/services/CalmMoment.h"
#include "app/services/Updater.h"
#include "app/shell/AgreementPrompt.h"
#include "app/shell/AgreementRunner.h"

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <filesystem>
#include <stop_token>

namespace corvane {

struct LicenseAgreementState {
    // Set for as long as AgreementRunner's run has not returned.
    bool isAsking = false;
    // Set from askWhenDue until the calm moment comes, so that repeated calls start no second
    // wait.
    bool waiting = false;
    // Ends the wait for a calm moment when the state goes.
    std::stop_source attempts;
    ~LicenseAgreementState() { attempts.request_stop(); }
};

namespace LicenseAgreement {

namespace {

constexpr int promptMargin = 48;
constexpr int widestPrompt = 480;
constexpr int promptWithoutWindow = 432;
// requireAcceptance compares the result only with AgreementRunner::agreed, so this code takes the
// same path as a refusal.
constexpr int endedByQuit = -1001;

struct KindFacts {
    const char *displayName;
    const char *versionKey;
    const char *dateKey;
    std::int64_t builtInVersion;
    const char *builtInEffective;
};

// The facts are static, so the returned reference stays valid for the life of the program.
const KindFacts &factsOf(Kind kind) {
    static const KindFacts license{"License Agreement", "licenseAgreementVersion", "licenseAgreementDate", 1,
                                   "2026-10-17"};
    static const KindFacts privacy{"Privacy Policy", "privacyPolicyVersion", "privacyPolicyDate", 5,
                                   "2026-11-21"};
    return kind == Kind::license ? license : privacy;
}

// Makes the state on first use, unless one is installed already, such as a test's Scope. Callers
// that outlast a prompt take this shared pointer instead of a plain reference.
std::shared_ptr<LicenseAgreementState> stateHandle() {
    if (Installed<LicenseAgreementState>::get() == nullptr)
        Installed<LicenseAgreementState>::set(std::make_shared<LicenseAgreementState>());
    return Installed<LicenseAgreementState>::handle();
}

LicenseAgreementState &state() { return *stateHandle(); }

// Takes the state weakly: a strong pointer held during the wait would keep the state alive, and
// its destructor, which requests the stop, would not run.
QCoro::Task<> attemptUntilCalm(std::weak_ptr<LicenseAgreementState> weakState, std::stop_token stop) {
    try {
        // Also true once the state is gone, so that the wait ends then too; the lock after the
        // wait tells the two cases apart.
        const auto calmOrGone = [weakState] {
            const std::shared_ptr<LicenseAgreementState> current = weakState.lock();
            return !current || (AgreementRunner::shared().mainWindow() != nullptr &&
                                CalmMoment::isQuiet(current->isAsking));
        };
        if (!co_await CalmMoment::waitUntil(calmOrGone, stop))
            co_return;
        const std::shared_ptr<LicenseAgreementState> current = weakState.lock();
        if (!current)
            co_return;
        // Cleared before the prompt, because requireAcceptance does not return until the prompt
        // has ended; from there on isAsking does the guarding.
        current->waiting = false;
        requireAcceptance(AgreementRunner::shared().mainWindow());
    } catch (...) {
        qCWarning(logShell).noquote()
            << "The wait for the terms prompt ended:" << describe(std::current_exception());
    }
}

QString pendingList(const std::vector<Kind> &pending) {
    QStringList kinds;
    for (Kind kind : pending)
        kinds.append(displayName(kind) + QLatin1Char(' ') + QString::number(requiredVersion(kind)));
    return kinds.join(QStringLiteral(", "));
}

AgreementPrompt makePrompt(QWindow *window) {
    AgreementPrompt prompt;
    // Leaves 48 pixels of the window free, up to the widest prompt: a window 500 wide gives 452,
    // one 800 wide gives 480.
    prompt.width =
        window != nullptr ? std::min(window->width() - promptMargin, widestPrompt) : promptWithoutWindow;
    // No agreed license counts as a first launch, and then both documents are pending, whatever is
    // stored for the privacy policy.
    prompt.firstLaunch = storedVersion(Kind::license) == 0;
    for (Kind kind : allKinds)
        if (prompt.firstLaunch || storedVersion(kind) < requiredVersion(kind))
            prompt.pending.push_back(kind);
    return prompt;
}

void storeAgreement() {
    Defaults &defaults = Defaults::shared();
    // Stores both documents, also one that was not pending, so its date moves to now as well.
    for (Kind kind : allKinds) {
        defaults.set(factsOf(kind).versionKey, requiredVersion(kind));
        defaults.setDate(factsOf(kind).dateKey, Clock::shared().now());
    }
    EventLog::add(QStringLiteral("Terms: agreed"));
}

} // namespace

QString displayName(Kind kind) { return QString::fromUtf8(factsOf(kind).displayName); }

std::optional<StatusCheck::TermsDocument> online(Kind kind) {
    const std::optional<StatusCheck::Terms> &terms = StatusCheck::shared().terms();
    if (!terms)
        return std::nullopt;
    const std::optional<StatusCheck::TermsDocument> &document =
        kind == Kind::license ? terms->license : terms->privacy;
    // An equal version does not count as raised: with the privacy policy built in as 5, an online
    // 5 gives none and an online 6 is returned. A status file behind the application therefore
    // cannot lower the requirement.
    if (!document || document->version <= factsOf(kind).builtInVersion)
        return std::nullopt;
    return document;
}

std::int64_t requiredVersion(Kind kind) {
    const std::optional<StatusCheck::TermsDocument> document = online(kind);
    return document ? document->version : factsOf(kind).builtInVersion;
}

QString effective(Kind kind) {
    const std::optional<StatusCheck::TermsDocument> document = online(kind);
    return document && document->effective ? *document->effective
                                           : QString::fromUtf8(factsOf(kind).builtInEffective);
}

std::int64_t storedVersion(Kind kind) {
    return Defaults::shared().integer(factsOf(kind).versionKey).value_or(0);
}

std::optional<QString> changes(Kind kind) {
    const std::optional<StatusCheck::TermsDocument> document = online(kind);
    if (document && document->changes && !document->changes->isEmpty())
        return document->changes;
    // The text is empty here: the status file has answered that there is nothing to tell, so the
    // built-in text below must not stand in for it.
    if (document && document->changes)
        return std::nullopt;
    if (kind == Kind::privacy)
        return QStringLiteral(
            "Corvane now downloads new versions by itself and asks before restarting; you can "
            "turn this off in Settings → General. The beta program has ended, so its sign-up "
            "and reports are gone.");
    return std::nullopt;
}

std::optional<QUrl> url(Kind kind) {
    const std::optional<std::filesystem::path> local = AppInfo::localPage(QStringLiteral("Legal"));
    // Unlike the license, the privacy policy prefers the site even while the built-in version is
    // the required one.
    if (kind == Kind::privacy) {
        if (std::optional<QUrl> site = AppInfo::page(QStringLiteral("/privacy/")))
            return site;
        // Without a site the policy is still there to read before agreeing to it: the
        // privacy section of the local legal page.
        if (!local)
            return std::nullopt;
        QUrl section = QUrl::fromLocalFile(Convert::fromPath(*local));
        section.setFragment(QStringLiteral("privacy"));
        return section;
    }
    // A newer license online makes the local page outdated, so it is then passed over even when
    // the site has no page to offer.
    if (!online(kind) && local)
        return QUrl::fromLocalFile(Convert::fromPath(*local));
    return AppInfo::page(QStringLiteral("/legal/"));
}

// Can turn false again later: with 1 and 5 stored, a status file that raises the privacy policy to
// 6 makes the terms due once more.
bool isAccepted() {
    return std::all_of(allKinds.begin(), allKinds.end(),
                       [](Kind kind) { return storedVersion(kind) >= requiredVersion(kind); });
}

bool isAsking() { return state().isAsking; }

void askWhenDue() {
    LicenseAgreementState &current = state();
    if (isAccepted() || current.isAsking || current.waiting)
        return;
    // Set before the call, because the coroutine starts running at once. If its wait ended
    // straight away, it would clear the flag before control came back here, and setting it
    // afterwards would block later calls.
    current.waiting = true;
    attemptUntilCalm(stateHandle(), current.attempts.get_token());
}

void requireAcceptance(QWindow *window) {
    if (isAccepted() || isAsking())
        return;
    const AgreementPrompt prompt = makePrompt(window);
    // Held here so that the state outlives the prompt, and the flag is cleared on the same object
    // that had it set.
    const std::shared_ptr<LicenseAgreementState> current = stateHandle();
    current->isAsking = true;
    EventLog::add(QStringLiteral("Terms: asking to agree to ") + pendingList(prompt.pending));
    const int code = AgreementRunner::shared().run(prompt, window);
    current->isAsking = false;
    // Every other code ends the application with nothing stored, so the next start finds the terms
    // still due.
    if (code != AgreementRunner::agreed) {
        AgreementRunner::shared().terminate();
        return;
    }
    storeAgreement();
    // The newest version was held back while the terms waited.
    Updater::shared().consider();
}

void stopForQuit() {
    // Only makes the open prompt return; requireAcceptance then sees a code other than agreed and
    // terminates.
    if (isAsking())
        AgreementRunner::shared().stop(endedByQuit);
}

std::optional<QString> longDate(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    // Rejects impossible dates as well as other formats: "2026-02-30" gives none.
    const QDate date = QDate::fromString(*text, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return std::nullopt;
    // The locale's long date without the weekday.
    QString format = QLocale().dateFormat(QLocale::LongFormat);
    // Removes the weekday with a Latin or Arabic comma and the space after it: "dddd, MMMM d,
    // yyyy" becomes "MMMM d, yyyy", so 2026-11-21 reads November 21, 2026. Trimming takes care of
    // a space left over when the weekday stood last.
    format.remove(QRegularExpression(QStringLiteral("dddd[,،]?\\s*")));
    return QLocale().toString(date, format.trimmed());
}

Scope::Scope() : installed(std::make_shared<LicenseAgreementState>()) {}

} // namespace LicenseAgreement

} // namespace corvane
