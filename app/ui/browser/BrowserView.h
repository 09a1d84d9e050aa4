#pragma once

#include <QPointer>
#include <QWidget>

#include "app/appmodel/WindowRole.h"
#include "app/browser/FileGroup.h"
#include "app/ui/browser/BrowserContent.h"
#include "app/ui/files/FileActions.h"
#include "app/ui/tools/SyncFoldersMenu.h"

#include "MTPKit/codec/MTPObject.h"
#include "MTPKit/codec/MTPStorage.h"

#include <deque>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QComboBox;
class QStackedLayout;
class QToolBar;
class QAction;
class QDialog;
class QToolButton;

namespace corvane {

class AlertDialog;
class AppModel;
class BrowserModel;
class DragOutController;
class DropOverlay;
class EmptyStateView;
class FileColumnsView;
class FileGridView;
class FileTableView;
class StatusBar;

// The file browser of one phone storage: the shown folder in icons, a list or columns,
// state views for loading, failure, an empty folder and a search without results, the
// status bar, the toolbar with its search field, and the alerts that ask before anything
// on the phone changes. The browsing itself lives in the browser model; this view shows
// it, hands the views their actions and asks the model to act.
class BrowserView : public QWidget {
    Q_OBJECT

public:
    // With the app model, the toolbar also ejects the browser's phone and shows or hides the
    // transfers panel of the window of this role.
    explicit BrowserView(BrowserModel &browser, AppModel *model = nullptr,
                         WindowRole role = WindowRole::mainWindow(), QWidget *parent = nullptr);
    ~BrowserView() override;

    BrowserModel &browser() const { return *browser_; }
    // The toolbar for the window: back and forward, view and group menus, the file
    // operations. The view keeps it current.
    QToolBar *toolbar() const { return toolbar_; }
    // What the window places above the view: the toolbar, and after it the search field
    // with its scopes, which stay in sight when the toolbar's own items do not all fit.
    QWidget *toolbarRow() const { return toolbarRow_; }
    QLineEdit *searchBox() const { return searchField; }
    BrowserContent content() const { return shown; }
    // The record of actions the file views and menus run; made afresh for each use.
    FileActions actions();

    FileTableView *tableView() const { return table; }
    FileGridView *gridView() const { return grid; }
    FileColumnsView *columnsView() const { return columns; }
    StatusBar *statusBar() const { return status; }
    DropOverlay *dropOverlay() const { return overlay; }
    DragOutController *dragOut() const { return dragOut_; }
    // The alert on show, if any; others wait for it to close.
    AlertDialog *openAlert() const;

    // "Delete “name”?" for one object, "Delete n items?" otherwise.
    static QString deleteTitle(const std::vector<mtpkit::MTPObject> &targets);
    // What Edit Auto Folder Copy… opens for a phone's history key: the shell's Settings
    // window, set when the application starts; unset, the command does nothing.
    static void setFolderCopySettings(std::function<void(const QString &deviceKey)> open);

    // Asks before deleting `targets`; nothing for none.
    void requestDelete(std::vector<mtpkit::MTPObject> targets);
    void requestRename(const mtpkit::MTPObject &object);
    // Asks for the name of a folder to make in the shown folder.
    void requestNewFolder();

    // The phone tools, each a sheet over the window; nothing opens while the window shows
    // a sheet already.
    void syncPhotos();
    void backUpApps();
    void restoreAppsSheet();
    // The sheet that adds a folder pair for the object's own folder, or for the shown
    // folder without one.
    void addSyncFolder(const mtpkit::MTPObject *object);
    // What app backup and restore work on: the phone's first storage, else the browsed one.
    mtpkit::MTPStorage internalStorage() const;
    // The Auto Folder Copy button as the phone's folder pairs make it now; empty without
    // the app model.
    SyncFoldersMenu syncFoldersMenu();
    // Opens the Settings window on the Folder Copy tab, showing this phone.
    void editSyncFolders();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildToolbar(AppModel *model);
    void buildSearch();
    void addTransfersToggle(AppModel &model, QAction *before);
    // The Back Up Photos and Auto Folder Copy buttons.
    void buildToolItems(AppModel *model);
    void addToolActions(FileActions &actions);
    void presentTool(QDialog *sheet);
    void buildStateViews();
    // Shows the browser's state: coalesced, so that one change of the model that raises
    // several signals arranges the objects once.
    void scheduleRefresh();
    void refresh();
    void settingChanged(const QString &key);
    void showToolbarState();
    // The scopes matter only to a search: offered while there is one, they leave their room
    // in the toolbar's row to its actions otherwise.
    void showSearchScopes();
    void showErrorAlert();
    // Shows `dialog` now, or after the alert already on show has closed.
    void present(AlertDialog *dialog);
    void presentNext();
    void setDropTargeted(bool targeted);
    // What the drag-out controller needs of the shown layout.
    void showToDragOut(BrowserContent content, const std::vector<mtpkit::MTPObject> &displayed,
                       const std::optional<std::vector<FileGroup>> &groups);

    QPointer<BrowserModel> browser_;
    const WindowRole role;
    QToolBar *toolbar_;
    QWidget *toolbarRow_;
    QStackedLayout *pages;
    QWidget *contentArea;
    FileTableView *table;
    FileGridView *grid;
    FileColumnsView *columns;
    EmptyStateView *loadingView;
    EmptyStateView *failedView;
    QLabel *failedMessage;
    EmptyStateView *emptyView;
    EmptyStateView *searchingView;
    EmptyStateView *noResultsView;
    StatusBar *status;
    DropOverlay *overlay;
    DragOutController *dragOut_;
    BrowserContent shown = BrowserContent::loading;
    bool refreshQueued = false;
    QPointer<AlertDialog> alert;
    std::deque<QPointer<AlertDialog>> waiting;

    QAction *ejectAction = nullptr;
    QAction *backAction = nullptr;
    QAction *forwardAction = nullptr;
    QAction *deleteAction = nullptr;
    QAction *downloadAction = nullptr;
    QToolButton *viewButton = nullptr;
    QToolButton *groupButton = nullptr;
    QLineEdit *searchField = nullptr;
    QComboBox *scopeChoice = nullptr;
    QPointer<AppModel> appModel;
    QToolButton *syncFoldersButton = nullptr;
};

} // namespace corvane
