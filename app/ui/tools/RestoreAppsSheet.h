#pragma once

#include "app/appbackup/RestoreAppsModel.h"
#include "app/ui/kit/ToolSheet.h"

#include <memory>

namespace corvane {

// The Restore Apps sheet of one phone storage.
class RestoreAppsSheet : public ToolSheet {
    Q_OBJECT

public:
    explicit RestoreAppsSheet(std::shared_ptr<RestoreAppsModel> model, QWidget *parent = nullptr);

    const RestoreAppsModel &model() const { return *model_; }

private:
    std::shared_ptr<RestoreAppsModel> model_;
};

} // namespace corvane
