// The browser's phone tools: the Back Up Photos and Auto Folder Copy buttons, the tool
// entries of the action record, and the sheets they open.
#include "app/ui/browser/BrowserView.h"

#include "app/appmodel/AppModel.h"
#include "app/browser/BrowserModel.h"
#include "app/platform/Convert.h"
#include "app/ui/kit/Sheets.h"
#include "app/ui/kit/Symbol.h"
#include "app/ui/tools/AddSyncFolderSheet.h"
#include "app/ui/tools/AppBackupSheet.h"
#include "app/ui/tools/PhotoSyncSheet.h"
#include "app/ui/tools/RestoreAppsSheet.h"

#include <QDir>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

namespace corvane {

// Adds its buttons to toolbar_, which must exist by then. The photos button needs no app model;
// the folder copy button is made only with one, so syncFoldersButton stays null otherwise.
void BrowserView::buildToolItems(AppModel *model) {
    auto *photos = new QToolButton;
    photos->setText(QStringLiteral("Back Up Photos"));
    photos->setIcon(Symbol::icon(QStringLiteral("photo.on.rectangle.angled")));
    photos->setToolTip(QStringLiteral(
        "Copy new photos and videos from the phone to a folder on this computer; more in the menu"));
    // In this popup mode the button's main part emits clicked, while its arrow opens the menu.
    photos->setPopupMode(QToolButton::MenuButtonPopup);
    connect(photos, &QToolButton::clicked, this, &BrowserView::syncPhotos);
    auto *photosMenu = new QMenu(photos);
    photosMenu->addAction(QStringLiteral("Back Up Photos…"), this, &BrowserView::syncPhotos);
    photosMenu->addAction(QStringLiteral("Back Up Apps…"), this, &BrowserView::backUpApps);
    photosMenu->addAction(QStringLiteral("Restore Apps…"), this, &BrowserView::restoreAppsSheet);
    photos->setMenu(photosMenu);
    toolbar_->addWidget(photos);

    // Must be set before syncFoldersMenu() is called for the tooltip below: that method reads
    // appModel and returns an empty record while it is null.
    appModel = model;
    if (model == nullptr)
        return;
    syncFoldersButton = new QToolButton;
    syncFoldersButton->setText(QStringLiteral("Auto Folder Copy"));
    syncFoldersButton->setIcon(Symbol::icon(QStringLiteral("arrow.triangle.2.circlepath")));
    syncFoldersButton->setPopupMode(QToolButton::MenuButtonPopup);
    syncFoldersButton->setToolTip(syncFoldersMenu().help);
    connect(syncFoldersButton, &QToolButton::clicked, this, [this] {
        // The action is looked up at the click, not when the button is built, so it fits the
        // folder pairs of that moment. An empty function means there is nothing to run.
        if (const std::function<void()> primary = syncFoldersMenu().primary)
            primary();
    });
    auto *foldersMenu = new QMenu(syncFoldersButton);
    // Made afresh at each opening: pairs and their planning change while the window is open.
    connect(foldersMenu, &QMenu::aboutToShow, this, [this, foldersMenu] {
        // Without this, each opening would append another set of commands to the previous ones.
        foldersMenu->clear();
        const SyncFoldersMenu made = syncFoldersMenu();
        syncFoldersButton->setToolTip(made.help);
        addCommands(*foldersMenu, made.commands);
    });
    syncFoldersButton->setMenu(foldersMenu);
    toolbar_->addWidget(syncFoldersButton);
}

void BrowserView::addToolActions(FileActions &actions) {
    // The record can be kept after the view is gone, so each action holds a guarded pointer and
    // does nothing once the view is destroyed.
    QPointer<BrowserView> self(this);
    actions.syncPhotos = [self] {
        if (self)
            self->syncPhotos();
    };
    actions.backUpApps = [self] {
        if (self)
            self->backUpApps();
    };
    actions.restoreApps = [self] {
        if (self)
            self->restoreAppsSheet();
    };
    actions.syncFolder = [self](const mtpkit::MTPObject *object) {
        if (self)
            self->addSyncFolder(object);
    };
}

void BrowserView::syncPhotos() {
    if (browser_)
        presentTool(new PhotoSyncSheet(
            std::make_shared<PhotoSyncModel>(browser_->device(), browser_->storage()), this));
}

void BrowserView::backUpApps() {
    if (browser_)
        presentTool(new AppBackupSheet(
            std::make_shared<AppBackupModel>(browser_->device(), internalStorage()), this));
}

void BrowserView::restoreAppsSheet() {
    if (browser_)
        presentTool(new RestoreAppsSheet(
            std::make_shared<RestoreAppsModel>(browser_->device(), internalStorage()), this));
}

void BrowserView::addSyncFolder(const mtpkit::MTPObject *object) {
    if (!browser_)
        return;
    // The object's name is appended to what phoneFolder() returns for it: with "/DCIM" and an
    // object named "Camera", the sheet gets "/DCIM/Camera". With a null object the returned path
    // is used unchanged.
    QString path = browser_->phoneFolder(object);
    if (object != nullptr)
        path += u'/' + Convert::toQString(object->name);
    if (appModel)
        presentTool(new AddSyncFolderSheet(*appModel, browser_->device(), path, this));
}

mtpkit::MTPStorage BrowserView::internalStorage() const {
    // Dereferences browser_ without a test, so callers must check it first, as backUpApps() and
    // restoreAppsSheet() do.
    const std::vector<mtpkit::MTPStorage> &storages = browser_->device().storages();
    return storages.empty() ? browser_->storage() : storages.front();
}

// Takes over a sheet that is already built: it is either opened or, when the window has one
// attached, scheduled for deletion, so callers must not use it afterwards. open() returns at once,
// without waiting for the user.
void BrowserView::presentTool(QDialog *sheet) {
    if (Sheets::attached(window()) != nullptr) {
        sheet->deleteLater();
        return;
    }
    sheet->open();
}

SyncFoldersMenu BrowserView::syncFoldersMenu() {
    if (!appModel || !browser_)
        return {};
    QPointer<BrowserView> self(this);
    // The copy command may run long after this call, when the phone has been unplugged or the app
    // model destroyed. Guarded pointers let it check both first.
    QPointer<AppModel> model = appModel;
    QPointer<ConnectedDevice> phone(&browser_->device());
    FolderSync &store = appModel->folderSync();
    return SyncFoldersMenu::make(
        store.folders(phone->historyKey()),
        [&store](const SyncFolder &folder) { return store.isPlanning(folder); },
        [model, phone](const std::vector<SyncFolder> &folders) {
            if (model && phone)
                model->folderSync().copyNow(folders, *phone, *model);
        },
        [self] {
            if (self)
                self->editSyncFolders();
        },
        QDir::homePath());
}

namespace {

std::function<void(const QString &)> &folderCopySettings() {
    // A static inside the function is built at first use, so setting it does not depend on the
    // order in which globals are initialised. All browser views share this one function.
    static std::function<void(const QString &)> open;
    return open;
}

} // namespace

void BrowserView::setFolderCopySettings(std::function<void(const QString &deviceKey)> open) {
    folderCopySettings() = std::move(open);
}

void BrowserView::editSyncFolders() {
    // Calling an empty std::function throws, so the command first checks that one has been set.
    if (browser_ && folderCopySettings())
        folderCopySettings()(browser_->device().historyKey());
}

} // namespace corvane
