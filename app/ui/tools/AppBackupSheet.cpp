#include "app/ui/tools/AppBackupSheet.h"

#include "app/phones/ShownName.h"
#include "app/ui/kit/SheetHeader.h"

#include <QPushButton>

namespace corvane {

namespace {

QString headerText(const AppBackupModel &model) {
    const QString phone = model.device ? shownName(*model.device) : QString();
    return QStringLiteral("Copy chat backups and media from apps on ") + phone +
           QStringLiteral(" to this Mac, to keep them or to move them to a new phone with Restore Apps. "
                          "Files already copied are skipped.");
}

} // namespace

AppBackupSheet::AppBackupSheet(std::shared_ptr<AppBackupModel> model, QWidget *parent)
    : ToolSheet(
          540,
          new SheetHeader(QStringLiteral("apps.iphone"), QStringLiteral("Back Up Apps"), headerText(*model)),
          parent),
      model_(std::move(model)) {
    connect(addButton(QStringLiteral("Cancel"), false), &QPushButton::clicked, this, &QDialog::reject);
}

} // namespace corvane
