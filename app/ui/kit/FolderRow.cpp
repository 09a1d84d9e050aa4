/*
 * Shows a folder's icon and path beside a button that runs the caller's action. The button changes
 * nothing in the row itself: a new folder appears only through setFolder(), which refreshes both
 * path and icon.
 */
#include "app/ui/kit/FolderRow.h"

#include "app/platform/Convert.h"
#include "app/ui/kit/ElidedLabel.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace corvane {

FolderRow::FolderRow(std::filesystem::path folder, std::function<void()> change, QWidget *parent)
    : QWidget(parent), icon(new QLabel), path(new ElidedLabel(Qt::ElideLeft)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    icon->setFixedSize(20, 20);
    row->addWidget(icon);
    row->addWidget(path, 1);
    auto *button = new QPushButton(QStringLiteral("Change…"));
    // The action is called unchecked, so it must not be empty.
    connect(button, &QPushButton::clicked, this, [change = std::move(change)] { change(); });
    row->addWidget(button);
    setFolder(std::move(folder));
}

void FolderRow::setFolder(std::filesystem::path newFolder) {
    folder = std::move(newFolder);
    path->setFullText(Convert::fromPath(folder));
    updateIcon();
}

void FolderRow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The folder may have been created or removed while the row was hidden, so the icon is looked
    // up again.
    updateIcon();
}

void FolderRow::updateIcon() {
    const QFileIconProvider provider;
    const QFileInfo info(Convert::fromPath(folder));
    const QIcon shown =
        info.exists() ? provider.icon(info) : provider.icon(QAbstractFileIconProvider::Folder);
    icon->setPixmap(shown.pixmap(20, 20));
}

} // namespace corvane
