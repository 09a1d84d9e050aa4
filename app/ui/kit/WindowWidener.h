#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

#include <optional>

#include <QWidget>

namespace corvane {

// Widens the window of a piece of content, once per window, until the content is at least
// `minWidth` wide, then fits the window's tables to their new width. The window itself
// carries the mark that it was handled, so a new window can never be taken for an old one.
class WindowWidener : public QObject {
    Q_OBJECT

public:
    static constexpr const char *handledProperty = "corvaneWidened";

    // The widener belongs to `content` and goes with it.
    static void install(QWidget *content, int minWidth);

    // The window's frame grown by `shortfall`, half on each side, kept inside `available`
    // (and no wider than it) when the window is on a screen.
    static QRect widenedFrame(const QRect &frame, int shortfall, const std::optional<QRect> &available);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WindowWidener(QWidget *content, int minWidth);
    void widen();

    QPointer<QWidget> content;
    int minWidth;
};

} // namespace corvane
