#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace corvane {

class AppModel;

// Keeps the app model's window-presence flag: true while a window of the application that
// is not a dialog, tool or popup is visible or minimised. Watches the application's
// top-level windows as they are shown, hidden or change state.
class AppPresence final : public QObject {
    Q_OBJECT

public:
    // Installs itself as an event filter of the application.
    explicit AppPresence(AppModel &model, QObject *parent = nullptr);

    // Sets the flag from the windows as they are now.
    void update();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A window of its own, not a dialog, sheet, tool, popup or the like, that is shown.
    static bool counts(const QWidget &window);

    QPointer<AppModel> model;
};

} // namespace corvane
