/*
 * Builds the details of a transfer in one pass in its constructor: a heading, a grid filled from
 * TransferRecordTexts::details() and, if the file is found, a button. No reference to the record
 * is kept, so the texts stay as they were when the widget was made. The caller supplies the status
 * text: history rows pass the record's outcome, live rows their current detail.
 */
#include "app/ui/transfers/TransferDetails.h"

#include "app/platform/Convert.h"
#include "app/transfers/LocalName.h"
#include "app/ui/files/FileManagerReveal.h"
#include "app/ui/kit/PanelText.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/Symbol.h"
#include "app/ui/transfers/TransferRecordTexts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

QLabel *selectable(const QString &text) {
    QLabel *label = PlainText::label(text);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

} // namespace

TransferDetails::TransferDetails(const TransferRecord &record, const QString &status, bool isFinished,
                                 QWidget *parent)
    : QWidget(parent) {
    setFixedWidth(width);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(6);
    auto *icon = new QLabel;
    icon->setPixmap(Symbol::pixmap(record.isDownload ? QStringLiteral("arrow.down.circle.fill")
                                                     : QStringLiteral("arrow.up.circle.fill"),
                                   18, Tint::primary));
    heading->addWidget(icon, 0, Qt::AlignTop);
    QLabel *name = PlainText::label(LocalName::shown(record.name));
    QFont bold = name->font();
    bold.setWeight(QFont::DemiBold);
    name->setFont(bold);
    name->setWordWrap(true);
    // Caps the name at two lines. It is measured after setFont(), so the spacing is that of the
    // bolder font: 17 pixels a line would give 34.
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2);
    heading->addWidget(name, 1);
    column->addLayout(heading);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    int line = 0;
    // Each detail takes one grid row, label in column 0 and value in column 1; `line` keeps the
    // two side by side.
    for (const TransferRecordTexts::DetailRow &row :
         TransferRecordTexts::details(record, status, isFinished)) {
        QLabel *label = selectable(row.label);
        PanelText::makeSecondary(label);
        grid->addWidget(label, line, 0, Qt::AlignRight | Qt::AlignTop);
        QLabel *value = selectable(row.value);
        value->setWordWrap(true);
        grid->addWidget(value, line, 1, Qt::AlignTop);
        ++line;
    }
    // The value column gets all the spare width, so long paths wrap as late as possible.
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);

    // Asked once, here: a file deleted while the details are open leaves the button in place.
    if (TransferRecordTexts::macFileExists(record)) {
        auto *actions = new QHBoxLayout;
        actions->addStretch();
        auto *reveal = new QPushButton(QStringLiteral("Show in Folder"));
        connect(reveal, &QPushButton::clicked, this,
                [file = Convert::toPath(record.macPath)] { FileManagerReveal::show(file); });
        actions->addWidget(reveal);
        column->addLayout(actions);
    }
}

} // namespace corvane
