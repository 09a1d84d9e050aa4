#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace corvane {

// The status line of a tool's sheet: nothing, work under way (a busy indicator and the
// count in the secondary style), a failure (in red) or an outcome (marked green).
class StatusLine : public QWidget {
    Q_OBJECT

public:
    enum class Tone { busy, failed, done };

    explicit StatusLine(QWidget *parent = nullptr);

    // Shows `text` in `tone`; an empty text hides the line.
    void setStatus(const QString &text, Tone tone);

private:
    QProgressBar *busy;
    QLabel *icon;
    QLabel *text;
};

} // namespace corvane
