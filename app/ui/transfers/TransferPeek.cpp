/*
 * Shows a snapshot of the copying progress and lets the user pause or resume it. The constructor
 * builds the fixed widgets once, and display() fills them from the `progress` member, both at the
 * start and after each setProgress(). The pause button's click acts on that same snapshot to
 * choose between resuming and pausing, but asks the transfer manager which phones are busy at that
 * moment.
 */
#include "app/ui/transfers/TransferPeek.h"
#include "app/ui/kit/PanelText.h"

#include "app/platform/Clock.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/transfers/TransferSummaryTexts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

// Inside the body `progress` and `phones` name the parameters, which have been moved from;
// anything that needs the values has to go through the members, as display() does.
TransferPeek::TransferPeek(TransferManager::Progress progress, TransferManager &transfers,
                           std::set<std::uint64_t> phones, std::function<void()> showTransfers,
                           QWidget *parent)
    : QWidget(parent), progress(std::move(progress)), transfers(transfers), phones(std::move(phones)) {
    setMinimumWidth(minimumWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    headline = new QLabel;
    QFont bold = headline->font();
    bold.setWeight(QFont::DemiBold);
    headline->setFont(bold);
    column->addWidget(headline);
    grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(4);
    column->addLayout(grid);
    auto *note = new QLabel(QStringLiteral("Updated every few seconds."));
    QFont caption = note->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    note->setFont(caption);
    PanelText::makeSecondary(note);
    column->addWidget(note);

    auto *buttons = new QHBoxLayout;
    pause = new QPushButton;
    pause->setFont(caption);
    connect(pause, &QPushButton::clicked, this, &TransferPeek::pauseOrResume);
    buttons->addWidget(pause);
    buttons->addStretch(1);
    auto *show = new QPushButton(QStringLiteral("Show Transfers"));
    show->setFont(caption);
    connect(show, &QPushButton::clicked, this, [showTransfers = std::move(showTransfers)] {
        // Calling an empty std::function would throw, so a peek made without a callback has a
        // button that does nothing.
        if (showTransfers)
            showTransfers();
    });
    buttons->addWidget(show);
    column->addLayout(buttons);
    // Comes last because display() uses the headline, the grid and the pause button, and because
    // show() on a button not yet in the widget's layout would open it as a separate window.
    display();
}

void TransferPeek::setProgress(TransferManager::Progress next) {
    progress = std::move(next);
    display();
}

void TransferPeek::display() {
    headline->setText(TransferSummaryTexts::headline(progress));
    // The grid is rebuilt because the number of rows may differ between snapshots. takeAt() only
    // detaches an entry, so both the label and its layout item are deleted here; it returns null
    // once the grid is empty.
    while (QLayoutItem *item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    int line = 0;
    for (const TransferSummaryTexts::PeekRow &row :
         TransferSummaryTexts::rows(progress, Clock::shared().now())) {
        QLabel *label = PlainText::label(row.label);
        PanelText::makeSecondary(label);
        grid->addWidget(label, line, 0);
        grid->addWidget(PlainText::label(row.value), line, 1);
        ++line;
    }
    switch (TransferSummaryTexts::pauseAction(progress)) {
    case TransferSummaryTexts::PauseAction::none:
        pause->hide();
        break;
    case TransferSummaryTexts::PauseAction::pause:
        pause->setText(QStringLiteral("Pause"));
        pause->setToolTip(QStringLiteral("Stop copying for now; Resume carries on where it stopped"));
        pause->show();
        break;
    case TransferSummaryTexts::PauseAction::resume:
        pause->setText(QStringLiteral("Resume"));
        pause->setToolTip(QStringLiteral("Carry on copying"));
        pause->show();
        break;
    }
}

void TransferPeek::pauseOrResume() {
    // Paused phones take precedence: if one phone is paused and another is copying, the click
    // resumes the first and leaves the second alone.
    if (!progress.pausedPhones.empty()) {
        transfers.resume(progress.pausedPhones);
        return;
    }
    // A phone with nothing to copy is not paused: the panel would call it paused for nothing.
    std::set<std::uint64_t> busy;
    // With phones 1, 2 and 3, where 1 has a worker, 2 only a queue and 3 neither, just 1 and 2 are
    // paused.
    for (std::uint64_t phone : phones)
        if (transfers.hasWorker(phone) || transfers.queue(phone) != nullptr)
            busy.insert(phone);
    transfers.pause(busy);
}

} // namespace corvane
