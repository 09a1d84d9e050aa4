#pragma once

#include "app/autocopy/PhotoSyncModel.h"
#include "app/ui/kit/ToolSheet.h"

#include <memory>

namespace corvane {

class FolderRow;

// The Back Up Photos sheet of one phone storage: which top-level folders and into which
// folder on this computer. A changed choice lives in the model until the sheet closes.
class PhotoSyncSheet : public ToolSheet {
    Q_OBJECT

public:
    explicit PhotoSyncSheet(std::unique_ptr<PhotoSyncModel> model, QWidget *parent = nullptr);

    const PhotoSyncModel &model() const { return *model_; }

private:
    QWidget *sourceBox();
    void chooseDestination();

    std::unique_ptr<PhotoSyncModel> model_;
    FolderRow *destination;
};

} // namespace corvane
