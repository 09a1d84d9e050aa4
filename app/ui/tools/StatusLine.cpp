/*
 * Shows one line of text with either a busy indicator or an icon before it. Both widgets always
 * exist, and setStatus switches between them.
 */
#include "app/ui/tools/StatusLine.h"

#include "app/ui/kit/BusyIndicator.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/Symbol.h"
#include "app/ui/tools/ToolSheetParts.h"

#include <QHBoxLayout>
#include <QLabel>

namespace corvane {

StatusLine::StatusLine(QWidget *parent)
    : QWidget(parent), busy(new BusyIndicator(BusyIndicator::Size::small)), icon(new QLabel),
      text(PlainText::label(QString())) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    text->setWordWrap(true);
    row->addWidget(busy);
    row->addWidget(icon);
    row->addWidget(text, 1);
}

// Sets text, marks and color on every call, so nothing of the previous tone remains. While busy,
// the icon keeps its old picture but is hidden.
void StatusLine::setStatus(const QString &shown, Tone tone) {
    setVisible(!shown.isEmpty());
    text->setText(shown);
    busy->setVisible(tone == Tone::busy);
    icon->setVisible(tone != Tone::busy);
    if (tone != Tone::busy)
        icon->setPixmap(Symbol::pixmap(tone == Tone::failed ? QStringLiteral("exclamationmark.triangle")
                                                            : QStringLiteral("checkmark.circle"),
                                       16, tone == Tone::failed ? Tint::red : Tint::green));
    // Only a failure colors the text; for an outcome the green is in the icon alone.
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, colorOf(tone == Tone::failed ? Tint::red : Tint::secondary));
    text->setPalette(palette);
}

} // namespace corvane
