#pragma once

#include <QBasicTimer>
#include <QProgressBar>

namespace corvane {

// The one indicator of work whose length is unknown: a wheel of spokes turning while it is
// shown, in the three sizes the views use. It is an indeterminate progress bar to the
// accessibility tools.
class BusyIndicator : public QProgressBar {
    Q_OBJECT

public:
    enum class Size { mini, small, regular };

    explicit BusyIndicator(Size size, QWidget *parent = nullptr);

    // The side of the indicator's square, in pixels.
    static int sideOf(Size size);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    QBasicTimer turning;
    int step = 0;
};

} // namespace corvane
