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

AboutPhone::AboutPhone(std::optional<QString> key) : outer(std::exchange(phoneOfNotice(), std::move(key))) {}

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
    // Read before the first wait: the scope of whoever called belongs to this moment only.
    co_return co_await askAbout(aboutPhone(), std::move(title), std::move(message), std::move(rows),
                                std::move(buttons), style, std::move(withdrawn));
}

QCoro::Task<int> askAbout(std::optional<QString> phone, QString title, QString message, std::vector<Row> rows,
                          QStringList buttons, Style style, std::stop_token withdrawn) {
    // Askers waiting together are not queued: whoever finds no notice showing on its own
    // beat goes next.
    while (presenter().isShowing() && !withdrawn.stop_requested())
        co_await Clock::shared().sleep(waitBeat, withdrawn);
    if (withdrawn.stop_requested())
        co_return -1;
    // Closed on a later turn: closing resumes the asker, which must not run inside the stop.
    const std::stop_callback close(withdrawn,
                                   [title] { MainActor::post([title] { presenter().close(title); }); });
    // The presenter places the notice as it posts it, before the answer is awaited; the
    // scope ends there, as this may have woken inside another notice's scope.
    QCoro::Task<int> answer = [&] {
        const AboutPhone about(std::move(phone));
        return presenter().ask(std::move(title), std::move(message), std::move(rows), std::move(buttons),
                               style);
    }();
    co_return co_await std::move(answer);
}

} // namespace corvane::Notice
