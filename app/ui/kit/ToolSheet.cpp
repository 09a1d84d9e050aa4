#include "app/ui/kit/ToolSheet.h"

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

void ToolSheet::addContent(QWidget *widget) { column->insertWidget(column->count() - 1, widget); }

QPushButton *ToolSheet::addButton(const QString &title, bool isDefault) {
    auto *button = new QPushButton(title);
    button->setAutoDefault(false);
    button->setDefault(isDefault);
    footer->addWidget(button);
    return button;
}

} // namespace corvane
