#include "app/ui/tools/GuideCard.h"

#include "app/ui/kit/Symbol.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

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
    auto *heading = new QLabel(title);
    QFont bold = heading->font();
    bold.setWeight(QFont::DemiBold);
    heading->setFont(bold);
    auto *body = new QLabel(text);
    body->setWordWrap(true);
    column->addWidget(heading);
    column->addWidget(body);
    column->addStretch(1);
    row->addLayout(column, 1);
    if (!compact)
        setMinimumHeight(110);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

} // namespace corvane
