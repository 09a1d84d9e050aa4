#pragma once

#include <QWidget>

#include "app/appbackup/BackupApp.h"

#include <vector>

namespace corvane {

// What to do on the phone once the restored copies have finished: each app's steps after
// restoring, as numbered cards under one heading, scrolling past 300 pixels.
class AfterRestoreSteps : public QWidget {
    Q_OBJECT

public:
    explicit AfterRestoreSteps(const std::vector<BackupApp> &apps, QWidget *parent = nullptr);
};

} // namespace corvane
