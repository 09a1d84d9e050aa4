/*
 * Accepts a double click, which keeps it from going on to the parent widget, and then runs the
 * caller's action.
 */
#include "app/ui/kit/DoubleClickLabel.h"

#include <QMouseEvent>

#include "app/ui/kit/PanelText.h"

namespace corvane {

DoubleClickLabel::DoubleClickLabel(QWidget *parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Never cut short by the row.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    PanelText::makeSecondary(this);
}

void DoubleClickLabel::mouseDoubleClickEvent(QMouseEvent *event) {
    event->accept();
    // Called without a check: an empty std::function assigned here would throw.
    onDoubleClick();
}

} // namespace corvane
