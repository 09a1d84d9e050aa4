/*
 * Turns the callbacks and the `canAddHere` flag into the list of commands for a folder, and
 * folderMenu puts that same list into a menu. Commands that add to the folder are left out when
 * nothing can be added, while one whose callback is not set stays listed but disabled.
 */
#include "app/ui/files/FileActions.h"

#include <QMenu>

namespace corvane {

namespace {

MenuCommand command(const QString &title, const std::function<void()> &run, bool enabled = true) {
    return {title, enabled && run != nullptr, run};
}

} // namespace

MenuCommands FileActions::folderCommands(int clipboardFiles) const {
    MenuCommands commands;
    if (canAddHere) {
        commands.push_back(command(QStringLiteral("New Folder…"), newFolder));
        commands.push_back(command(QStringLiteral("Upload Files…"), upload));
        commands.push_back(pasteCommand(clipboardFiles));
        commands.push_back(std::nullopt);
    }
    commands.push_back(command(QStringLiteral("Back Up Photos…"), syncPhotos));
    commands.push_back(command(QStringLiteral("Back Up Apps…"), backUpApps));
    commands.push_back(command(QStringLiteral("Restore Apps…"), restoreApps));
    if (canAddHere) {
        // The wrapper is made only when `syncFolder` is set. A lambda around an empty function
        // would itself count as set and enable the command. The function is captured by copy, so
        // the command does not depend on this object.
        std::function<void()> here;
        if (syncFolder)
            here = [pair = syncFolder] { pair(nullptr); };
        commands.push_back(command(QStringLiteral("Set Up Auto-Copy…"), here));
    }
    commands.push_back(std::nullopt);
    commands.push_back(command(QStringLiteral("Refresh"), refresh));
    return commands;
}

std::optional<MenuCommand> FileActions::pasteCommand(int clipboardFiles) const {
    if (!canAddHere)
        return std::nullopt;
    // No files and one file both read "Paste Item", but with none the command is disabled.
    return command(clipboardFiles < 2 ? QStringLiteral("Paste Item") : QStringLiteral("Paste Items"), paste,
                   clipboardFiles > 0);
}

std::unique_ptr<QMenu> FileActions::folderMenu(int clipboardFiles, QWidget *parent) const {
    auto menu = std::make_unique<QMenu>(parent);
    addCommands(*menu, folderCommands(clipboardFiles));
    return menu;
}

} // namespace corvane
