/*
 * Draws a phone's backup lines and keeps them current from two sides: a signal when backup dates
 * change, and a coroutine that sleeps until BackupLine::nextChange. rebuild() throws the rows away
 * and makes them anew for the clock's present time. watchTheClock() cancels the last watch before
 * it starts the next.
 */
#include "app/ui/status/BackupStatusLines.h"

#include "app/platform/Clock.h"
#include "app/platform/DeveloperLog.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/Symbol.h"
#include "app/ui/status/BackupLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace corvane {

BackupStatusLines::BackupStatusLines(QString key, QWidget *parent)
    : QWidget(parent), key(std::move(key)), column(new QVBoxLayout(this)) {
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // New dates can move the moment a line turns stale, so the running wait, worked out from the
    // old dates, is replaced.
    connect(&BackupStatus::shared(), &BackupStatus::datesChanged, this, [this] {
        rebuild();
        watchTheClock();
    });
    rebuild();
    watchTheClock();
}

BackupStatusLines::~BackupStatusLines() { clockWatch.cancel(); }

void BackupStatusLines::rebuild() {
    // takeAt hands over the layout item alone. The row it stood for still belongs to this widget,
    // so both are deleted.
    while (QLayoutItem *item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const BackupLine &line : BackupLine::of(key, Clock::shared().now())) {
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        auto *icon = new QLabel;
        icon->setPixmap(Symbol::pixmap(line.symbol, 12, line.tint));
        icon->setObjectName(line.symbol);
        layout->addWidget(icon);
        auto *title = PlainText::label(line.title);
        QFont font = title->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        title->setFont(font);
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, colorOf(line.tint));
        title->setPalette(palette);
        layout->addWidget(title, 1);
        row->setToolTip(line.toolTip);
        column->addWidget(row);
    }
}

void BackupStatusLines::watchTheClock() {
    clockWatch.cancel();
    clockWatch.start([this](std::stop_token stop) { return waitForChange(std::move(stop)); });
}

QCoro::Task<> BackupStatusLines::waitForChange(std::stop_token stop) {
    // The widget may be destroyed while the coroutine sleeps, so self is tested after the wait,
    // before a member is used.
    QPointer<BackupStatusLines> self(this);
    try {
        while (!stop.stop_requested()) {
            Clock &clock = Clock::shared();
            const mtpkit::Date now = clock.now();
            const mtpkit::Seconds wait = BackupLine::nextChange(key, now) - now;
            if (!co_await clock.sleep(wait, stop) || !self)
                co_return;
            rebuild();
        }
    } catch (...) {
        // From here on only datesChanged redraws the lines, and it also starts a new watch.
        qCWarning(logWindows) << "The backup lines stopped following the clock";
    }
}

} // namespace corvane
