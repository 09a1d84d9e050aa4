#pragma once

#include <QString>
#include <QWidget>

#include "app/platform/StoredTask.h"

#include <stop_token>

class QVBoxLayout;

namespace corvane {

// A phone's backup dates in its sidebar section, one line per kind it is set up for. The
// lines follow new backups, and read again at the next local midnight and when a line
// turns stale, so that an application left running for weeks still warns.
class BackupStatusLines : public QWidget {
    Q_OBJECT

public:
    explicit BackupStatusLines(QString key, QWidget *parent = nullptr);
    ~BackupStatusLines() override;

private:
    void rebuild();
    void watchTheClock();
    QCoro::Task<> waitForChange(std::stop_token stop);

    const QString key;
    QVBoxLayout *column;
    StoredTask clockWatch;
};

} // namespace corvane
