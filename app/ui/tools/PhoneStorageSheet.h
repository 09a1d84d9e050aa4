#pragma once

#include "app/storage/PhoneStorageModel.h"
#include "app/ui/kit/ToolSheet.h"

#include <functional>
#include <memory>

namespace corvane {

// The Phone Storage sheet of one phone storage; "Free Up Space…" closes it and then goes on
// to the Free Up Space sheet through the presenter's action.
class PhoneStorageSheet : public ToolSheet {
    Q_OBJECT

public:
    PhoneStorageSheet(std::shared_ptr<PhoneStorageModel> model, std::function<void()> freeUpSpace,
                      QWidget *parent = nullptr);

    const PhoneStorageModel &model() const { return *model_; }

private:
    std::shared_ptr<PhoneStorageModel> model_;
};

} // namespace corvane
