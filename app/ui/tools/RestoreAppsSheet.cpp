#include "app/ui/tools/RestoreAppsSheet.h"

#include "app/phones/ShownName.h"
#include "app/ui/kit/SheetHeader.h"

#include <QPushButton>

namespace corvane {

namespace {

QString headerText(const RestoreAppsModel &model) {
    const QString phone = model.device ? shownName(*model.device) : QString();
    return QStringLiteral("Copy an app backup from this Mac onto ") + phone +
           QStringLiteral(", into the folders the apps look in. Nothing on the phone is replaced.");
}

} // namespace

RestoreAppsSheet::RestoreAppsSheet(std::shared_ptr<RestoreAppsModel> model, QWidget *parent)
    : ToolSheet(
          540,
          new SheetHeader(QStringLiteral("apps.iphone"), QStringLiteral("Restore Apps"), headerText(*model)),
          parent),
      model_(std::move(model)) {
    connect(addButton(QStringLiteral("Cancel"), false), &QPushButton::clicked, this, &QDialog::reject);
}

} // namespace corvane
