#pragma once

#include "app/browser/PanelRunner.h"

namespace corvane {

// Runs file panels as Qt's own file dialogs (never the desktop's), so that quitting can
// close them like any other sheet.
class FileDialogRunner final : public PanelRunner {
public:
    QWindow *mainWindow() const override;
    Result run(const OpenPanel &panel, QWindow *sheetParent) override;
};

} // namespace corvane
