/*
 * Shows one browser's folder as a table, a grid or columns, or else a page for loading, failure,
 * emptiness or search, and provides the toolbar, dialogs and file drops around it. Signals from
 * the model queue a single refresh(), which reads the model afresh, picks the page with
 * chooseContent() and fills only the view on show; the toolbar is updated at once by
 * showToolbarState(). User commands go through actions() to the model, some by way of a dialog,
 * and present() shows dialogs one at a time. The constructor must build pages and toolbar before
 * the first refresh.
 */
#include "app/ui/browser/BrowserView.h"
#include "app/ui/kit/BusyIndicator.h"

#include "app/appmodel/AppModel.h"
#include "app/browser/BrowserModel.h"
#include "app/browser/FileGrouping.h"
#include "app/browser/FilePanels.h"
#include "app/browser/QuickLook.h"
#include "app/phones/ShownName.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/ui/browser/EjectOrAsk.h"
#include "app/ui/browser/EmptyStateView.h"
#include "app/ui/browser/StatusBar.h"
#include "app/ui/browser/ToolbarOverflow.h"
#include "app/ui/files/DragOutController.h"
#include "app/ui/files/DropOverlay.h"
#include "app/ui/files/FileColumnsView.h"
#include "app/ui/files/FileGridView.h"
#include "app/ui/files/FileTableView.h"
#include "app/ui/files/NamePrompt.h"
#include "app/ui/files/ObjectTexts.h"
#include "app/ui/kit/AlertDialog.h"
#include "app/ui/kit/PanelText.h"
#include "app/ui/kit/Symbol.h"
#include "app/ui/transfers/TransfersButtonLabel.h"

#include <QActionGroup>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

const QString showHiddenKey = QStringLiteral("showHiddenFiles");
// These three strings equal the keys in BrowserCommands, so a choice made in the toolbar and one
// made in the menu bar change the same settings.
const QString viewModeKey = QStringLiteral("viewMode");
const QString groupByKey = QStringLiteral("groupBy");
const QString lastGroupByKey = QStringLiteral("lastGroupBy");

// A setting that was never stored counts as off.
bool showsHidden() { return Defaults::shared().boolean(showHiddenKey).value_or(false); }

// The search field asks only for its narrowest width, so that the toolbar's items keep
// their room first; it grows into what is left.
class SearchField : public QLineEdit {
public:
    // With the minimum of 120 set in buildSearch(), the field asks for 120 and keeps the usual
    // height of a line edit.
    QSize sizeHint() const override { return {minimumWidth(), QLineEdit::sizeHint().height()}; }
};

// The view is returned without a parent; it gets one when the constructor adds it to `pages`.
EmptyStateView *progressView(const QString &title) {
    auto *view = new EmptyStateView(QString(), title);
    view->addActions(new BusyIndicator(BusyIndicator::Size::regular));
    return view;
}

} // namespace

// `model` may be null, in which case the toolbar gets neither an Eject button nor a transfers
// toggle.
BrowserView::BrowserView(BrowserModel &browser, AppModel *model, WindowRole role, QWidget *parent)
    : QWidget(parent), browser_(&browser), role(std::move(role)), toolbar_(new QToolBar),
      toolbarRow_(new QWidget(this)), pages(new QStackedLayout), contentArea(new QWidget(this)) {
    setAcceptDrops(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    contentArea->setLayout(pages);
    // The stretch factor gives spare height to the content area, so the divider and status bar
    // stay at the bottom.
    column->addWidget(contentArea, 1);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);
    status = new StatusBar(browser, this);
    column->addWidget(status);

    QPointer<BrowserView> self(this);
    // The file views receive a function rather than a finished record, because canAddHere changes
    // with the search. Once this view is gone the function yields an empty record.
    auto source = [self] { return self ? self->actions() : FileActions{}; };
    table = new FileTableView(browser, source);
    grid = new FileGridView(browser, source);
    columns = new FileColumnsView(browser, source);
    buildStateViews();
    // The order is of no importance, since refresh() selects a page by its pointer, but
    // buildStateViews() must have run first.
    for (QWidget *page : std::initializer_list<QWidget *>{table, grid, columns, loadingView, failedView,
                                                          emptyView, searchingView, noResultsView})
        pages->addWidget(page);

    // The overlay is a child of the content area but not a page of its layout, so its size has to
    // be set by hand.
    overlay = new DropOverlay(contentArea);
    overlay->hide();

    // The one starter of drags out of the file views: the views start none themselves.
    dragOut_ = new DragOutController(this);
    dragOut_->setHost(contentArea);
    dragOut_->setBrowser(&browser);
    // release() passes ownership of the menu to the caller.
    dragOut_->setEmptySpaceMenu([self]() -> QMenu * {
        if (!self)
            return nullptr;
        return self->actions().folderMenu(BrowserModel::clipboardFileCount(), self).release();
    });
    grid->setDragOut(dragOut_);
    columns->setDragOut(dragOut_);

    // The connections below and showToolbarState() rely on the actions and buttons created here.
    buildToolbar(model);

    // One change in the model can emit several of these signals, so they only queue a refresh
    // instead of rebuilding the views each time.
    for (auto signal :
         {&BrowserModel::itemsChanged, &BrowserModel::isLoadingChanged, &BrowserModel::errorMessageChanged,
          &BrowserModel::sortOrderChanged, &BrowserModel::searchTextChanged,
          &BrowserModel::searchResultsChanged, &BrowserModel::isSearchingChanged, &BrowserModel::pathChanged})
        connect(&browser, signal, this, &BrowserView::scheduleRefresh);
    // pathChanged is in both lists because a new folder affects the content as well as the
    // toolbar.
    for (auto signal : {&BrowserModel::selectionChanged, &BrowserModel::backStackChanged,
                        &BrowserModel::forwardStackChanged, &BrowserModel::pathChanged})
        connect(&browser, signal, this, &BrowserView::showToolbarState);
    // An open preview follows the selection.
    connect(&browser, &BrowserModel::selectionChanged, this, [this] {
        if (browser_)
            QuickLook::shared().selectionChanged(*browser_);
    });
    // The alert needs both a message and a non-empty listing. Either may arrive last, so both
    // signals lead to the same check.
    connect(&browser, &BrowserModel::errorMessageChanged, this, &BrowserView::showErrorAlert);
    connect(&browser, &BrowserModel::itemsChanged, this, &BrowserView::showErrorAlert);
    connect(&Defaults::shared(), &Defaults::changed, this, &BrowserView::settingChanged);

    auto *remove = new QShortcut(QKeySequence::Delete, this);
    // The key works only while the focus is in this view or one of its children.
    remove->setContext(Qt::WidgetWithChildrenShortcut);
    connect(remove, &QShortcut::activated, this, [this] {
        if (browser_)
            requestDelete(browser_->selectedObjects());
    });

    // Ctrl+V anywhere in the window does what the folder menu's Paste does, where that can
    // be chosen; a text field with the focus keeps Ctrl+V for itself.
    auto *paste = new QShortcut(QKeySequence::Paste, this);
    paste->setContext(Qt::WindowShortcut);
    connect(paste, &QShortcut::activated, this, [this] {
        // The clipboard is counted at the key press, and a paste command that is missing or
        // disabled leaves the key without effect.
        const std::optional<MenuCommand> command = actions().pasteCommand(BrowserModel::clipboardFileCount());
        if (command && command->enabled)
            command->run();
    });

    // Run directly rather than queued, so that the right page is in place before the view is first
    // shown.
    refresh();
    showToolbarState();
}

BrowserView::~BrowserView() = default;

void BrowserView::buildStateViews() {
    loadingView = progressView(QStringLiteral("Loading…"));
    failedView = new EmptyStateView(QStringLiteral("exclamationmark.triangle"),
                                    QStringLiteral("Couldn't read this folder"));
    // The failure's message replaces this once there is one.
    failedMessage = failedView->setDescription(QStringLiteral(" "));
    auto *tryAgain = new QPushButton(QStringLiteral("Try Again"));
    connect(tryAgain, &QPushButton::clicked, this, [this] {
        if (browser_)
            browser_->reload();
    });
    failedView->addActions(tryAgain);
    emptyView = new EmptyStateView(QStringLiteral("folder"), QStringLiteral("Empty folder"));
    emptyView->setDescription(QStringLiteral("Drop files here to copy them to the phone."));
    emptyView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The empty page is not a file view, so it opens the folder menu itself.
    connect(emptyView, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu *menu = actions().folderMenu(BrowserModel::clipboardFileCount(), this).release();
        // popup() returns at once, so the released menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(emptyView->mapToGlobal(at));
    });
    searchingView = progressView(QStringLiteral("Searching…"));
    // The title stays empty until refresh() fills in the text that was searched for.
    noResultsView = new EmptyStateView(QStringLiteral("magnifyingglass.circle"), QString());
}

AlertDialog *BrowserView::openAlert() const { return alert; }

// Builds a new record on each call. The callbacks hold guarded pointers, because a menu or view
// may keep the record longer than this view or its browser exists. Without a browser every entry
// stays empty, which dragEnterEvent() relies on.
FileActions BrowserView::actions() {
    FileActions made;
    if (!browser_)
        return made;
    QPointer<BrowserView> self(this);
    QPointer<BrowserModel> browser = browser_;
    made.open = [browser](const mtpkit::MTPObject &object) {
        if (browser)
            browser->open(object);
    };
    made.quickLook = [browser](const FileActions::Objects &objects) {
        if (browser)
            QuickLook::shared().toggle(*browser, objects);
    };
    // Renaming, deleting and creating a folder go through this view because they open a dialog
    // first; opening, refreshing and pasting go straight to the model.
    made.rename = [self](const mtpkit::MTPObject &object) {
        if (self)
            self->requestRename(object);
    };
    made.deleteObjects = [self](const FileActions::Objects &objects) {
        if (self)
            self->requestDelete(objects);
    };
    made.newFolder = [self] {
        if (self)
            self->requestNewFolder();
    };
    made.refresh = [browser] {
        if (browser)
            browser->reload();
    };
    made.download = [browser](const FileActions::Objects &objects) {
        if (browser)
            FilePanels::download(objects, *browser, false);
    };
    // Differs from download only in the last argument passed to FilePanels.
    made.downloadTo = [browser](const FileActions::Objects &objects) {
        if (browser)
            FilePanels::download(objects, *browser, true);
    };
    made.upload = [browser] {
        if (browser)
            FilePanels::upload(*browser);
    };
    made.paste = [browser] {
        if (browser)
            browser->pasteFromClipboard();
    };
    // False as soon as there are search results, even an empty list of them, because the optional
    // is then set.
    made.canAddHere = !browser_->searchResults().has_value();
    addToolActions(made);
    return made;
}

// `targets` must not be empty. One object is named in the title, while three give "Delete 3
// items?".
QString BrowserView::deleteTitle(const std::vector<mtpkit::MTPObject> &targets) {
    if (targets.size() == 1)
        return QStringLiteral("Delete “%1”?").arg(ObjectTexts::name(targets.front()));
    return QStringLiteral("Delete %1 items?").arg(targets.size());
}

// The targets are taken by value, so the dialog deletes what was selected when it was requested,
// even if the selection changes while it is open.
void BrowserView::requestDelete(std::vector<mtpkit::MTPObject> targets) {
    if (targets.empty() || !browser_)
        return;
    auto *confirm =
        new AlertDialog(deleteTitle(targets),
                        QStringLiteral("This permanently deletes the selected items from the phone. "
                                       "It can't be undone."),
                        this);
    QPointer<BrowserModel> browser = browser_;
    // The deletion happens only in this button's callback, and only if the browser still exists by
    // then.
    confirm->addButton(QStringLiteral("Delete"), AlertDialog::Role::destructive,
                       [browser, targets = std::move(targets)] {
                           if (browser)
                               browser->deleteObjects(targets);
                       });
    confirm->addButton(QStringLiteral("Cancel"), AlertDialog::Role::cancel);
    present(confirm);
}

void BrowserView::requestRename(const mtpkit::MTPObject &object) {
    if (browser_)
        present(NamePrompt::rename(*browser_, object, this));
}

void BrowserView::requestNewFolder() {
    if (browser_)
        present(NamePrompt::newFolder(*browser_, this));
}

// Reports an error over a listing that is still on show. With no items, the failed page carries
// the message instead, so no alert is made.
void BrowserView::showErrorAlert() {
    if (!browser_ || !browser_->errorMessage() || browser_->items().empty())
        return;
    // One alert per message: the message stays until the alert is closed.
    for (const QPointer<AlertDialog> &queued : waiting)
        if (queued && queued->property("errorAlert").toBool())
            return;
    // An earlier error alert may be open already or still waiting in line, so both places are
    // searched.
    if (alert && alert->property("errorAlert").toBool())
        return;
    auto *report = new AlertDialog(QStringLiteral("Something went wrong"), *browser_->errorMessage(), this);
    // This is the mark that the two checks above look for.
    report->setProperty("errorAlert", true);
    QPointer<BrowserModel> browser = browser_;
    report->addButton(QStringLiteral("OK"), AlertDialog::Role::cancel);
    // Clearing the message when the alert closes is what allows a later error to be reported. The
    // clearing itself emits a change, but showErrorAlert() then finds no message and returns.
    connect(report, &AlertDialog::closed, this, [browser] {
        if (browser)
            browser->setErrorMessage(std::nullopt);
    });
    present(report);
}

// Opens the dialog, or puts it in line while another is current. An error that arrives during a
// delete confirmation therefore appears after that one closes.
void BrowserView::present(AlertDialog *dialog) {
    // The queued connection lets the closing dialog finish its own handling before the next one
    // opens.
    connect(dialog, &AlertDialog::closed, this, &BrowserView::presentNext, Qt::QueuedConnection);
    if (alert) {
        waiting.emplace_back(dialog);
        return;
    }
    alert = dialog;
    dialog->open();
}

void BrowserView::presentNext() {
    // A dialog that is still on screen keeps its place; the line moves on when that one closes.
    if (alert && alert->isVisible())
        return;
    alert = nullptr;
    // A dialog destroyed while it waited has left a null pointer, which is skipped. The loop ends
    // at the first one still alive.
    while (!waiting.empty()) {
        QPointer<AlertDialog> next = waiting.front();
        waiting.pop_front();
        if (next) {
            alert = next;
            next->open();
            return;
        }
    }
}

// Items appear in the order they are added here, from the back button to the spacer at the end.
void BrowserView::buildToolbar(AppModel *model) {
    toolbar_->setMovable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    backAction = toolbar_->addAction(Symbol::icon(QStringLiteral("chevron.left")), QStringLiteral("Back"),
                                     this, [this] {
                                         if (browser_)
                                             browser_->goBack();
                                     });
    forwardAction = toolbar_->addAction(Symbol::icon(QStringLiteral("chevron.right")),
                                        QStringLiteral("Forward"), this, [this] {
                                            if (browser_)
                                                browser_->goForward();
                                        });
    toolbar_->addSeparator();
    // Without an app model ejectAction is not created here, so code that uses it must stay inside
    // this branch.
    if (model != nullptr) {
        ejectAction = toolbar_->addAction(Symbol::icon(QStringLiteral("eject")), QStringLiteral("Eject"),
                                          this, [this, model = QPointer<AppModel>(model)] {
                                              if (model && browser_)
                                                  ejectOrAsk(*model, browser_->device());
                                          });
        // Run once now and again on each change of nickname, so that the tooltip keeps naming the
        // phone correctly.
        auto showName = [this] {
            if (browser_)
                ejectAction->setToolTip(QStringLiteral("Eject ") + shownName(browser_->device()) +
                                        QStringLiteral(" so it's safe to unplug"));
        };
        showName();
        connect(&browser_->device(), &ConnectedDevice::nicknameChanged, this, showName);
    }

    viewButton = new QToolButton;
    viewButton->setText(QStringLiteral("View"));
    viewButton->setToolTip(QStringLiteral("Show items as icons, in a list or in columns"));
    // A plain click opens the menu, as the button has no action of its own.
    viewButton->setPopupMode(QToolButton::InstantPopup);
    auto *viewMenu = new QMenu(viewButton);
    auto *modes = new QActionGroup(viewMenu);
    for (const BrowserViewMode::Case mode : BrowserViewMode::allCases) {
        const BrowserViewMode shownMode(mode);
        QAction *entry = viewMenu->addAction(Symbol::icon(shownMode.symbol()), shownMode.menuTitle());
        entry->setCheckable(true);
        // The raw value stored here is what showToolbarState() compares with the setting to place
        // the tick.
        entry->setData(shownMode.rawValue());
        modes->addAction(entry);
        // Only the setting is written; the tick, the icon and the content follow through
        // settingChanged().
        connect(entry, &QAction::triggered, this,
                [raw = shownMode.rawValue()] { Defaults::shared().set(viewModeKey, raw.toStdString()); });
    }
    viewButton->setMenu(viewMenu);
    toolbar_->addWidget(viewButton);

    groupButton = new QToolButton;
    groupButton->setText(QStringLiteral("Group"));
    groupButton->setIcon(Symbol::icon(QStringLiteral("square.grid.3x1.below.line.grid.1x2")));
    groupButton->setToolTip(QStringLiteral("Change the item grouping"));
    groupButton->setPopupMode(QToolButton::InstantPopup);
    auto *groupMenu = new QMenu(groupButton);
    auto *groupings = new QActionGroup(groupMenu);
    // Unlike Group By in the menu bar, this menu also offers having no grouping, set apart by a
    // divider.
    for (const FileGrouping::Case grouping : FileGrouping::allCases) {
        const FileGrouping shownGrouping(grouping);
        QAction *entry = groupMenu->addAction(shownGrouping.title());
        entry->setCheckable(true);
        entry->setData(shownGrouping.rawValue());
        groupings->addAction(entry);
        connect(entry, &QAction::triggered, this,
                [raw = shownGrouping.rawValue()] { Defaults::shared().set(groupByKey, raw.toStdString()); });
        if (grouping == FileGrouping::Case::none)
            groupMenu->addSeparator();
    }
    groupButton->setMenu(groupMenu);
    toolbar_->addWidget(groupButton);
    toolbar_->addSeparator();

    QAction *newFolder =
        toolbar_->addAction(Symbol::icon(QStringLiteral("folder.badge.plus")), QStringLiteral("New Folder"),
                            this, &BrowserView::requestNewFolder);
    newFolder->setToolTip(QStringLiteral("New folder"));
    QAction *upload = toolbar_->addAction(Symbol::icon(QStringLiteral("square.and.arrow.up")),
                                          QStringLiteral("Upload"), this, [this] {
                                              if (browser_)
                                                  FilePanels::upload(*browser_);
                                          });
    upload->setToolTip(QStringLiteral("Copy files from this computer to the phone"));
    downloadAction = toolbar_->addAction(
        Symbol::icon(QStringLiteral("square.and.arrow.down")), QStringLiteral("Download"), this, [this] {
            // The selection is read at the click, so the button acts on what is selected then.
            if (browser_)
                FilePanels::download(browser_->selectedObjects(), *browser_, false);
        });
    downloadAction->setToolTip(QStringLiteral("Copy the selected items to this computer"));
    deleteAction =
        toolbar_->addAction(Symbol::icon(QStringLiteral("trash")), QStringLiteral("Delete"), this, [this] {
            if (browser_)
                requestDelete(browser_->selectedObjects());
        });
    deleteAction->setToolTip(QStringLiteral("Delete the selected items from the phone"));
    buildToolItems(model);

    // The expanding spacer is the last item and takes up the toolbar's unused width.
    auto *spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // addWidget() returns the action that stands for the spacer, and the transfers toggle is
    // inserted in front of it.
    QAction *spacerAction = toolbar_->addWidget(spacer);
    if (model != nullptr)
        addTransfersToggle(*model, spacerAction);
    buildSearch();
    ToolbarOverflow::install(toolbar_);
}

// Puts the toolbar, the search field and the scope choice side by side in toolbarRow_. browser_
// must be set, since it is used as a signal source here.
void BrowserView::buildSearch() {
    searchField = new SearchField;
    searchField->setPlaceholderText(QStringLiteral("Search"));
    searchField->setClearButtonEnabled(true);
    // This is also the width the field asks for, through SearchField::sizeHint(); with room to
    // spare it grows up to 220.
    searchField->setMinimumWidth(120);
    searchField->setMaximumWidth(220);
    scopeChoice = new QComboBox;
    // The order matters: index 0 is read as the folder scope, both in the handler below and in
    // showToolbarState().
    scopeChoice->addItem(QStringLiteral("This Folder"));
    scopeChoice->addItem(QStringLiteral("Include Subfolders"));
    auto *row = new QHBoxLayout(toolbarRow_);
    row->setContentsMargins(0, 0, 6, 0);
    row->setSpacing(6);
    row->addWidget(toolbar_);
    row->addWidget(searchField);
    row->addWidget(scopeChoice);
    // textEdited is not emitted by setText(), so text copied from the model into the field is not
    // sent back to the model.
    connect(searchField, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (browser_)
            browser_->setSearchText(text);
    });
    connect(searchField, &QLineEdit::returnPressed, this, [this] {
        if (browser_)
            browser_->runSearch();
    });
    connect(browser_, &BrowserModel::searchTextChanged, this, &BrowserView::showSearchScopes);
    showSearchScopes();
    // activated reports only choices made by the user, so setCurrentIndex() in showToolbarState()
    // does not start a search.
    connect(scopeChoice, &QComboBox::activated, this, [this](int index) {
        if (!browser_)
            return;
        browser_->setSearchScope(index == 0 ? BrowserModel::SearchScope::folder
                                            : BrowserModel::SearchScope::subfolders);
        browser_->runSearch();
    });
    // A QShortcut covers its parent's whole window by default, so the focus need not be in the
    // toolbar row.
    auto *find = new QShortcut(QKeySequence::Find, toolbarRow_);
    connect(find, &QShortcut::activated, this, [this] {
        searchField->setFocus(Qt::ShortcutFocusReason);
        // With the old text selected, typing replaces it.
        searchField->selectAll();
    });
}

void BrowserView::addTransfersToggle(AppModel &model, QAction *before) {
    // The label gets a function that lists the window's phones afresh on each call. The role is
    // copied into it, and the list is empty once the model is gone.
    auto *toggle =
        new TransfersButtonLabel(model.transfers(), [model = QPointer<AppModel>(&model), window = role] {
            std::vector<ConnectedDevice *> phones;
            if (model)
                for (const AppModel::Device &phone : model->devices(window))
                    phones.push_back(phone.get());
            return phones;
        });
    toggle->setToolTip(QStringLiteral("Show transfers"));
    connect(toggle, &QToolButton::clicked, this, [model = QPointer<AppModel>(&model), window = role] {
        // Flips the panel of the window this view was made for, found by its role, whichever
        // window is active.
        if (model)
            model->state(window).setShowTransfers(!model->state(window).showTransfers());
    });
    toolbar_->insertWidget(before, toggle);
}

// Brings buttons, ticks and search controls in line with the model and the settings. It needs
// everything that buildToolbar() creates.
void BrowserView::showToolbarState() {
    if (!browser_)
        return;
    backAction->setEnabled(!browser_->backStack().empty());
    forwardAction->setEnabled(!browser_->forwardStack().empty());
    deleteAction->setEnabled(!browser_->selection().empty());
    downloadAction->setEnabled(!browser_->selection().empty());
    const BrowserViewMode mode = BrowserViewMode::stored();
    viewButton->setIcon(Symbol::icon(mode.symbol()));
    // setChecked() does not emit triggered, so no setting is written from here.
    for (QAction *entry : viewButton->menu()->actions())
        entry->setChecked(entry->data().toString() == mode.rawValue());
    const QString grouping = FileGrouping::groupBy().rawValue();
    for (QAction *entry : groupButton->menu()->actions())
        entry->setChecked(entry->data().toString() == grouping);
    // The columns mode shows no groups, so the choice is greyed out there.
    groupButton->setEnabled(mode.mode() != BrowserViewMode::Case::columns);
    // Writing the same text again would move the cursor to the end and disturb typing in the
    // middle of a word.
    if (searchField->text() != browser_->searchText())
        searchField->setText(browser_->searchText());
    scopeChoice->setCurrentIndex(browser_->searchScope() == BrowserModel::SearchScope::folder ? 0 : 1);
}

// The scope choice appears with the first character of the search text and goes when the text is
// empty.
void BrowserView::showSearchScopes() {
    if (browser_)
        scopeChoice->setVisible(!browser_->searchText().isEmpty());
}

void BrowserView::settingChanged(const QString &key) {
    if (key == groupByKey) {
        const FileGrouping chosen = FileGrouping::groupBy();
        // A real grouping is remembered so that Use Groups can bring it back; none is left out, as
        // it would overwrite the remembered one. A change signal for lastGroupByKey matches none
        // of the tests here, so the write does not loop.
        if (chosen.grouping() != FileGrouping::Case::none)
            Defaults::shared().set(lastGroupByKey, chosen.rawValue().toStdString());
    }
    if (key == showHiddenKey || key == viewModeKey || key == groupByKey) {
        showToolbarState();
        scheduleRefresh();
    }
}

// Gathers changes: if path, loading state and items change in one go, the first signal queues
// refresh() and the other two find the flag set.
void BrowserView::scheduleRefresh() {
    if (refreshQueued)
        return;
    refreshQueued = true;
    QMetaObject::invokeMethod(this, &BrowserView::refresh, Qt::QueuedConnection);
}

void BrowserView::refresh() {
    // Cleared before any work, so that a change during the refresh queues another run instead of
    // being lost.
    refreshQueued = false;
    if (!browser_)
        return;
    const bool showHidden = showsHidden();
    std::vector<mtpkit::MTPObject> displayed = browser_->displayedItems(showHidden);
    const std::optional<std::vector<mtpkit::MTPObject>> results = browser_->searchResults();
    // Can differ from the mode shown in the toolbar: with columns stored and search results
    // present, the page is a list while the toolbar still shows columns.
    const BrowserViewMode mode = effectiveMode(BrowserViewMode::stored(), results.has_value());
    BrowserContentState state;
    state.isLoading = browser_->isLoading();
    state.hasError = browser_->errorMessage().has_value();
    state.hasItems = !browser_->items().empty();
    state.hasDisplayed = !displayed.empty();
    state.hasSearchResults = results.has_value();
    state.searchTextEmpty = browser_->searchText().isEmpty();
    state.isSearching = browser_->isSearching();
    shown = chooseContent(state, mode);
    // The status bar is given the items here, before a view takes them over below.
    status->setShown(displayed);

    // Stays unset in a mode without groups, which is different from a set but empty list of
    // groups.
    std::optional<std::vector<FileGroup>> groups;
    if (mode.groups())
        groups = FileGrouping::groupBy().groups(displayed, Clock::shared().now());
    // Must come before the switch, since the list and grid cases move `displayed` and `groups`
    // away.
    showToDragOut(shown, displayed, groups);
    switch (shown) {
    case BrowserContent::list:
        table->setItems(std::move(displayed), std::move(groups));
        pages->setCurrentWidget(table);
        break;
    case BrowserContent::grid:
        grid->setItems(std::move(displayed), std::move(groups));
        pages->setCurrentWidget(grid);
        break;
    case BrowserContent::columns:
        columns->setItems(std::move(displayed), showHidden);
        pages->setCurrentWidget(columns);
        break;
    case BrowserContent::loading:
        pages->setCurrentWidget(loadingView);
        break;
    case BrowserContent::failed:
        // The message is read at each refresh, so a second failure replaces the text of the first.
        failedMessage->setText(browser_->errorMessage().value_or(QString()));
        pages->setCurrentWidget(failedView);
        break;
    case BrowserContent::emptyFolder:
        pages->setCurrentWidget(emptyView);
        break;
    case BrowserContent::searching:
        pages->setCurrentWidget(searchingView);
        break;
    case BrowserContent::noResults:
        noResultsView->titleLabel()->setText(
            QStringLiteral("No Results for “%1”").arg(browser_->searchText()));
        pages->setCurrentWidget(noResultsView);
        break;
    }
    // The views that are not shown hold nothing: a folder of many objects is kept once.
    if (shown != BrowserContent::list)
        table->setItems({}, std::nullopt);
    if (shown != BrowserContent::grid)
        grid->setItems({}, std::nullopt);
    if (shown != BrowserContent::columns)
        columns->setItems({}, showHidden);
    // The drop overlay names the folder on show, so its title is renewed along with the content.
    overlay->setFolderTitle(browser_->currentTitle());
}

void BrowserView::showToDragOut(BrowserContent content, const std::vector<mtpkit::MTPObject> &displayed,
                                const std::optional<std::vector<FileGroup>> &groups) {
    // In the list, a press finds its object by row: a group's title row holds none. The
    // icons and columns say which object the pointer is over.
    dragOut_->setGrid(content != BrowserContent::list);
    std::vector<std::optional<mtpkit::MTPObject>> rows;
    // The rows must follow the table's own order. Groups of two and one items give: empty, first,
    // second, empty, third, so a press on row 4, counted from 0, finds the third object.
    if (content == BrowserContent::list) {
        if (groups) {
            for (const FileGroup &group : *groups) {
                rows.emplace_back();
                rows.insert(rows.end(), group.items.begin(), group.items.end());
            }
        } else {
            rows.assign(displayed.begin(), displayed.end());
        }
    }
    // For any content other than the list this hands over no rows, which also clears those of an
    // earlier list.
    dragOut_->setItems(std::move(rows));
}

// The overlay is resized before it is shown and raised above the current page, which would
// otherwise cover it.
void BrowserView::setDropTargeted(bool targeted) {
    overlay->setGeometry(contentArea->rect());
    overlay->setVisible(targeted);
    if (targeted)
        overlay->raise();
}

void BrowserView::dragEnterEvent(QDragEnterEvent *event) {
    // A drag has a source object only if it began inside this application.
    const bool fromHere = event->source() != nullptr;
    // An empty upload entry means there is no browser, so nothing could take the files.
    if (DropOverlay::localFiles(*event->mimeData(), fromHere).empty() || !actions().upload) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDropTargeted(true);
}

// No second check is needed, because Qt sends move events only to a widget that accepted the drag
// on entry.
void BrowserView::dragMoveEvent(QDragMoveEvent *event) { event->acceptProposedAction(); }

void BrowserView::dragLeaveEvent(QDragLeaveEvent *) { setDropTargeted(false); }

void BrowserView::dropEvent(QDropEvent *event) {
    // Done first, so that the overlay goes away whether or not the drop is taken.
    setDropTargeted(false);
    const std::vector<std::filesystem::path> files =
        DropOverlay::localFiles(*event->mimeData(), event->source() != nullptr);
    // The browser may have gone since the drag entered, so it is checked again along with the
    // files.
    if (files.empty() || !browser_) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    browser_->upload(files);
}

void BrowserView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // No layout manages the overlay, so it has to follow the content area here.
    overlay->setGeometry(contentArea->rect());
}

// The constructor does not start loading; the folder is requested when the view is shown. Later
// showings ask again, and the model decides whether there is anything to load.
void BrowserView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (browser_)
        browser_->loadIfNeeded();
}

} // namespace corvane
