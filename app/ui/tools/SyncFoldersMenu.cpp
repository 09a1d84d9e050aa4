/*
 * Builds the button's help, click action and menu from a list of folder pairs. The actions hold
 * copies of the pairs and callbacks, so they outlive the arguments but do not follow later changes
 * to the pairs.
 */
#include "app/ui/tools/SyncFoldersMenu.h"

#include "app/platform/Paths.h"
#include "app/platform/ShownText.h"

namespace corvane {

SyncFoldersMenu SyncFoldersMenu::make(const std::vector<SyncFolder> &folders,
                                      const std::function<bool(const SyncFolder &)> &isPlanning,
                                      const CopyNow &copyNow, const std::function<void()> &edit,
                                      const QString &home) {
    SyncFoldersMenu menu;
    if (folders.empty()) {
        menu.help = QStringLiteral("Set up folders to keep copied between the phone and this computer");
        menu.primary = edit;
        menu.commands.push_back(MenuCommand{QStringLiteral("Set Up Auto Folder Copy…"), true, edit});
        return menu;
    }
    menu.help = QStringLiteral("Copy this phone's folders now");
    menu.primary = [copyNow, folders] { copyNow(folders); };
    // Shares the button's own action. It stays enabled and passes all pairs, even those being
    // planned.
    menu.commands.push_back(MenuCommand{QStringLiteral("Copy All Now"), true, menu.primary});
    menu.commands.push_back(std::nullopt);
    // Empty entries set the pairs apart from the general commands: two pairs give six entries, two
    // of them empty.
    for (const SyncFolder &folder : folders)
        menu.commands.push_back(MenuCommand{entryTitle(folder, home), !isPlanning(folder),
                                            [copyNow, folder] { copyNow({folder}); }});
    menu.commands.push_back(std::nullopt);
    menu.commands.push_back(MenuCommand{QStringLiteral("Edit Auto Folder Copy…"), true, edit});
    return menu;
}

// Any direction other than toMac is titled as a copy to the phone.
QString SyncFoldersMenu::entryTitle(const SyncFolder &folder, const QString &home) {
    if (folder.direction == SyncFolder::Direction::toMac)
        return QStringLiteral("↓ ") + ShownText::of(folder.phonePath);
    return QStringLiteral("↑ ") + Paths::homeRelative(folder.macPath, home);
}

} // namespace corvane
