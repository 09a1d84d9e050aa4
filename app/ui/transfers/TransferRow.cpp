/*
 * Draws one transfer of the queue from a copied set of values and passes the user's clicks on to
 * the panel. setValues() stores new values and calls display(), which updates the icon, texts and
 * progress bar in place. The trailing button is replaced only when the state or the presence of a
 * result file changes. The item itself is used for cancelling, retrying and the details.
 */
#include "app/ui/transfers/TransferRow.h"

#include "app/browser/FileOpener.h"
#include "app/transfers/TransferRecord.h"
#include "app/ui/files/FileManagerReveal.h"
#include "app/ui/kit/Popover.h"
#include "app/ui/transfers/TransferDetails.h"
#include "app/ui/transfers/TransfersPanelModel.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

using Kind = TransferItem::State::Kind;

// The bar counts in thousandths: a fraction of 0.25 is shown as 250 of 1000.
constexpr int progressSteps = 1000;

Tint tintOf(Kind kind) {
    switch (kind) {
    case Kind::queued:
    case Kind::running:
        return Tint::accent;
    case Kind::completed:
        return Tint::green;
    case Kind::cancelled:
        return Tint::secondary;
    case Kind::failed:
        return Tint::red;
    }
    // Reached only by a value outside the enumeration. Without a default case, compilers can warn
    // when a new kind is not handled above.
    return Tint::secondary;
}

} // namespace

TransferRow::TransferRow(TransferManager::Item item, Values values, TransfersPanelModel &panel,
                         QWidget *parent)
    : QWidget(parent), item_(std::move(item)), values_(std::move(values)), panel(panel),
      parts(TransferRowParts::in(this)) {
    progress = new QProgressBar;
    progress->setRange(0, progressSteps);
    progress->setTextVisible(false);
    progress->setMaximumHeight(6);
    // Index 1 puts the bar between the name at 0 and the detail, which moves to 2.
    parts.texts->insertWidget(1, progress);
    // Passes the member, because the parameter `values` has been moved from.
    display(values_);
}

void TransferRow::setValues(Values values) {
    // Unchanged values end here, so a refresh that brings nothing new costs no redraw.
    if (values == values_)
        return;
    // Stored before display() runs, because trailingButton() reads values_ and not the argument of
    // display().
    values_ = std::move(values);
    display(values_);
}

void TransferRow::display(const Values &values) {
    parts.setIcon(values.isDownload, tintOf(values.state.kind));
    parts.name->setFullText(values.name);
    progress->setVisible(values.state.kind == Kind::running);
    progress->setValue(int(values.fraction * progressSteps));
    parts.setDetail(values.detail, values.state.kind == Kind::failed);
    // trailingFor starts out empty, so the first call gets past this test and makes the button.
    // Later, a running transfer that only advances from 40% to 50% keeps its Cancel button, and a
    // click in progress on it is not lost.
    if (trailingFor == values.state.kind && trailingHadFile == values.resultURL.has_value())
        return;
    trailingFor = values.state.kind;
    trailingHadFile = values.resultURL.has_value();
    if (trailing != nullptr) {
        // The button may be the one whose click brought the new values.
        trailing->hide();
        // Deletion waits for the event loop, so a button that is still handling its click outlives
        // the handler. It is hidden at once so that it does not show beside its successor.
        trailing->deleteLater();
    }
    trailing = trailingButton();
    if (trailing != nullptr)
        parts.row->addWidget(trailing, 0, Qt::AlignVCenter);
}

// Returns null when there is nothing to offer: for a cancelled transfer, or a completed one
// without a result file. The caller puts the button into the row, which gives it its parent.
QToolButton *TransferRow::trailingButton() {
    QToolButton *button = nullptr;
    switch (values_.state.kind) {
    case Kind::queued:
    case Kind::running:
        button = TransferRowParts::iconButton(QStringLiteral("xmark.circle.fill"), QStringLiteral("Cancel"),
                                              Tint::secondary);
        connect(button, &QToolButton::clicked, this, [this] { panel.cancel(item_); });
        break;
    case Kind::completed:
        if (!values_.resultURL)
            break;
        button = TransferRowParts::iconButton(QStringLiteral("magnifyingglass.circle"),
                                              QStringLiteral("Show in Folder"), Tint::accent);
        connect(button, &QToolButton::clicked, this, [this] {
            // The path is read at the click and not captured, because the button stays when one
            // path replaces another. The test covers values that have lost their file since.
            if (values_.resultURL)
                FileManagerReveal::show(*values_.resultURL);
        });
        break;
    case Kind::cancelled:
        break;
    case Kind::failed:
        button = TransferRowParts::iconButton(QStringLiteral("arrow.clockwise.circle"),
                                              QStringLiteral("Retry"), Tint::accent);
        connect(button, &QToolButton::clicked, this, [this] { panel.retry(item_); });
        break;
    }
    return button;
}

QMenu *TransferRow::contextMenu(QWidget *parent) {
    auto *menu = new QMenu(parent);
    menu->addAction(QStringLiteral("Details…"), this, &TransferRow::showDetails);
    // Unlike the button, the menu offers the file in any state that has one, and keeps the path it
    // had when the menu was made.
    if (const std::optional<std::filesystem::path> file = values_.resultURL) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("Show in Folder"), this,
                        [file = *file] { FileManagerReveal::show(file); });
        menu->addAction(QStringLiteral("Open"), this, [file = *file] { FileOpener::shared().open(file); });
    }
    return menu;
}

void TransferRow::contextMenuEvent(QContextMenuEvent *event) {
    // Popped up rather than run in a loop of its own: the panel may drop this row while
    // the menu is open.
    QMenu *menu = contextMenu(nullptr);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TransferRow::showDetails() {
    auto *details =
        new TransferDetails(TransferRecord::of(*item_), values_.detail, !values_.state.isActive());
    Popover::show(details, this, Popover::Side::leading);
}

} // namespace corvane
