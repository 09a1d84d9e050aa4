/*
 * Stacks an icon, the name, a line with kind and size, a divider and the modification date in a
 * column of fixed width. Everything is read from the object in the constructor and no widget is
 * kept for later, so showing another file takes a new preview.
 */
#include "app/windows/ColumnPreview.h"

#include "app/browser/MTPObjectDisplay.h"
#include "app/platform/Convert.h"
#include "app/shell/PanelText.h"
#include "app/windows/FileIcon.h"
#include "app/windows/ObjectTexts.h"
#include "app/windows/PlainText.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

ColumnPreview::ColumnPreview(const mtpkit::MTPObject &object, int width, QWidget *parent) : QWidget(parent) {
    setFixedWidth(width);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 20, 14, 0);
    column->setSpacing(10);

    auto *icon = new QLabel;
    icon->setPixmap(FileIcon::typeIcon(object).pixmap(160, 160));
    icon->setAlignment(Qt::AlignHCenter);
    column->addWidget(icon);

    QLabel *name = PlainText::label(Convert::toQString(object.name));
    QFont headline = name->font();
    headline.setBold(true);
    name->setFont(headline);
    name->setAlignment(Qt::AlignHCenter);
    name->setWordWrap(true);
    // Limits a wrapped name to three lines: a line spacing of 17 gives 17 * 3 + 2 = 53 pixels. The
    // bold font has to be set first, as the metrics come from the label's font.
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 3 + 2);
    column->addWidget(name);

    QLabel *kind =
        PlainText::label(kindDescription(object) + QStringLiteral(" – ") + ObjectTexts::size(object));
    kind->setAlignment(Qt::AlignHCenter);
    PanelText::makeSecondary(kind);
    column->addWidget(kind);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    QLabel *modifiedTitle = PlainText::label(QStringLiteral("Modified"));
    PanelText::makeSecondary(modifiedTitle);
    grid->addWidget(modifiedTitle, 0, 0, Qt::AlignRight);
    grid->addWidget(PlainText::label(ObjectTexts::modified(object)), 0, 1, Qt::AlignLeft);
    // The date's column takes the spare width, which keeps the title's column as narrow as its
    // text.
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    // Takes the height left over, so the details stay at the top.
    column->addStretch(1);
}

} // namespace corvane
