/*
 * Shows one finished transfer and offers to reveal or open its file on this computer. The
 * constructor sets the icon, name and detail text once from the stored record. Only the file check
 * is repeated later: lookForFile() runs at construction, on each show event and before a context
 * menu opens, and leaves its answer in fileExists for the button and the menu.
 */
#include "app/ui/transfers/HistoryRow.h"

#include "app/browser/FileOpener.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/transfers/LocalName.h"
#include "app/ui/files/FileManagerReveal.h"
#include "app/ui/kit/Popover.h"
#include "app/ui/transfers/TransferDetails.h"
#include "app/ui/transfers/TransferRecordTexts.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

namespace corvane {

namespace {

using Kind = TransferRecord::Outcome::Kind;

Tint tintOf(Kind kind) {
    switch (kind) {
    case Kind::completed:
        return Tint::green;
    case Kind::cancelled:
        return Tint::secondary;
    case Kind::failed:
        return Tint::red;
    }
    return Tint::secondary;
}

} // namespace

HistoryRow::HistoryRow(TransferRecord record, QWidget *parent)
    : QWidget(parent), record_(std::move(record)), parts(TransferRowParts::in(this)) {
    // The body reads record_ throughout, since the parameter has been moved from.
    parts.setIcon(record_.isDownload, tintOf(record_.outcome.kind));
    parts.name->setFullText(LocalName::shown(record_.name));
    parts.setDetail(TransferRecordTexts::historyDetail(record_, Clock::shared().now()),
                    record_.outcome.kind == Kind::failed);
    reveal = TransferRowParts::iconButton(QStringLiteral("magnifyingglass.circle"),
                                          QStringLiteral("Show in Folder"), Tint::accent);
    connect(reveal, &QToolButton::clicked, this,
            [this] { FileManagerReveal::show(Convert::toPath(record_.macPath)); });
    parts.row->addWidget(reveal, 0, Qt::AlignVCenter);
    // This has to follow addWidget(), which gives the button its parent: setVisible(true) on a
    // button without one would open it as a window of its own.
    lookForFile();
}

void HistoryRow::lookForFile() {
    fileExists = TransferRecordTexts::macFileExists(record_);
    // The button is for completed transfers alone, while the menu goes by fileExists. A failed
    // upload whose source file is still there gets no button, yet its menu has "Show in Folder"
    // and "Open".
    reveal->setVisible(fileExists && record_.outcome.kind == Kind::completed);
}

void HistoryRow::showEvent(QShowEvent *event) {
    lookForFile();
    QWidget::showEvent(event);
}

QMenu *HistoryRow::contextMenu(QWidget *parent) {
    auto *menu = new QMenu(parent);
    menu->addAction(QStringLiteral("Details…"), this, &HistoryRow::showDetails);
    if (fileExists) {
        // The actions hold their own copy of the path, and `this` as their context disconnects
        // them if the row is destroyed first.
        const std::filesystem::path file = Convert::toPath(record_.macPath);
        menu->addSeparator();
        menu->addAction(QStringLiteral("Show in Folder"), this, [file] { FileManagerReveal::show(file); });
        menu->addAction(QStringLiteral("Open"), this, [file] { FileOpener::shared().open(file); });
    }
    return menu;
}

void HistoryRow::contextMenuEvent(QContextMenuEvent *event) {
    lookForFile();
    // Popped up rather than run in a loop of its own: the panel may drop this row while
    // the menu is open.
    QMenu *menu = contextMenu(nullptr);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void HistoryRow::showDetails() {
    auto *details = new TransferDetails(record_, TransferRecordTexts::status(record_), true);
    Popover::show(details, this, Popover::Side::leading);
}

} // namespace corvane
