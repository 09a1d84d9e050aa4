/*
 * Lays out each app's steps as a column of cards inside a scroll area that grows with them up to a
 * fixed height.
 */
#include "app/ui/tools/AfterRestoreSteps.h"

#include "app/ui/tools/GuideCard.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

AfterRestoreSteps::AfterRestoreSteps(const std::vector<BackupApp> &apps, QWidget *parent) : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *heading = new QLabel(QStringLiteral("When Transfers shows the copies have finished:"));
    QFont bold = heading->font();
    bold.setWeight(QFont::DemiBold);
    heading->setFont(bold);
    column->addWidget(heading);
    auto *cards = new QWidget;
    auto *list = new QVBoxLayout(cards);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    // Numbers start again with each app: one with two steps followed by one with a single step
    // gives 1, 2, 1. An app without steps adds no card.
    for (const BackupApp &app : apps)
        for (std::size_t step = 0; step < app.after.size(); ++step)
            list->addWidget(
                new GuideCard(int(step) + 1, app.symbol, Tint::accent, app.name, app.after[step], true));
    auto *scroll = new QScrollArea;
    scroll->setWidget(cards);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setMaximumHeight(300);
    // Measured once the cards are in. Cards 120 pixels high give a minimum of 120, so they show
    // without scrolling; at 500 it stays at 300 and the rest scrolls.
    scroll->setMinimumHeight(std::min(300, cards->sizeHint().height()));
    column->addWidget(scroll);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

} // namespace corvane
