#pragma once

#include "app/browser/OpenPanel.h"
#include "app/platform/Installed.h"

#include <filesystem>
#include <memory>
#include <vector>

class QWindow;

namespace corvane {

// What shows file panels: the application installs a runner of file dialogs at
// start-up, tests a scripted one. Main thread only.
class PanelRunner {
public:
    // The response of a panel the user accepted; anything else is a cancel.
    static constexpr int ok = 1;

    struct Result {
        int response = 0;
        std::vector<std::filesystem::path> urls; // what was chosen, in the panel's order
    };

    virtual ~PanelRunner() = default;

    // The window notices and panels belong to, by the application's rule for notices;
    // null when there is none.
    virtual QWindow *mainWindow() const = 0;

    // Shows the panel and returns when it has ended: as a sheet of `sheetParent` (modal to
    // that window, in a local event loop), or modal to the whole application when there
    // is no such window.
    virtual Result run(const OpenPanel &panel, QWindow *sheetParent) = 0;

    static PanelRunner &shared();
    static void setShared(std::shared_ptr<PanelRunner> runner);
    using Scope = Installed<PanelRunner>::Scope;
};

} // namespace corvane
