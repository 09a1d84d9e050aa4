#pragma once

#include <QFrame>
#include <QPointF>

namespace corvane {

// A small floating panel beside a view that closes when the user clicks elsewhere or
// presses Escape, and deletes itself when closed.
class Popover : public QFrame {
    Q_OBJECT

public:
    // Where the popover sits against its anchor.
    enum class Side { leading, below };

    // Shows `content` next to `anchor`: beside its leading edge, or below the point of its
    // top edge at `across` of its width. The popover keeps the content.
    static Popover *show(QWidget *content, QWidget *anchor, Side side, double across = 0.5);

private:
    explicit Popover(QWidget *anchor);
};

} // namespace corvane
