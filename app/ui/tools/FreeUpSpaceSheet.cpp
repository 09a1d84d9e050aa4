#include "app/ui/tools/FreeUpSpaceSheet.h"

#include "app/phones/ShownName.h"
#include "app/ui/kit/SheetHeader.h"

#include <QPushButton>

namespace corvane {

namespace {

QString headerText(const FreeUpSpaceModel &model) {
    const QString phone = model.device ? shownName(*model.device) : QString();
    return QStringLiteral("Delete photos, videos and app media from ") + phone +
           QStringLiteral(" that Back Up Photos and Back Up Apps have already copied to this Mac.");
}

} // namespace

FreeUpSpaceSheet::FreeUpSpaceSheet(std::shared_ptr<FreeUpSpaceModel> model, QWidget *parent)
    : ToolSheet(560,
                new SheetHeader(QStringLiteral("externaldrive.badge.minus"), QStringLiteral("Free Up Space"),
                                headerText(*model)),
                parent),
      model_(std::move(model)) {
    connect(addButton(QStringLiteral("Done"), true), &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace corvane
