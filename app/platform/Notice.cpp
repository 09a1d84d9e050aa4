#include "app/platform/Notice.h"

#include "app/platform/Clock.h"
#include "app/platform/NoticePresenter.h"

namespace corvane::Notice {

namespace {
constexpr auto waitBeat = std::chrono::milliseconds(300);
} // namespace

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
    // Askers waiting together are not queued: whoever finds no notice showing on its own
    // beat goes next. The wait is never stopped, so its result does not matter.
    while (presenter().isShowing())
        co_await Clock::shared().sleep(waitBeat);
    co_return co_await presenter().ask(std::move(title), std::move(message), std::move(rows),
                                       std::move(buttons), style);
}

} // namespace corvane::Notice
