/*
 * Filters incoming notices by id, date and version, and shows the rest in turn at calm moments.
 * `received` replaces the queue and calls `showWhenCalm`, which starts a waiting coroutine unless
 * the state already has one. That coroutine takes the front notice and posts it, and the answer to
 * it calls `showWhenCalm` again for the next. The queue and the waiting flag live in the installed
 * NoticeChannelState, while the ids already shown are stored in Defaults and so outlast it.
 */
#include "app/services/NoticeChannel.h"
#include "app/services/detail/JsonFields.h"

#include <QDateTime>
#include <QUrl>

#include "app/platform/AppInfo.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/EventLog.h"
#include "app/platform/Notice.h"
#include "app/platform/NoticePresenter.h"
#include "app/platform/WebAddress.h"
#include "app/services/CalmMoment.h"
#include "app/services/StatusCheck.h"

#include <qcoro/qcorotask.h>

#include <stop_token>

namespace corvane {

struct NoticeChannelState {
    std::vector<NoticeChannel::Message> queue;
    // Set while a coroutine waits on behalf of this state; it keeps `showWhenCalm` from starting a
    // second one.
    bool waiting = false;
    // Ends the wait for a calm moment when the state goes.
    std::stop_source attempts;
    ~NoticeChannelState() { attempts.request_stop(); }
};

namespace NoticeChannel {

namespace {

using detail::optionalText;
using detail::requiredText;

const QString shownKey = QStringLiteral("noticesShown");

std::shared_ptr<NoticeChannelState> stateHandle() {
    if (Installed<NoticeChannelState>::get() == nullptr)
        Installed<NoticeChannelState>::set(std::make_shared<NoticeChannelState>());
    return Installed<NoticeChannelState>::handle();
}

// The ids already shown; a stored value of another form counts as none.
std::vector<QString> shownIds() {
    const std::optional<nlohmann::json> stored = Defaults::shared().value(shownKey);
    std::vector<QString> ids;
    if (!stored || !stored->is_array())
        return ids;
    for (const nlohmann::json &id : *stored) {
        // One entry that is not a string discards the whole list, including the ids read before
        // it.
        if (!id.is_string())
            return {};
        ids.push_back(id.get<QString>());
    }
    return ids;
}

void markShown(const QString &id) {
    std::vector<QString> ids = shownIds();
    ids.push_back(id);
    // The oldest ids go first. A dropped id no longer counts as shown, so its notice could be
    // queued again if it still arrives and applies.
    if (ids.size() > shownCapacity)
        ids.erase(ids.begin(), ids.end() - static_cast<std::ptrdiff_t>(shownCapacity));
    Defaults::shared().set(shownKey, ids);
}

// The link a notice may offer: only an https address on the maker's host.
std::optional<QUrl> offeredLink(const Message &message) {
    if (!message.link)
        return std::nullopt;
    // A link that fails the check is dropped without a word: the notice still appears, with only
    // the OK button.
    const QUrl url(*message.link, QUrl::StrictMode);
    return WebAddress::isSafe(url) ? std::optional(url) : std::nullopt;
}

void show(const Message &message) {
    // Recorded before posting, so a `received` that runs while the notice is open doesn't queue it
    // again, and it counts as shown even if it goes unanswered.
    markShown(message.id);
    const std::optional<QUrl> link = offeredLink(message);
    EventLog::add(QStringLiteral("Notice from ") + AppInfo::siteName() + QStringLiteral(": ") + message.id);
    const QStringList buttons =
        link ? QStringList{message.linkTitle.value_or(QStringLiteral("Read More…")), QStringLiteral("Close")}
             : QStringList{QStringLiteral("OK")};
    // The callback copies the link because `message` refers to a local of attemptUntilCalm, which
    // is gone once that coroutine ends.
    Notice::presenter().post(message.title, message.message, {}, buttons, Notice::Style::info,
                             [link](int index) {
                                 // Index 0 is also the OK button of a notice without a link, so
                                 // the index alone doesn't decide.
                                 if (index == 0 && link)
                                     WebAddress::browser(*link);
                                 showWhenCalm();
                             });
}

// Holds the state weakly during the wait, so waiting doesn't keep it alive; its destructor can
// then run and request the stop.
QCoro::Task<> attemptUntilCalm(std::weak_ptr<NoticeChannelState> weakState, std::stop_token stop) {
    try {
        const auto calmOrGone = [weakState] { return weakState.expired() || CalmMoment::isCalm(); };
        if (!co_await CalmMoment::waitUntil(calmOrGone, stop))
            co_return;
        const std::shared_ptr<NoticeChannelState> state = weakState.lock();
        if (!state)
            co_return;
        // Cleared before the notice is shown, or the `showWhenCalm` in its callback would find a
        // wait still marked and the rest of the queue would stay put. The queue is checked again
        // because `received` may have replaced it with an empty one meanwhile.
        state->waiting = false;
        if (state->queue.empty())
            co_return;
        const Message next = state->queue.front();
        state->queue.erase(state->queue.begin());
        show(next);
    } catch (...) {
        qCWarning(logServices).noquote()
            << "The wait to show a notice ended:" << describe(std::current_exception());
    }
}

} // namespace

std::optional<Message> Message::decode(const nlohmann::json &value) {
    if (!value.is_object())
        return std::nullopt;
    Message message;
    if (!requiredText(value, "id", message.id) || !requiredText(value, "title", message.title) ||
        !requiredText(value, "message", message.message) || !optionalText(value, "link", message.link) ||
        !optionalText(value, "linkTitle", message.linkTitle) ||
        !optionalText(value, "until", message.until) ||
        !optionalText(value, "minVersion", message.minVersion) ||
        !optionalText(value, "maxVersion", message.maxVersion))
        return std::nullopt;
    return message;
}

void received(const std::vector<Message> &notices) {
    std::vector<QString> shown = shownIds();
    mtpkit::Date now = Clock::shared().now();
    // A clock behind the server's must not bring an expired notice back.
    if (const std::optional<mtpkit::Date> generated =
            Defaults::shared().date(QStringLiteral("statusGenerated")))
        now = std::max(now, *generated);
    std::vector<Message> queued;
    for (const Message &message : notices)
        if (std::find(shown.begin(), shown.end(), message.id) == shown.end() &&
            applies(message, AppInfo::version(), now))
            queued.push_back(message);
    // Replaces the queue instead of adding to it, so a notice that is no longer sent disappears if
    // it hasn't been shown yet.
    stateHandle()->queue = std::move(queued);
    showWhenCalm();
}

bool applies(const Message &message, const QString &version, mtpkit::Date now) {
    if (message.until) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch());
        const QString today =
            QDateTime::fromSecsSinceEpoch(seconds.count(), Qt::UTC).toString(QStringLiteral("yyyy-MM-dd"));
        // Both texts are "yyyy-MM-dd", so comparing them as strings compares the dates. The last
        // day is included: a notice until the 10th applies through the 10th in UTC and stops on
        // the 11th.
        if (*message.until < today)
            return false;
    }
    // Both ends of the range are included: with 2.0 as minimum and 2.3 as maximum, 1.9 and 2.4 are
    // refused while 2.0 and 2.3 pass.
    if (message.minVersion && StatusCheck::isNewer(*message.minVersion, version))
        return false;
    if (message.maxVersion && StatusCheck::isNewer(version, *message.maxVersion))
        return false;
    return !message.title.isEmpty() && !message.message.isEmpty();
}

void showWhenCalm() {
    const std::shared_ptr<NoticeChannelState> state = stateHandle();
    if (state->queue.empty() || state->waiting)
        return;
    // Must be set before the call: a QCoro task starts running at once and may clear the flag
    // before it returns, and setting it afterwards would block later notices.
    state->waiting = true;
    attemptUntilCalm(state, state->attempts.get_token());
}

// The reference points into the installed state, so it changes with `received` and with each
// notice taken, and must not outlive that state.
const std::vector<Message> &queue() { return stateHandle()->queue; }

Scope::Scope() : installed(std::make_shared<NoticeChannelState>()) {}

} // namespace NoticeChannel

} // namespace corvane
