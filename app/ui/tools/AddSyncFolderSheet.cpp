#include "app/ui/tools/AddSyncFolderSheet.h"

#include "app/ui/kit/PanelText.h"
#include "app/ui/kit/PlainText.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

namespace corvane {

namespace {

QLabel *titleLabel() {
    QLabel *title = PlainText::label(QStringLiteral("Add Folder to Copy"));
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    title->setFont(font);
    return title;
}

} // namespace

AddSyncFolderSheet::AddSyncFolderSheet(ConnectedDevice &device, std::optional<QString> phonePath,
                                       QWidget *parent)
    : ToolSheet(500, titleLabel(), parent), device_(&device), phonePath_(std::move(phonePath)) {
    auto *rows = new QWidget;
    auto *form = new QFormLayout(rows);
    form->setContentsMargins(0, 0, 0, 0);
    QLabel *folder = PlainText::label(phonePath_.value_or(QStringLiteral("Not chosen")));
    if (!phonePath_)
        PanelText::makeSecondary(folder);
    form->addRow(QStringLiteral("From the phone"), folder);
    addContent(rows);
    connect(addButton(QStringLiteral("Cancel"), false), &QPushButton::clicked, this, &QDialog::reject);
}

} // namespace corvane
