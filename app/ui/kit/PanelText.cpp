/*
 * Builds word-wrapped plain-text labels and adjusts fonts, colours and titles for panels.
 */
#include "app/ui/kit/PanelText.h"

namespace corvane::PanelText {

QFont sized(QFont font, int pixelSize, QFont::Weight weight) {
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QLabel *label(const QString &text, const QFont &font, Qt::Alignment alignment) {
    auto *result = new QLabel(text);
    result->setTextFormat(Qt::PlainText);
    result->setFont(font);
    result->setAlignment(alignment);
    result->setWordWrap(true);
    return result;
}

void makeSecondary(QWidget *widget) {
    QPalette palette = widget->palette();
    // The palette is a copy, so it changes nothing on the widget until set back.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    widget->setPalette(palette);
}

// "Save & quit" becomes "Save && quit"; apply it once, since a second pass doubles the marks
// again.
QString literally(QString title) { return title.replace(QLatin1Char('&'), QStringLiteral("&&")); }

} // namespace corvane::PanelText
