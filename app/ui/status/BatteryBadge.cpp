/*
 * Lays a battery symbol beside a smaller percentage and refills both, with the tooltip, whenever
 * setLevel is called. The constructor ends in setLevel, so the labels start out filled.
 */
#include "app/ui/status/BatteryBadge.h"
#include "app/ui/kit/PanelText.h"

#include "app/ui/kit/Symbol.h"
#include "app/ui/status/PhoneInfo.h"

#include <QHBoxLayout>
#include <QLabel>

namespace corvane {

BatteryBadge::BatteryBadge(int level, QWidget *parent)
    : QWidget(parent), symbol(new QLabel), percent(new QLabel) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    row->addWidget(symbol);
    row->addWidget(percent);
    QFont font = percent->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    percent->setFont(font);
    PanelText::makeSecondary(percent);
    setLevel(level);
}

void BatteryBadge::setLevel(int level) {
    // The symbol comes in coarse steps while the text gives the exact number: 15 shows
    // battery.25percent in red beside 15%.
    const BatterySymbol shown = BatterySymbol::of(level);
    symbol->setPixmap(Symbol::pixmap(shown.name, 16, shown.tint));
    symbol->setObjectName(shown.name);
    percent->setText(QString::number(level) + QLatin1Char('%'));
    setToolTip(QStringLiteral("Battery ") + QString::number(level) + QLatin1Char('%'));
}

} // namespace corvane
