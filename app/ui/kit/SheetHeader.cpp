/*
 * Lays out a symbol beside a bold title and a wrapped secondary text, and ties the sheet's size to
 * its parent window. The layout is built once in the constructor; the fitter, owned by the header,
 * gets its window only when the header is shown.
 */
#include "app/ui/kit/SheetHeader.h"
#include "app/ui/kit/PanelText.h"

#include "app/ui/kit/ParentWindowFitter.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/Symbol.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvane {

SheetHeader::SheetHeader(const QString &symbol, const QString &title, const QString &text, QWidget *parent)
    : QWidget(parent), fitter(new ParentWindowFitter(this)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *icon = new QLabel;
    icon->setPixmap(Symbol::pixmap(symbol, 30, Tint::accent));
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = PlainText::label(title);
    QFont font = titleLabel->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    titleLabel->setFont(font);
    texts->addWidget(titleLabel);
    auto *textLabel = PlainText::label(text);
    textLabel->setWordWrap(true);
    PanelText::makeSecondary(textLabel);
    texts->addWidget(textLabel);
    row->addLayout(texts, 1);
}

void SheetHeader::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The header may be built before it is put into its sheet, so window() is read here. Showing
    // it again is harmless: watch() returns early for the same widget.
    fitter->watch(window());
}

} // namespace corvane
