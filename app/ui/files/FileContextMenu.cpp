/*
 * Builds the right-click menu for a set of objects, or the folder's own menu when the set is
 * empty. Each entry joins a title with an operation from the file actions and the objects it
 * applies to, and is disabled when that operation is empty.
 */
#include "app/ui/files/FileContextMenu.h"

#include "app/browser/BrowserModel.h"
#include "app/ui/files/ObjectTexts.h"

#include <QMenu>

#include <algorithm>

namespace corvane::FileContextMenu {

namespace {

// Action and argument are copied into the command, so it does not depend on the caller's objects
// when it runs later. An empty action gives an empty `run` as well.
template <class Action, class Argument>
MenuCommand bound(const QString &title, const Action &action, Argument argument) {
    std::function<void()> run;
    if (action)
        run = [action, argument] { action(argument); };
    return {title, action != nullptr, run};
}

QString quickLookTitle(const FileActions::Objects &objects) {
    if (objects.size() == 1)
        return QStringLiteral("Preview “%1”").arg(ObjectTexts::name(objects.front()));
    return QStringLiteral("Preview %1 Items").arg(objects.size());
}

} // namespace

MenuCommands itemCommands(const FileActions::Objects &objects, const FileActions &actions) {
    MenuCommands commands;
    const bool one = objects.size() == 1;
    if (one)
        commands.push_back(bound(QStringLiteral("Open"), actions.open, objects.front()));
    // One file among the objects is enough for the preview entry, which is handed the whole list.
    // Folders alone get none.
    if (std::ranges::any_of(objects, [](const mtpkit::MTPObject &object) { return !object.isFolder(); }))
        commands.push_back(bound(quickLookTitle(objects), actions.quickLook, objects));
    commands.push_back(std::nullopt);
    commands.push_back(bound(QStringLiteral("Download"), actions.download, objects));
    commands.push_back(bound(QStringLiteral("Download To…"), actions.downloadTo, objects));
    commands.push_back(std::nullopt);
    if (one) {
        const mtpkit::MTPObject &object = objects.front();
        commands.push_back(bound(QStringLiteral("Rename…"), actions.rename, object));
        if (object.isFolder()) {
            std::function<void()> run;
            // This operation takes a pointer, so bound() does not fit. The lambda holds a copy of
            // the object, and the address passed on is that of the copy.
            if (actions.syncFolder)
                run = [pair = actions.syncFolder, object] { pair(&object); };
            commands.push_back(MenuCommand{QStringLiteral("Set Up Auto-Copy…"), run != nullptr, run});
        }
        commands.push_back(std::nullopt);
    }
    commands.push_back(bound(QStringLiteral("Delete Immediately…"), actions.deleteObjects, objects));
    return commands;
}

std::unique_ptr<QMenu> make(const FileActions::Objects &objects, const FileActions &actions,
                            QWidget *parent) {
    // Taken first because itemCommands would offer Download and Delete even for an empty list.
    if (objects.empty())
        return actions.folderMenu(BrowserModel::clipboardFileCount(), parent);
    auto menu = std::make_unique<QMenu>(parent);
    addCommands(*menu, itemCommands(objects, actions));
    return menu;
}

} // namespace corvane::FileContextMenu
