/*
 * Draws a wheel of fading spokes and turns it with a timer that runs only while the widget is
 * shown. Each tick moves `step` on by one spoke and asks for a repaint, and paintEvent() works out
 * every spoke's opacity from its distance behind `step`.
 */
#include "app/ui/kit/BusyIndicator.h"

#include <QPainter>
#include <QTimerEvent>

#include <algorithm>

namespace corvane {

namespace {

// Whole-number division makes a step 83 ms, so twelve of them take 996 ms.
constexpr int spokes = 12;
// One turn a second, a spoke at a time.
constexpr int stepMilliseconds = 1000 / spokes;

} // namespace

BusyIndicator::BusyIndicator(Size size, QWidget *parent) : QProgressBar(parent) {
    // An empty range is what makes a QProgressBar indeterminate.
    setRange(0, 0);
    setTextVisible(false);
    setFixedSize(sideOf(size), sideOf(size));
}

int BusyIndicator::sideOf(Size size) {
    switch (size) {
    case Size::mini:
        return 10;
    case Size::small:
        return 16;
    case Size::regular:
        return 32;
    }
    return 16;
}

void BusyIndicator::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    QPen pen(palette().color(QPalette::WindowText));
    // A side of 32 gives a line about 2.9 wide; a side of 10 would give 0.9 and is raised to 1.
    pen.setWidthF(std::max(1.0, side / 11));
    pen.setCapStyle(Qt::RoundCap);
    // The newest spoke is darkest; the others fade behind it as it turns.
    for (int spoke = 0; spoke < spokes; ++spoke) {
        // Adding `spokes` keeps the remainder from going negative: at step 2, spoke 11 has age (2
        // - 11 + 12) % 12 = 3.
        const int age = (step - spoke + spokes) % spokes;
        QColor colour = pen.color();
        // Opacity falls from 1.0 at age 0 to 0.25 at age 11. It is set afresh for each spoke, so
        // reusing the pen's colour does not add up the fading.
        colour.setAlphaF(1.0 - 0.75 * age / (spokes - 1));
        pen.setColor(colour);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * spoke / spokes);
        painter.drawLine(QPointF(0, -side * 0.25), QPointF(0, -side * 0.45));
        painter.restore();
    }
}

void BusyIndicator::showEvent(QShowEvent *event) {
    QProgressBar::showEvent(event);
    turning.start(stepMilliseconds, this);
}

void BusyIndicator::hideEvent(QHideEvent *event) {
    turning.stop();
    QProgressBar::hideEvent(event);
}

void BusyIndicator::timerEvent(QTimerEvent *event) {
    // Timers other than `turning` belong to the base class.
    if (event->timerId() != turning.timerId()) {
        QProgressBar::timerEvent(event);
        return;
    }
    step = (step + 1) % spokes;
    update();
}

} // namespace corvane
