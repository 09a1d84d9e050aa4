#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <optional>

#include <QWidget>

namespace corvane {

// Grows the window under a sheet when the sheet does not fit in it: watches the sheet's
// dialog (shown, resized) and widens or heightens its parent window, never shrinking it
// and never past the screen's available area. The parent keeps its new size afterwards.
class ParentWindowFitter : public QObject {
    Q_OBJECT

public:
    explicit ParentWindowFitter(QObject *parent = nullptr);

    // Watches `sheet` from now on (and stops watching the one before); a widget that is not
    // a dialog over another window is never fitted to anything.
    void watch(QWidget *sheet);

    // The parent's new frame for a sheet of `sheetSize` over a parent whose frame is
    // `parent` with `chromeHeight` of title bar and toolbars, inside `available` when the
    // parent is on a screen; none when the parent is large enough already. Qt's y grows
    // downward: keeping the top edge keeps y.
    static std::optional<QRect> fittedFrame(const QRect &parent, int chromeHeight, const QSize &sheetSize,
                                            const std::optional<QRect> &available);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fit();

    QPointer<QWidget> sheet;
};

} // namespace corvane
