/*
 * Keeps the whole text in `full` and gives the QLabel only what fits the present width. Every
 * change of text, line limit or size comes back to elide(), which always starts from `full`, so
 * text cut in a narrow label returns when it widens.
 */
#include "app/ui/kit/ElidedLabel.h"

#include "app/ui/kit/MarkedText.h"

#include <QFontMetrics>
#include <QStringList>
#include <QTextLayout>

namespace corvane {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, const QString &text, QWidget *parent)
    : QLabel(parent), mode(mode) {
    setTextFormat(Qt::PlainText);
    // The width of the text is left out of the layout's reckoning, so a long text cannot push its
    // row wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString &text) {
    full = text;
    setToolTip(text);
    elide();
}

void ElidedLabel::setMaximumLines(int lines) {
    maximumLines = std::max(lines, 1);
    elide();
}

QSize ElidedLabel::minimumSizeHint() const {
    return {fontMetrics().averageCharWidth() * 4, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() {
    const int room = std::max(width(), 1);
    setText(maximumLines == 1 ? MarkedText::elided(full, mode, fontMetrics(), room) : wrapped(room));
}

QString ElidedLabel::wrapped(int room) const {
    QString flowing = full;
    // Line breaks in the text become spaces, so that only the wrapping decides where lines end.
    flowing.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(flowing, font());
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room);
        // The last line allowed takes all the remaining text and shortens it to the width. With a
        // limit of 2 this happens once one line is stored.
        if (lines.size() + 1 == maximumLines) {
            lines << MarkedText::elided(flowing.mid(line.textStart()), mode, fontMetrics(), room);
            break;
        }
        lines << flowing.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

} // namespace corvane
