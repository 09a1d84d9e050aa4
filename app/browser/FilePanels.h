#pragma once

#include "app/browser/OpenPanel.h"
#include "app/browser/PanelRunner.h"

#include "MTPKit/codec/MTPObject.h"

#include <vector>

namespace corvane {

class BrowserModel;

// The application's file panels. Main thread only; each call blocks its caller in the
// panel's own event loop until the panel ends.
class FilePanels {
public:
    FilePanels() = delete;

    // Shows the panel as a sheet of the active window, or of the main window when none is
    // active; modal to the application when there is no window or the window is a panel
    // itself (a notice, the preview window).
    static PanelRunner::Result run(const OpenPanel &panel);

    // Lets the user choose files and folders to upload into the folder the browser shows.
    static void upload(BrowserModel &browser);
    // Downloads the objects into the download folder, or into a folder the user chooses
    // when asked to or when the settings say so. While no download folder was ever chosen,
    // a notice first says where downloads go, until its box is ticked.
    static void download(const std::vector<mtpkit::MTPObject> &objects, BrowserModel &browser,
                         bool askForLocation);

    // The folder panel of a download.
    static OpenPanel downloadPanel(const std::vector<mtpkit::MTPObject> &objects);

private:
    static void askForFolder(const std::vector<mtpkit::MTPObject> &objects, BrowserModel &browser);
    static void showDownloadFolderNotice(const std::vector<mtpkit::MTPObject> &objects,
                                         BrowserModel &browser);
};

} // namespace corvane
