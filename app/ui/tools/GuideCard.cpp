#include "app/ui/tools/GuideCard.h"

#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/Symbol.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The title with the card's symbol before it, so that a numbered card still shows which
// app or which phone the step is about.
QHBoxLayout *headingRow(const QString &symbol, const QColor &color, const QString &title) {
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    // Titles and texts name phones, whose names are the phone's to choose.
    QLabel *heading = PlainText::label(title);
    QFont bold = heading->font();
    bold.setWeight(QFont::DemiBold);
    heading->setFont(bold);
    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("guideCardSymbol"));
    icon->setPixmap(Symbol::pixmap(symbol, QFontMetrics(bold).height(), color));
    row->addWidget(icon);
    row->addWidget(heading, 1);
    return row;
}

} // namespace

GuideCard::GuideCard(std::optional<int> number, const QString &symbol, Tint tint, const QString &title,
                     const QString &text, bool compact, QWidget *parent)
    : QFrame(parent) {
    const QColor color = colorOf(tint);
    setObjectName(QStringLiteral("guideCard"));
    setStyleSheet(
        QStringLiteral("#guideCard { background: rgba(%1,%2,%3,15); border: 1px solid rgba(%1,%2,%3,64); "
                       "border-radius: 12px; }")
            .arg(color.red())
            .arg(color.green())
            .arg(color.blue()));
    auto *row = new QHBoxLayout(this);
    const int padding = compact ? 10 : 16;
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(14);
    const int badgeSize = compact ? 30 : 40;
    auto *badge = new QLabel;
    badge->setFixedSize(badgeSize, badgeSize);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,38); border-radius: %4px; color: %5; "
                                        "font-weight: bold;")
                             .arg(color.red())
                             .arg(color.green())
                             .arg(color.blue())
                             .arg(badgeSize / 2)
                             .arg(color.name()));
    if (number)
        badge->setText(QString::number(*number));
    else
        badge->setPixmap(Symbol::pixmap(symbol, badgeSize / 2, color));
    row->addWidget(badge, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    column->addLayout(headingRow(symbol, color, title));
    QLabel *body = PlainText::label(text);
    body->setWordWrap(true);
    column->addWidget(body);
    column->addStretch(1);
    row->addLayout(column, 1);
    // At least 110 high, and as high as its wrapped text needs at the width it is given.
    if (!compact)
        setMinimumHeight(110);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

} // namespace corvane
