#include "app/ui/tools/MoveToNewPhoneSheet.h"

#include "app/ui/kit/SheetHeader.h"

#include <QPushButton>

namespace corvane {

MoveToNewPhoneSheet::MoveToNewPhoneSheet(std::unique_ptr<MoveModel> model, QWidget *parent)
    : ToolSheet(560,
                new SheetHeader(
                    QStringLiteral("arrow.right.arrow.left.circle"), QStringLiteral("Move to New Phone"),
                    QStringLiteral("Copy what matters from your old phone to your new one through "
                                   "this Mac, then check that nothing was missed.")),
                parent),
      model_(std::move(model)) {
    connect(addButton(QStringLiteral("Cancel"), false), &QPushButton::clicked, this, &QDialog::reject);
}

} // namespace corvane
