#include "app/ui/tools/PhoneStorageSheet.h"

#include "app/phones/ShownName.h"
#include "app/platform/Convert.h"
#include "app/platform/Format.h"
#include "app/ui/kit/SheetHeader.h"

#include <QPushButton>

#include <algorithm>

namespace corvane {

namespace {

QString headerText(const PhoneStorageModel &model) {
    const mtpkit::MTPStorage &storage = model.storage;
    const std::uint64_t used = storage.capacity - std::min(storage.freeSpace, storage.capacity);
    const QString phone = model.device ? shownName(*model.device) : QString();
    return QStringLiteral("What's using the space on ") + phone + QStringLiteral("'s ") +
           Convert::toQString(storage.displayName()).toLower() + QStringLiteral(": ") + Format::bytes(used) +
           QStringLiteral(" used of ") + Format::bytes(storage.capacity) + QStringLiteral(", ") +
           Format::bytes(storage.freeSpace) + QStringLiteral(" free.");
}

} // namespace

PhoneStorageSheet::PhoneStorageSheet(std::shared_ptr<PhoneStorageModel> model,
                                     std::function<void()> freeUpSpace, QWidget *parent)
    : ToolSheet(
          640,
          new SheetHeader(QStringLiteral("chart.pie"), QStringLiteral("Phone Storage"), headerText(*model)),
          parent),
      model_(std::move(model)) {
    QPushButton *freeUp = addButton(QStringLiteral("Free Up Space…"), false);
    connect(addButton(QStringLiteral("Done"), true), &QPushButton::clicked, this, &QDialog::accept);
    connect(freeUp, &QPushButton::clicked, this, [this, freeUpSpace = std::move(freeUpSpace)] {
        accept();
        if (freeUpSpace)
            freeUpSpace();
    });
}

} // namespace corvane
