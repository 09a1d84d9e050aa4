/*
 * Builds a fixed-width dialog with a header that names the phone and a footer whose Done button
 * accepts it.
 */
#include "app/storage/FreeUpSpaceSheet.h"

#include "app/windows/SheetHeader.h"
#include "app/windows/ShownName.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

FreeUpSpaceSheet::FreeUpSpaceSheet(std::unique_ptr<FreeUpSpaceModel> model, QWidget *parent)
    : QDialog(parent), model_(std::move(model)) {
    // Blocks input to the parent window only; other windows stay usable.
    setWindowModality(Qt::WindowModal);
    // Done deletes the sheet as well as closing it, so it has to be created with new and not
    // touched afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(560);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    // The connection may already have ended; the text then simply has no name in it.
    const QString phone = model_->device ? shownName(*model_->device) : QString();
    column->addWidget(
        new SheetHeader(QStringLiteral("externaldrive.badge.minus"), QStringLiteral("Free Up Space"),
                        QStringLiteral("Delete photos, videos and app media from ") + phone +
                            QStringLiteral(" that Back Up Photos and Back Up Apps have already copied "
                                           "to this Mac.")));
    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    auto *done = new QPushButton(QStringLiteral("Done"));
    done->setDefault(true);
    footer->addWidget(done);
    column->addLayout(footer);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace corvane
