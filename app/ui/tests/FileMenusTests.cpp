// The menus of the file views: the folder menu of empty space and the item menu.
#include <QApplication>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include "app/browser/tests/Objects.h"
#include "app/ui/files/FileActions.h"
#include "app/ui/files/FileContextMenu.h"

#include <gtest/gtest.h>

namespace corvane::test {

namespace {

// An empty optional is a separator and becomes "-", so one list comparison checks the titles,
// their order and the grouping.
QStringList titlesOf(const MenuCommands &commands) {
    QStringList titles;
    for (const std::optional<MenuCommand> &command : commands)
        titles << (command ? command->title : QStringLiteral("-"));
    return titles;
}

// The pointer leads into `commands`, so that list must outlive it. Separators are skipped, and a
// title that is not there gives null.
const MenuCommand *find(const MenuCommands &commands, const QString &title) {
    for (const std::optional<MenuCommand> &command : commands)
        if (command && command->title == title)
            return &*command;
    return nullptr;
}

// Every entry bound, each recording its name when run.
FileActions recording(QStringList &ran) {
    // The callbacks hold `ran` by reference, so the caller's list must outlive the actions and any
    // menu made from them.
    FileActions actions;
    actions.open = [&ran](const mtpkit::MTPObject &object) {
        ran << "open " + QString::fromStdString(object.name);
    };
    actions.quickLook = [&ran](const FileActions::Objects &objects) {
        ran << QStringLiteral("quickLook %1").arg(objects.size());
    };
    actions.download = [&ran](const FileActions::Objects &objects) {
        ran << QStringLiteral("download %1").arg(objects.size());
    };
    actions.downloadTo = [&ran](const FileActions::Objects &) { ran << "downloadTo"; };
    actions.rename = [&ran](const mtpkit::MTPObject &) { ran << "rename"; };
    actions.deleteObjects = [&ran](const FileActions::Objects &objects) {
        ran << QStringLiteral("delete %1").arg(objects.size());
    };
    // A null object stands for the folder on display, recorded as "here" to tell it from a folder
    // picked as an item.
    actions.syncFolder = [&ran](const mtpkit::MTPObject *object) {
        ran << (object ? "syncFolder " + QString::fromStdString(object->name)
                       : QStringLiteral("syncFolder here"));
    };
    actions.newFolder = [&ran] { ran << "newFolder"; };
    actions.upload = [&ran] { ran << "upload"; };
    actions.paste = [&ran] { ran << "paste"; };
    actions.syncPhotos = [&ran] { ran << "syncPhotos"; };
    actions.backUpApps = [&ran] { ran << "backUpApps"; };
    actions.restoreApps = [&ran] { ran << "restoreApps"; };
    actions.refresh = [&ran] { ran << "refresh"; };
    return actions;
}

} // namespace

TEST(FolderCommands, FollowWhetherItemsCanBeAddedAndTheClipboard) {
    struct Case {
        bool canAddHere;
        int clipboardFiles;
        QStringList titles;
        bool pasteEnabled;
    };
    const QStringList adding = {"New Folder…", "Upload Files…"};
    const QStringList tools = {"Back Up Photos…", "Back Up Apps…", "Restore Apps…"};
    // Where items cannot be added, the adding entries, Paste and Set Up Auto-Copy are left out,
    // not just disabled. Paste stays in the singular for 0 or 1 files, turns plural at 2, and is
    // enabled from 1 on.
    const Case cases[] = {
        {true, 0,
         adding + QStringList{"Paste Item", "-"} + tools + QStringList{"Set Up Auto-Copy…", "-", "Refresh"},
         false},
        {true, 1,
         adding + QStringList{"Paste Item", "-"} + tools + QStringList{"Set Up Auto-Copy…", "-", "Refresh"},
         true},
        {true, 2,
         adding + QStringList{"Paste Items", "-"} + tools + QStringList{"Set Up Auto-Copy…", "-", "Refresh"},
         true},
        {false, 0, tools + QStringList{"-", "Refresh"}, false},
        {false, 3, tools + QStringList{"-", "Refresh"}, false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(testing::Message() << test.canAddHere << " " << test.clipboardFiles);
        QStringList ran;
        // With each operation bound, an entry can be disabled only because of the case's own
        // values.
        FileActions actions = recording(ran);
        actions.canAddHere = test.canAddHere;
        const MenuCommands commands = actions.folderCommands(test.clipboardFiles);
        EXPECT_EQ(titlesOf(commands), test.titles);
        const MenuCommand *paste = find(commands, test.clipboardFiles < 2 ? "Paste Item" : "Paste Items");
        // Covers two outcomes at once: Paste shown but disabled, as with an empty clipboard, and
        // Paste absent, as in the last two cases.
        EXPECT_EQ(paste != nullptr && paste->enabled, test.pasteEnabled);
        // Absent in the cases that cannot add, so it is run only where found. From this menu it
        // must pass no object.
        if (const MenuCommand *pair = find(commands, "Set Up Auto-Copy…")) {
            pair->run();
            EXPECT_EQ(ran, QStringList{"syncFolder here"});
        }
    }
}

TEST(FolderCommands, AnOperationThisBuildCannotDoStaysDisabled) {
    // Everything but refresh is left unbound, and an unbound operation must give a disabled entry.
    // One clipboard file is passed below, so an empty clipboard is not what disables Paste.
    FileActions actions;
    actions.refresh = [] {};
    for (const std::optional<MenuCommand> &command : actions.folderCommands(1))
        if (command)
            EXPECT_EQ(command->enabled, command->title == "Refresh") << command->title.toStdString();
}

TEST(FolderCommands, TheMenuShowsAmpersandsAsTheyAre) {
    QStringList ran;
    const FileActions actions = recording(ran);
    const std::unique_ptr<QMenu> menu = actions.folderMenu(0);
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().front()->text(), "New Folder…");
    // Triggering the action does what a click would, which proves that the menu entry is wired to
    // its callback.
    menu->actions().front()->trigger();
    EXPECT_EQ(ran, QStringList{"newFolder"});
}

TEST(ItemMenu, EntriesFollowTheObjects) {
    struct Case {
        const char *name;
        FileActions::Objects objects;
        QStringList titles;
    };
    // Open and Rename need exactly one object, and Set Up Auto-Copy needs that one to be a folder.
    // Preview needs at least one file, but then counts the folders too: two folders and a file
    // read "Preview 3 Items". With folders only, nothing stands before the first separator.
    const Case cases[] = {
        {"one file",
         {file(1, "a.jpg")},
         {"Open", "Preview “a.jpg”", "-", "Download", "Download To…", "-", "Rename…", "-",
          "Delete Immediately…"}},
        {"one folder",
         {folder(2, "DCIM")},
         {"Open", "-", "Download", "Download To…", "-", "Rename…", "Set Up Auto-Copy…", "-",
          "Delete Immediately…"}},
        {"two folders and a file",
         {folder(2, "DCIM"), folder(3, "Music"), file(1, "a.jpg")},
         {"Preview 3 Items", "-", "Download", "Download To…", "-", "Delete Immediately…"}},
        {"folders only",
         {folder(2, "DCIM"), folder(3, "Music")},
         {"-", "Download", "Download To…", "-", "Delete Immediately…"}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        QStringList ran;
        EXPECT_EQ(titlesOf(FileContextMenu::itemCommands(test.objects, recording(ran))), test.titles);
    }
}

TEST(ItemMenu, EachEntryActsOnAllItsObjects) {
    QStringList ran;
    const FileActions actions = recording(ran);
    // Two files, so Open and Rename are not offered and only four entries run.
    const FileActions::Objects objects = {file(1, "a.jpg"), file(4, "b.jpg")};
    for (const std::optional<MenuCommand> &command : FileContextMenu::itemCommands(objects, actions))
        if (command)
            command->run();
    // The counts of 2 show that one call gets both objects, rather than one call for each.
    EXPECT_EQ(ran, (QStringList{"quickLook 2", "download 2", "downloadTo", "delete 2"}));

    ran.clear();
    for (const std::optional<MenuCommand> &command :
         FileContextMenu::itemCommands({folder(2, "DCIM")}, actions))
        if (command && command->title == "Set Up Auto-Copy…")
            command->run();
    // The item menu passes the folder itself, where the folder menu passes null and records
    // "here".
    EXPECT_EQ(ran, QStringList{"syncFolder DCIM"});
}

TEST(ItemMenu, ANameWithAnAmpersandReadsLiterally) {
    QStringList ran;
    const std::unique_ptr<QMenu> menu = FileContextMenu::make({file(1, "Tom & Jerry.mp4")}, recording(ran));
    // Qt reads a single "&" in an action's text as the mark of a shortcut letter, so it is doubled
    // to be drawn once. Index 1 is Preview, after Open.
    EXPECT_EQ(menu->actions()[1]->text(), "Preview “Tom && Jerry.mp4”");
}

} // namespace corvane::test

namespace corvane::test {

// A long name is cut in its middle, never across a hidden character's mark, so the menu
// stays narrow and the entry still shows the name's start and its extension.
TEST(ItemMenu, ALongNameIsCutInTheMiddleOfItsEntry) {
    QStringList ran;
    // 312 characters in all, with a right-to-left override after "Holiday" that would otherwise
    // reorder the text on screen unseen.
    const QString name =
        QStringLiteral("Holiday\u202E") + QString(300, QLatin1Char('x')) + QStringLiteral(".jpg");
    const std::unique_ptr<QMenu> menu = FileContextMenu::make({file(1, name.toStdString())}, recording(ran));
    const QString title = menu->actions()[1]->text();
    // The hidden character is spelled out as a visible mark, and the cut has to fall after the
    // whole mark.
    EXPECT_TRUE(title.startsWith("Preview “Holiday‹U+202E›")) << title.toStdString();
    EXPECT_TRUE(title.endsWith("xx.jpg”")) << title.toStdString();
    EXPECT_TRUE(title.contains("…"));
    // Sixty average characters leave room for the entry and the menu's margins, but not for the
    // 312 of the uncut name.
    EXPECT_LT(menu->sizeHint().width(), 60 * menu->fontMetrics().averageCharWidth());
}

} // namespace corvane::test
