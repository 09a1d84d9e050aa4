#include "app/ui/kit/ToolSheet.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

ToolSheet::ToolSheet(int width, QWidget *header, QWidget *parent)
    : QDialog(parent), column(new QVBoxLayout(this)), footer(new QHBoxLayout) {
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(width);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    column->addWidget(header);
    footer->addStretch(1);
    column->addLayout(footer);
}

bool ToolSheet::event(QEvent *event) {
    const bool handled = QDialog::event(event);
    // The layout has just raised the sheet to its minimum height, which counts each
    // wrapping text at a guessed width, not at the one it has here: a note that came in
    // after the sheet was shown would be squeezed into fewer lines than it needs.
    if (event->type() == QEvent::LayoutRequest && layout()->hasHeightForWidth()) {
        const int needed = heightForWidth(width());
        if (needed > height())
            resize(width(), needed);
    }
    return handled;
}

void ToolSheet::addContent(QWidget *widget) { column->insertWidget(column->count() - 1, widget); }

QPushButton *ToolSheet::addButton(const QString &title, bool isDefault) {
    auto *button = new QPushButton(title);
    button->setAutoDefault(false);
    button->setDefault(isDefault);
    footer->addWidget(button);
    return button;
}

} // namespace corvane
