/*
 * Fetches the status file, verifies it, and spreads its content over the settings, the members and
 * the notices. start() alternates check() and waitADay(); check() downloads the body and passes it
 * to apply(), which opens the envelope, decodes the payload and hands the offer to applyLatest().
 * The members mirror stored settings that the constructor reads back, so the two must change
 * together. check() can be suspended while other code on the main thread runs, which is why it
 * marks itself as running and looks whether the object still exists afterwards.
 */
#include "app/services/StatusCheck.h"

#include <QPointer>
#include <QRegularExpression>

#include "app/platform/AppInfo.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/EventLog.h"
#include "app/platform/WebAddress.h"
#include "app/services/NoticeChannel.h"
#include "app/services/SignedEnvelope.h"
#include "app/services/StatusPayload.h"
#include "app/services/Updater.h"
#include "app/services/WebFetch.h"

namespace corvane {

namespace {

// Results are found again at the next launch by these names. Renaming one loses its stored value;
// for "statusGenerated" that also forgets which file was the newest accepted, so an older one
// would pass.
const QString checkedKey = QStringLiteral("statusChecked");
const QString generatedKey = QStringLiteral("statusGenerated");
const QString latestVersionKey = QStringLiteral("statusLatestVersion");
const QString latestUrlKey = QStringLiteral("statusLatestURL");
const QString termsKey = QStringLiteral("statusTerms");
const QString invalidFile =
    QStringLiteral("Status check: the file isn't a valid signed status file; ignored");

std::optional<StatusCheck::Terms> storedTerms() {
    const std::optional<nlohmann::json> stored = Defaults::shared().value(termsKey);
    return stored ? StatusPayload::decodeTerms(*stored) : std::nullopt;
}

// A piece of a version: a signed decimal number, anything else 0.
std::int64_t versionPiece(const QString &piece) {
    // The pattern refuses mixed pieces as a whole: "3rc1" counts as 0, not 3. A number too large
    // for 64 bits counts as 0 too.
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
    if (!number.match(piece).hasMatch())
        return 0;
    bool fits = false;
    const qlonglong value = piece.toLongLong(&fits);
    return fits ? value : 0;
}

} // namespace

StatusCheck::Config StatusCheck::Config::builtIn() {
    std::optional<QUrl> address = AppInfo::page(QStringLiteral("/api/status"));
    return Config{AppInfo::facts().statusKey, std::move(address)};
}

// `key` reads the member through `this->`, as the parameter of the same name has been moved from;
// `config` must stay declared before `key`.
StatusCheck::StatusCheck(Config config)
    : config(std::move(config)), key(SignedEnvelope::publicKey(this->config.verificationKey)),
      terms_(storedTerms()) {
    const Defaults &defaults = Defaults::shared();
    lastChecked_ = defaults.date(checkedKey);
    latestVersion_ = defaults.string(latestVersionKey);
    // The stored offer is compared again with the running version, so it stops being an update
    // once that version is installed.
    const std::optional<QString> url = defaults.string(latestUrlKey);
    // The host was checked before the values were stored.
    if (latestVersion_ && url && QUrl(*url, QUrl::StrictMode).isValid() &&
        isNewer(*latestVersion_, AppInfo::version()))
        update_ = Update{*latestVersion_, *url};
}

StatusCheck::~StatusCheck() { stop(); }

StatusCheck &StatusCheck::shared() {
    if (Installed<StatusCheck>::get() == nullptr)
        Installed<StatusCheck>::set(std::make_shared<StatusCheck>());
    return *Installed<StatusCheck>::get();
}

std::optional<QUrl> StatusCheck::url() const {
    if (const std::optional<QString> text = Defaults::shared().string(QStringLiteral("statusURL"))) {
        const QUrl set(*text, QUrl::StrictMode);
        if (set.isValid() && !set.host().isEmpty() &&
            (set.scheme() == QLatin1String("https") || set.scheme() == QLatin1String("http")))
            return set;
    }
    return config.builtInAddress;
}

void StatusCheck::start() {
    if (started)
        return;
    // Never reset, so after stop() another start() on this object does nothing.
    started = true;
    // The object may be destroyed during the wait. waitADay() is static and doesn't touch it, and
    // the loop tests `self` before the next check.
    daily.start([self = QPointer<StatusCheck>(this)](std::stop_token stop) -> QCoro::Task<> {
        try {
            while (self != nullptr) {
                co_await self->check();
                if (!co_await waitADay(stop))
                    co_return;
            }
        } catch (...) {
            // An exception ends the loop for good, with no further daily checks from this object.
            qCWarning(logServices).noquote()
                << "The daily status check ended:" << describe(std::current_exception());
        }
    });
}

QCoro::Task<bool> StatusCheck::waitADay(std::stop_token stop) {
    // Sleeps stand still while the computer is suspended; the time since boot does not.
    const auto begun = Clock::shared().sinceBoot();
    const auto day = std::chrono::duration_cast<std::chrono::nanoseconds>(checkInterval);
    for (auto waited = std::chrono::nanoseconds(0); waited < day;
         waited = Clock::shared().sinceBoot() - begun) {
        // Each sleep is an hour at most, so time spent suspended is noticed at the next wake-up.
        // The last one is cut to what remains: after 84000 of 86400 seconds it lasts 2400.
        const mtpkit::Seconds left = std::min<mtpkit::Seconds>(wakeInterval, day - waited);
        if (!co_await Clock::shared().sleep(left, stop))
            co_return false;
    }
    co_return true;
}

QCoro::Task<> StatusCheck::check() {
    const std::optional<QUrl> address = url();
    if (!key || checking || !address)
        co_return;
    // Set before the first co_await, so a second call made during the request returns at the test
    // above.
    setChecking(true);
    const QPointer<StatusCheck> self(this);
    QByteArray body;
    // `body` lives in the coroutine's frame, which outlasts the awaited request, so the callback
    // may hold it by reference. Returning false ends the download; a body of exactly `largestFile`
    // bytes still passes.
    const WebFetch::Result answer = co_await WebFetch::get(
        *address,
        [&body](QByteArrayView piece) {
            body.append(piece);
            return body.size() <= largestFile;
        },
        requestTimeout);
    // From here on members are used, so a destroyed object must be caught first.
    if (self == nullptr)
        co_return;
    // An answer with neither an error nor status 200 is dropped without a log entry and changes no
    // results.
    if (answer.error) {
        EventLog::add(QStringLiteral("Status check: ") + *answer.error);
    } else if (answer.status == 200) {
        // A body past the limit is no status file of ours, whatever its start says.
        if (answer.stopped)
            EventLog::add(invalidFile);
        else
            apply(body);
        // Both this and the prompt follow each answer with status 200, even one whose body was
        // refused. `checking` is still true meanwhile, so a check() they start returns at once.
        Updater::shared().consider();
        if (termsPrompt)
            termsPrompt();
    }
    setChecking(false);
}

void StatusCheck::apply(const QByteArray &body) {
    const std::optional<QByteArray> payload = key ? SignedEnvelope::open(body, *key) : std::nullopt;
    const std::optional<StatusPayload> file = payload ? StatusPayload::decode(*payload) : std::nullopt;
    if (!file) {
        EventLog::add(invalidFile);
        return;
    }
    Defaults &defaults = Defaults::shared();
    const mtpkit::Date now = Clock::shared().now();
    // Stands before the age test, so an older but valid file still counts as a check.
    setLastChecked(now);
    defaults.setDate(checkedKey, now);
    // An older file than one already accepted may be a replay: only its arrival counts.
    const std::optional<mtpkit::Date> accepted = defaults.date(generatedKey);
    // A file of the same age goes on: the unchanged file fetched the next day is applied again.
    if (accepted && file->generated < *accepted)
        return;
    defaults.setDate(generatedKey, file->generated);

    // Only a download page that could be opened counts as an offer at all.
    if (file->latest && WebAddress::isSafe(QUrl(file->latest->url, QUrl::StrictMode)))
        applyLatest(file->latest->version, file->latest->url);
    else
        applyLatest(std::nullopt, std::nullopt);

    // A file without notices passes an empty list, which clears those still waiting.
    NoticeChannel::received(file->notices.value_or(std::vector<NoticeChannel::Message>{}));

    // A file without terms leaves the known ones in place.
    if (file->terms && file->terms != terms_) {
        terms_ = file->terms;
        defaults.set(termsKey, StatusPayload::encodeTerms(*terms_));
    }
}

void StatusCheck::applyLatest(const std::optional<QString> &version, const std::optional<QString> &url) {
    Defaults &defaults = Defaults::shared();
    latestVersion_ = version;
    // Version and address are stored or removed as a pair, so no old address stays beside a new
    // version. Called with neither, this withdraws an earlier offer.
    if (!version || !url) {
        defaults.remove(latestVersionKey);
        defaults.remove(latestUrlKey);
        setUpdate(std::nullopt);
        return;
    }
    defaults.set(latestVersionKey, *version);
    defaults.set(latestUrlKey, *url);
    // A version that isn't newer is stored all the same, but offers no update.
    setUpdate(isNewer(*version, AppInfo::version()) ? std::optional(Update{*version, *url}) : std::nullopt);
}

bool StatusCheck::isNewer(const QString &a, const QString &b) {
    const QStringList left = a.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const QStringList right = b.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    // "1.10" is above "1.9" because 10 is compared with 9 as a number. "1.2" and "1.2.0" are
    // equal, so neither is newer. Empty pieces are skipped, which makes "1..2" the same as "1.2".
    for (qsizetype at = 0; at < std::max(left.size(), right.size()); ++at) {
        const std::int64_t mine = at < left.size() ? versionPiece(left[at]) : 0;
        const std::int64_t theirs = at < right.size() ? versionPiece(right[at]) : 0;
        if (mine != theirs)
            return mine > theirs;
    }
    return false;
}

void StatusCheck::setUpdate(std::optional<Update> update) {
    if (update == update_)
        return;
    // Assigned before the signal, so a slot that reads update() gets the new value.
    update_ = std::move(update);
    emit updateChanged();
}

void StatusCheck::setLastChecked(mtpkit::Date moment) {
    if (lastChecked_ == moment)
        return;
    lastChecked_ = moment;
    emit lastCheckedChanged();
}

void StatusCheck::setChecking(bool running) {
    if (checking == running)
        return;
    checking = running;
    emit checkingChanged();
}

} // namespace corvane
