/*
 * Builds the window-modal dialog for moving to a new phone: a header above a footer whose Cancel
 * button rejects the dialog. The constructor does all the work and takes over ownership of the
 * model.
 */
#include "app/move/MoveToNewPhoneSheet.h"

#include "app/windows/SheetHeader.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

MoveToNewPhoneSheet::MoveToNewPhoneSheet(std::unique_ptr<MoveModel> model, QWidget *parent)
    : QDialog(parent), model_(std::move(model)) {
    setWindowModality(Qt::WindowModal);
    // Closing the dialog deletes it, so it must be created with new and not used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(560);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    column->addWidget(
        new SheetHeader(QStringLiteral("arrow.right.arrow.left.circle"), QStringLiteral("Move to New Phone"),
                        QStringLiteral("Copy what matters from your old phone to your new one through "
                                       "this Mac, then check that nothing was missed.")));
    auto *footer = new QHBoxLayout;
    // The stretch comes first so that the button sits at the far end of the row.
    footer->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    footer->addWidget(cancel);
    column->addLayout(footer);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

} // namespace corvane
