#pragma once

#include <QDialog>

namespace corvane {

// The About panel: the application's icon, name, version and build, a line of credits
// and the copyright line. One panel at a time; showing it again brings it forward.
class AboutPanel : public QDialog {
    Q_OBJECT

public:
    // Shows the panel and brings the application forward, also from the tray.
    static void showPanel();

private:
    AboutPanel();
};

} // namespace corvane
