/*
 * Lays out the widgets that both kinds of transfer row have in common. in() installs the layout on
 * the owner and returns a struct of plain pointers; Qt's parent links own the widgets, so the
 * struct can be copied but is valid only while the owner lives. The rows then set the icon, name
 * and detail, and append their own button to `row`.
 */
#include "app/ui/transfers/TransferRowParts.h"

#include "app/ui/kit/Symbol.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int iconSize = 22;

} // namespace

TransferRowParts TransferRowParts::in(QWidget *owner) {
    TransferRowParts parts;
    // A row keeps its own height however much room the list has.
    owner->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Becomes the owner's layout, so the owner must not have one already.
    parts.row = new QHBoxLayout(owner);
    parts.row->setContentsMargins(0, 3, 0, 3);
    parts.row->setSpacing(10);
    parts.icon = new QLabel;
    parts.icon->setFixedSize(iconSize, iconSize);
    parts.row->addWidget(parts.icon, 0, Qt::AlignVCenter);

    parts.texts = new QVBoxLayout;
    parts.texts->setSpacing(3);
    parts.name = new ElidedLabel(Qt::ElideMiddle);
    parts.texts->addWidget(parts.name);
    parts.detail = new ElidedLabel(Qt::ElideRight);
    parts.detail->setMaximumLines(2);
    QFont caption = parts.detail->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    parts.detail->setFont(caption);
    // Matches the limit of two lines, measured in the smaller caption font.
    parts.detail->setMaximumHeight(QFontMetrics(caption).lineSpacing() * 2);
    parts.texts->addWidget(parts.detail);
    // The texts take all the spare width, which pushes a button added later to the right edge.
    parts.row->addLayout(parts.texts, 1);
    parts.row->addSpacing(4);
    return parts;
}

void TransferRowParts::setIcon(bool isDownload, Tint tint) {
    icon->setPixmap(Symbol::pixmap(isDownload ? QStringLiteral("arrow.down.circle.fill")
                                              : QStringLiteral("arrow.up.circle.fill"),
                                   iconSize, tint));
}

void TransferRowParts::setDetail(const QString &text, bool failed) {
    detail->setFullText(text);
    QPalette palette = detail->palette();
    // The colour is set on every call, so a row that leaves the failed state loses its red.
    palette.setColor(QPalette::WindowText, colorOf(failed ? Tint::red : Tint::secondary));
    detail->setPalette(palette);
}

QToolButton *TransferRowParts::iconButton(const QString &symbol, const QString &help, Tint tint) {
    // Made without a parent: the caller has to add it to a layout, which takes it over.
    auto *button = new QToolButton;
    button->setIcon(Symbol::icon(symbol, tint));
    button->setIconSize(QSize(18, 18));
    button->setAutoRaise(true);
    button->setToolTip(help);
    // The button has no text, so this name is what a screen reader can announce.
    button->setAccessibleName(help);
    return button;
}

} // namespace corvane
