/*
 * Draws a clickable summary of the copying on a window's phones and hangs a popover with more
 * detail from it. Each progress signal runs `refresh`, which takes one progress snapshot, lets
 * TransferSummaryTexts word it, fills the labels and the bar, and hands the same snapshot to the
 * open peek so that both agree. A click toggles the peek. The phones are asked for anew through a
 * callback on each use, so no list of them is kept here.
 */
#include "app/ui/transfers/TransferSummaryButton.h"
#include "app/ui/kit/PanelText.h"

#include "app/phones/ConnectedDevice.h"
#include "app/transfers/TransferManager.h"
#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/kit/Popover.h"
#include "app/ui/transfers/TransferPeek.h"
#include "app/ui/transfers/TransferSummaryTexts.h"
#include "app/ui/transfers/WindowProgress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

constexpr int barSteps = 1000;
// The peek hangs from this far across the summary's top edge.
constexpr double peekAnchor = 0.85;

// The font is taken by value, so the widget's own font stays as it is until the caller sets the
// result: 10 points become 8.5 with the default factor.
QFont caption(QFont font, double factor = 0.85) {
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

} // namespace

TransferSummaryButton::TransferSummaryButton(TransferManager &transfers, Phones phones,
                                             std::function<void()> showTransfers, QWidget *parent)
    : QAbstractButton(parent), transfers(transfers), phones(std::move(phones)),
      showTransfers(std::move(showTransfers)) {
    setToolTip(QStringLiteral("Show how much is left and when it should be done"));
    setCursor(Qt::PointingHandCursor);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto *top = new QHBoxLayout;
    top->setSpacing(4);
    title = new ElidedLabel(Qt::ElideMiddle);
    title->setFont(caption(title->font()));
    top->addWidget(title, 1);
    top->addSpacing(4);
    copied = new QLabel;
    copied->setFont(caption(copied->font()));
    PanelText::makeSecondary(copied);
    top->addWidget(copied);
    column->addLayout(top);

    auto *progress = new QHBoxLayout;
    progress->setSpacing(6);
    bar = new QProgressBar;
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    progress->addWidget(bar, 1);
    percent = new QLabel;
    percent->setFont(caption(percent->font()));
    PanelText::makeSecondary(percent);
    progress->addWidget(percent);
    column->addLayout(progress);

    still = new ElidedLabel(Qt::ElideMiddle);
    still->setFont(caption(still->font(), 0.75));
    PanelText::makeSecondary(still);
    column->addWidget(still);

    connect(this, &QAbstractButton::clicked, this, &TransferSummaryButton::togglePeek);
    connect(&transfers, &TransferManager::progressChanged, this, &TransferSummaryButton::refresh);
    // Sets the first state without waiting for a signal. It has to come after the widgets are
    // built, because refresh uses the labels and the bar without null checks.
    refresh();
}

std::set<std::uint64_t> TransferSummaryButton::phoneIDs() const { return WindowProgress::phoneIDs(phones()); }

TransferManager::Progress TransferSummaryButton::progress() const {
    return WindowProgress::of(transfers, phones());
}

void TransferSummaryButton::refresh() {
    const TransferManager::Progress progress = this->progress();
    // Visibility is set first, but the texts are filled in even when the summary is hidden, so
    // nothing stale is left in it when it shows again.
    const bool shown = TransferSummaryTexts::isShown(progress);
    setVisible(shown);
    title->setFullText(TransferSummaryTexts::title(progress));
    const std::optional<QString> copiedText = TransferSummaryTexts::copied(progress);
    copied->setVisible(copiedText.has_value());
    copied->setText(copiedText.value_or(QString()));
    const std::optional<QString> percentText = TransferSummaryTexts::percent(progress);
    if (percentText) {
        bar->setRange(0, barSteps);
        // A fraction of 0.42 sets 420 of the 1000 steps. The finite test is needed because clamp
        // lets NaN through, and converting NaN to int is undefined.
        bar->setValue(
            std::isfinite(progress.fraction) ? int(std::clamp(progress.fraction, 0.0, 1.0) * barSteps) : 0);
    } else {
        // A range from 0 to 0 makes QProgressBar show its busy indicator, which fits a scan whose
        // total is unknown.
        bar->setRange(0, 0);
    }
    percent->setVisible(percentText.has_value());
    percent->setText(percentText.value_or(QString()));
    const std::optional<QString> stillText = TransferSummaryTexts::still(progress);
    still->setVisible(stillText.has_value());
    still->setFullText(stillText.value_or(QString()));
    // Both the peek and the popover are held in QPointers, which turn null when the widget is
    // destroyed, so these tests also cover a popover that has gone by itself.
    if (peek_ != nullptr)
        peek_->setProgress(progress);
    // Once the summary is hidden there is nothing left for the popover to hang from.
    if (!shown && popover != nullptr)
        popover->close();
}

TransferPeek *TransferSummaryButton::peek() const { return peek_; }

void TransferSummaryButton::togglePeek() {
    if (popover != nullptr) {
        popover->close();
        return;
    }
    // The callback reads the `popover` member when it runs, not now, since the popover is assigned
    // only after the peek has been built. It closes the popover before the panel opens.
    peek_ = new TransferPeek(progress(), transfers, phoneIDs(), [this] {
        if (popover != nullptr)
            popover->close();
        // An empty std::function would throw when called.
        if (showTransfers)
            showTransfers();
    });
    popover = Popover::show(peek_, this, Popover::Side::below, peekAnchor);
}

// QAbstractButton leaves paintEvent pure virtual, so an override is required. It draws nothing
// because the child labels and the bar paint themselves.
void TransferSummaryButton::paintEvent(QPaintEvent *) {}

} // namespace corvane
