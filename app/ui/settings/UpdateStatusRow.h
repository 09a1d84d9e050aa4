#pragma once

#include <QWidget>

#include "app/services/StatusCheck.h"
#include "app/services/Updater.h"

#include <optional>

class QLabel;
class QPushButton;
class QProgressBar;
class QToolButton;

namespace corvane {

// The updates row of the About tab: what the updater and the status check know, the
// action that fits (restart to update, or download from the maker's site), and a button
// that checks at once. It follows both live.
class UpdateStatusRow : public QWidget {
    Q_OBJECT

public:
    explicit UpdateStatusRow(QWidget *parent = nullptr);

    // The status line, from the first case that applies. `checks`: this build checks the
    // maker's site at all.
    static QString status(const Updater::Phase &phase, const std::optional<StatusCheck::Update> &update,
                          const std::optional<mtpkit::Date> &lastChecked, mtpkit::Date now, bool checks);

private:
    void refresh();

    QLabel *statusLine;
    QPushButton *action;
    QToolButton *checkNow;
    QProgressBar *checking;
};

} // namespace corvane
