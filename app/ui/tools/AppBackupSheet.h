#pragma once

#include "app/appbackup/AppBackupModel.h"
#include "app/ui/kit/ToolSheet.h"

#include <memory>

namespace corvane {

// The Back Up Apps sheet of one phone storage.
class AppBackupSheet : public ToolSheet {
    Q_OBJECT

public:
    explicit AppBackupSheet(std::shared_ptr<AppBackupModel> model, QWidget *parent = nullptr);

    const AppBackupModel &model() const { return *model_; }

private:
    std::shared_ptr<AppBackupModel> model_;
};

} // namespace corvane
