#include "app/platform/Notice.h"

#include "app/platform/Clock.h"
#include "app/platform/MainActor.h"
#include "app/platform/NoticePresenter.h"

#include <utility>

namespace corvane::Notice {

namespace {
constexpr auto waitBeat = std::chrono::milliseconds(300);

std::optional<QString> &phoneOfNotice() {
    static std::optional<QString> phone;
    return phone;
}
} // namespace

AboutPhone::AboutPhone(QString key) : outer(std::exchange(phoneOfNotice(), std::move(key))) {}

AboutPhone::~AboutPhone() { phoneOfNotice() = std::move(outer); }

const std::optional<QString> &aboutPhone() { return phoneOfNotice(); }

NoticePresenter &presenter() {
    NoticePresenter *installed = Installed<NoticePresenter>::get();
    if (installed == nullptr)
        qFatal("A notice was shown before the application installed its notice presenter");
    return *installed;
}

void setPresenter(std::shared_ptr<NoticePresenter> presenter) {
    Installed<NoticePresenter>::set(std::move(presenter));
}

QCoro::Task<int> ask(QString title, QString message, std::vector<Row> rows, QStringList buttons,
                     Style style) {
    co_return co_await ask(std::move(title), std::move(message), std::move(rows), std::move(buttons), style,
                           std::stop_token());
}

QCoro::Task<int> ask(QString title, QString message, std::vector<Row> rows, QStringList buttons, Style style,
                     std::stop_token withdrawn) {
    // Askers waiting together are not queued: whoever finds no notice showing on its own
    // beat goes next.
    while (presenter().isShowing() && !withdrawn.stop_requested())
        co_await Clock::shared().sleep(waitBeat, withdrawn);
    if (withdrawn.stop_requested())
        co_return -1;
    // Closed on a later turn: closing resumes the asker, which must not run inside the stop.
    const std::stop_callback close(withdrawn,
                                   [title] { MainActor::post([title] { presenter().close(title); }); });
    co_return co_await presenter().ask(std::move(title), std::move(message), std::move(rows),
                                       std::move(buttons), style);
}

} // namespace corvane::Notice
