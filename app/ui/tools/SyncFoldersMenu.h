#pragma once

#include <QString>

#include "app/foldersync/SyncFolder.h"
#include "app/ui/kit/MenuCommand.h"

#include <functional>
#include <vector>

namespace corvane {

// The Auto Folder Copy button of a phone's browser: what it says, what clicking it does and
// what its menu holds, made afresh from the phone's folder pairs each time.
struct SyncFoldersMenu {
    using CopyNow = std::function<void(const std::vector<SyncFolder> &)>;

    QString help;
    std::function<void()> primary;
    MenuCommands commands;

    // With pairs the button copies them all; without, it opens their settings. A pair being
    // planned has its entry disabled. Mac folders inside `home` are written from "~".
    static SyncFoldersMenu make(const std::vector<SyncFolder> &folders,
                                const std::function<bool(const SyncFolder &)> &isPlanning,
                                const CopyNow &copyNow, const std::function<void()> &edit,
                                const QString &home);
    // "↓ " and the phone folder for a pair copied to this computer, "↑ " and the computer folder
    // for one copied to the phone.
    static QString entryTitle(const SyncFolder &folder, const QString &home);
};

} // namespace corvane
