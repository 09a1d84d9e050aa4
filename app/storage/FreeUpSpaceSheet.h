#pragma once

#include <QDialog>

#include "app/storage/FreeUpSpaceModel.h"

#include <memory>

namespace corvane {

// The Free Up Space sheet of one phone.
class FreeUpSpaceSheet : public QDialog {
    Q_OBJECT

public:
    explicit FreeUpSpaceSheet(std::unique_ptr<FreeUpSpaceModel> model, QWidget *parent = nullptr);

    const FreeUpSpaceModel &model() const { return *model_; }

private:
    std::unique_ptr<FreeUpSpaceModel> model_;
};

} // namespace corvane
