#pragma once

#include "app/storage/FreeUpSpaceModel.h"
#include "app/ui/kit/ToolSheet.h"

#include <memory>

namespace corvane {

// The Free Up Space sheet of one phone.
class FreeUpSpaceSheet : public ToolSheet {
    Q_OBJECT

public:
    explicit FreeUpSpaceSheet(std::shared_ptr<FreeUpSpaceModel> model, QWidget *parent = nullptr);

    const FreeUpSpaceModel &model() const { return *model_; }

private:
    std::shared_ptr<FreeUpSpaceModel> model_;
};

} // namespace corvane
