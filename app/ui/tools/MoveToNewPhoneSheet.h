#pragma once

#include "app/move/MoveModel.h"
#include "app/ui/kit/ToolSheet.h"

#include <memory>

namespace corvane {

// The Move to New Phone sheet, starting from the old phone's storage.
class MoveToNewPhoneSheet : public ToolSheet {
    Q_OBJECT

public:
    explicit MoveToNewPhoneSheet(std::unique_ptr<MoveModel> model, QWidget *parent = nullptr);

    const MoveModel &model() const { return *model_; }

private:
    std::unique_ptr<MoveModel> model_;
};

} // namespace corvane
