#pragma once

#include <QWidget>

#include "app/appbackup/RestoreGuide.h"

#include <memory>

class QVBoxLayout;

namespace corvane {

// Shows a restore guide's current screen and hands it the presses: the question about the
// chat backups' freshness, how to make a fresh one, each step's card with "I've done this",
// and the start button. Return presses the screen's forward button; Escape reaches the
// guide through escape().
class RestoreGuideView : public QWidget {
    Q_OBJECT

public:
    RestoreGuideView(std::unique_ptr<RestoreGuide> guide, QString startTitle, QWidget *parent = nullptr);

    void escape();

private:
    // Shows the guide's screen afresh after a press.
    void showScreen();
    QWidget *question();
    QWidget *howTo();
    QWidget *steps();
    // A row of "Back", flexible space and the given buttons; the last is the default one.
    QWidget *buttonRow(const std::vector<std::pair<QString, std::function<void()>>> &forward,
                       bool enabled = true);
    // Runs a press, then shows the screen it led to; the view may be gone by then.
    void press(const std::function<void()> &action);

    std::unique_ptr<RestoreGuide> guide;
    QString startTitle;
    QVBoxLayout *column;
    QWidget *screen = nullptr;
};

} // namespace corvane
