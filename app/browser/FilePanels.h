#pragma once

#include "app/browser/OpenPanel.h"
#include "app/browser/PanelRunner.h"

namespace corvane {

// The application's file panels. Main thread only; each call blocks its caller in the
// panel's own event loop until the panel ends.
class FilePanels {
public:
    FilePanels() = delete;

    // Shows the panel as a sheet of the active window, or of the main window when none is
    // active; modal to the application when there is no window or the window is a panel
    // itself (a notice, the preview window).
    static PanelRunner::Result run(const OpenPanel &panel);
};

} // namespace corvane
