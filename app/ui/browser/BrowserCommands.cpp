/*
 * Builds one menu bar per window and keeps its titles, ticks and enabled states current. menuBar()
 * creates the actions and records those that change in a Bar; refresh() then rewrites them from
 * the app model and the settings. Callbacks look up the selected browser when they are triggered,
 * not when the bar is built, so every bar acts on whichever window is active. followActiveWindow()
 * renews the connections to that window's state and browser, and must run again whenever either is
 * replaced. View mode and grouping live only in Defaults, whose change signal leads back to
 * refresh().
 */
#include "app/ui/browser/BrowserCommands.h"

#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

#include "app/appmodel/AppModel.h"
#include "app/appmodel/WindowState.h"
#include "app/browser/BrowserModel.h"
#include "app/phones/ConnectedDevice.h"
#include "app/phones/ShownName.h"
#include "app/platform/AppInfo.h"
#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/platform/WebAddress.h"
#include "app/services/Diagnostics.h"
#include "app/ui/kit/PanelText.h"
#include "app/ui/settings/SettingsView.h"
#include "app/ui/shell/AboutPanel.h"
#include "app/ui/shell/AppDelegate.h"
#include "app/ui/shell/UpdateMenuItem.h"

#include <algorithm>

namespace corvane {

namespace {

// Objects of this format do not count as files when refresh() decides whether Preview is enabled.
constexpr std::uint16_t folderFormat = 0x3001;

// The menu owns the action, and the action is also the context of its connection, so the callback
// goes away together with it. An empty `keys` leaves the entry without a shortcut.
QAction *entry(QMenu *menu, const QString &title, const QKeySequence &keys, std::function<void()> run) {
    QAction *action = menu->addAction(title);
    action->setShortcut(keys);
    QObject::connect(action, &QAction::triggered, action, std::move(run));
    return action;
}

// `keys`, then those of the platform's keys for `standard` not already among them, so that
// no key is bound twice.
QList<QKeySequence> withPlatformKeys(QList<QKeySequence> keys, QKeySequence::StandardKey standard) {
    // The caller's keys stay in front, and the first one is what a menu displays. If the platform
    // also lists Alt+Left for Back, for example, it is already in `keys` and is passed over.
    for (const QKeySequence &platform : QKeySequence::keyBindings(standard))
        if (!keys.contains(platform))
            keys.append(platform);
    return keys;
}

} // namespace

// The actions belong to the menus of `bar`, so these plain pointers are valid only while `bar` is
// not null.
struct BrowserCommands::Bar {
    QPointer<QMenuBar> bar;
    const QObject *identity = nullptr; // compared when the bar is being destroyed
    QAction *moveToNewWindow = nullptr;
    QAction *moveToMainWindow = nullptr;
    QAction *upload = nullptr;
    QAction *quickLook = nullptr;
    QAction *eject = nullptr;
    std::vector<std::pair<BrowserViewMode, QAction *>> views;
    QAction *useGroups = nullptr;
    QAction *groupBy = nullptr;
    QAction *transfers = nullptr;
    QAction *help = nullptr;
    QAction *feedback = nullptr;
};

BrowserCommands::BrowserCommands(AppModel &model, ActiveActions activeActions, WindowEntries windows,
                                 QObject *parent)
    : QObject(parent), model(model), activeActions(std::move(activeActions)), windows(std::move(windows)) {
    // Each of these signals can mean another active window or another selected browser, so the
    // connections are renewed before the menus are redrawn.
    for (const auto signal :
         {&AppModel::activeRoleChanged, &AppModel::devicesChanged, &AppModel::phoneWindowsChanged})
        connect(&model, signal, this, [this] {
            followActiveWindow();
            refresh();
        });
    // The remembered grouping in lastGroupByKey appears in no menu, so a change to it needs no
    // refresh.
    connect(&Defaults::shared(), &Defaults::changed, this, [this](const QString &key) {
        if (key == viewModeKey || key == groupByKey)
            refresh();
    });
    // No bar exists yet, so there is nothing to refresh; menuBar() brings each new bar up to date
    // itself.
    followActiveWindow();
}

QMenuBar *BrowserCommands::menuBar(QWidget *window) {
    auto made = std::make_unique<Bar>();
    Bar &bar = *made;
    bar.bar = new QMenuBar(window);
    bar.identity = bar.bar;

    QMenu *application = bar.bar->addMenu(QStringLiteral("Corvane"));
    entry(application, QStringLiteral("About Corvane"), {}, [] { AboutPanel::showPanel(); });
    application->addAction((new UpdateMenuItem(application))->action());
    application->addSeparator();
    entry(application, QStringLiteral("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma),
          [] { SettingsView::showSettings(); });
    application->addSeparator();
    entry(application, QStringLiteral("Quit Corvane"), QKeySequence(Qt::CTRL | Qt::Key_Q),
          [] { AppDelegate::quit(); });

    QMenu *file = bar.bar->addMenu(QStringLiteral("File"));
    // The enabled state dates from the last refresh, so the conditions are tested again at the
    // moment of the click.
    bar.moveToNewWindow = entry(file, QStringLiteral("Move to New Window"), {}, [this] {
        if (BrowserModel *browser = selectedBrowser(); browser != nullptr && !isPhoneWindowActive())
            model.moveToNewWindow(browser->device());
    });
    bar.upload = entry(file, QStringLiteral("Upload Files…"), QKeySequence(Qt::CTRL | Qt::Key_U), [this] {
        if (selectedBrowser() == nullptr)
            return;
        // The record is fetched at the click, which gives the active window's actions at that
        // time, and its upload entry may be empty.
        if (const std::function<void()> upload = activeActions().upload)
            upload();
    });
    bar.quickLook = entry(file, QStringLiteral("Preview"), QKeySequence(Qt::CTRL | Qt::Key_Y), [this] {
        BrowserModel *browser = selectedBrowser();
        if (browser == nullptr)
            return;
        // The whole selection is handed over, folders included, although folders alone do not
        // enable the entry.
        if (const auto quickLook = activeActions().quickLook)
            quickLook(browser->selectedObjects());
    });
    file->addSeparator();
    bar.eject = entry(file, QStringLiteral("Eject"), QKeySequence(Qt::CTRL | Qt::Key_E), [this] {
        BrowserModel *browser = selectedBrowser();
        if (browser == nullptr)
            return;
        ConnectedDevice &phone = browser->device();
        // A phone that is still busy is not ejected here; the request is only stored in the model.
        // An idle phone is ejected at once.
        if (model.isBusy(phone))
            model.setEjectRequest(&phone); // the active window asks first
        else
            model.eject(phone);
    });

    QMenu *view = bar.bar->addMenu(QStringLiteral("View"));
    int digit = 0;
    // The group is exclusive, so ticking one mode unticks the others.
    auto *modes = new QActionGroup(view);
    for (const BrowserViewMode::Case mode : BrowserViewMode::allCases) {
        const BrowserViewMode shown(mode);
        // The digit advances with each mode: the first in allCases gets Ctrl+1, the second Ctrl+2,
        // so reordering allCases moves the shortcuts. The callback only writes the setting.
        QAction *action = entry(view, shown.menuTitle(), QKeySequence(Qt::CTRL | (Qt::Key_1 + digit++)),
                                [this, shown] { setShowsAs(shown, true); });
        action->setCheckable(true);
        modes->addAction(action);
        bar.views.emplace_back(shown, action);
    }
    view->addSeparator();
    // The handler flips the stored setting rather than reading the action's own tick, which
    // refresh() sets again from that setting.
    bar.useGroups = entry(view, QStringLiteral("Use Groups"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_0),
                          [this] { setUseGroups(!useGroups()); });
    bar.useGroups->setCheckable(true);
    QMenu *groupBy = view->addMenu(QStringLiteral("Group By"));
    bar.groupBy = groupBy->menuAction();
    connect(groupBy, &QMenu::aboutToShow, groupBy, [this, groupBy] { fillGroupBy(*groupBy); });
    // Filled once now as well, so that the submenu has entries before it is first opened.
    fillGroupBy(*groupBy);
    view->addSeparator();
    bar.transfers =
        entry(view, QStringLiteral("Show Transfers"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), [this] {
            // Tested again here because the active window may be one without a transfers panel.
            if (model.hasTransfersPanel(model.activeRole()))
                model.setShowTransfers(!model.showTransfers());
        });

    QMenu *go = bar.bar->addMenu(QStringLiteral("Go"));
    // Turns a BrowserModel step into a menu callback that finds the browser when it runs and does
    // nothing without one.
    const auto onBrowser = [this](void (BrowserModel::*step)()) {
        return [this, step] {
            if (BrowserModel *browser = selectedBrowser())
                (browser->*step)();
        };
    };
    // Alt+Left and Alt+Right as the file managers here have them, whatever the desktop's
    // own key scheme says.
    entry(go, QStringLiteral("Back"), QKeySequence(Qt::CTRL | Qt::Key_BracketLeft),
          onBrowser(&BrowserModel::goBack))
        ->setShortcuts(withPlatformKeys(
            {QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), QKeySequence(Qt::ALT | Qt::Key_Left)},
            QKeySequence::Back));
    // setShortcuts() replaces the key that entry() has just set, so the bracket key has to be
    // repeated in the list.
    entry(go, QStringLiteral("Forward"), QKeySequence(Qt::CTRL | Qt::Key_BracketRight),
          onBrowser(&BrowserModel::goForward))
        ->setShortcuts(withPlatformKeys(
            {QKeySequence(Qt::CTRL | Qt::Key_BracketRight), QKeySequence(Qt::ALT | Qt::Key_Right)},
            QKeySequence::Forward));
    entry(go, QStringLiteral("Enclosing Folder"), QKeySequence(Qt::ALT | Qt::Key_Up),
          onBrowser(&BrowserModel::goUp));
    go->addSeparator();
    entry(go, QStringLiteral("Refresh"), QKeySequence(Qt::CTRL | Qt::Key_R),
          onBrowser(&BrowserModel::reload));

    QMenu *windowMenu = bar.bar->addMenu(QStringLiteral("Window"));
    // Window titles and their order can change between two openings, so the list is rebuilt each
    // time the menu is about to show.
    connect(windowMenu, &QMenu::aboutToShow, windowMenu, [this, windowMenu] { fillWindowList(*windowMenu); });
    // This must stay the first action of the menu: fillWindowList() keeps index 0 and rebuilds
    // everything after it.
    bar.moveToMainWindow = entry(windowMenu, QStringLiteral("Move to Main Window"), {}, [this] {
        if (isPhoneWindowActive())
            model.moveToMainWindow(model.activeRole().key);
    });
    fillWindowList(*windowMenu);

    QMenu *help = bar.bar->addMenu(QStringLiteral("Help"));
    bar.help =
        entry(help, QStringLiteral("Corvane Help"), QKeySequence(Qt::Key_F1), [] { AppInfo::openHelp(); });
    help->addSeparator();
    entry(help, QStringLiteral("Export Diagnostics…"), {}, [this] { Diagnostics::exportPackage(model); });
    bar.feedback = entry(help, QStringLiteral("Send Feedback…"), {}, [] {
        if (const std::optional<QUrl> page = AppInfo::page(QStringLiteral("/feedback/")))
            WebAddress::browser(*page);
    });

    // Moving the unique_ptr does not move the Bar itself, so the reference `bar` remains valid
    // below.
    bars.push_back(std::move(made));
    // When destroyed is emitted the QPointer in the record is already null, so the record is found
    // by the address in `identity`, which is compared but not dereferenced.
    connect(bar.bar, &QObject::destroyed, this, [this](QObject *gone) {
        std::erase_if(bars, [gone](const std::unique_ptr<Bar> &known) { return known->identity == gone; });
    });
    refresh(bar);
    return bar.bar;
}

// Defined here because deleting the records needs the complete Bar type, which the header only
// declares.
BrowserCommands::~BrowserCommands() = default;

bool BrowserCommands::useGroups() const {
    return FileGrouping::groupBy().grouping() != FileGrouping::Case::none;
}

// There is no separate on/off flag: the state is the stored grouping itself. Turning groups off
// while "kind" is chosen writes "kind" to lastGroupByKey and then none to groupByKey; turning them
// on reads "kind" back.
void BrowserCommands::setUseGroups(bool on) {
    Defaults &defaults = Defaults::shared();
    if (on) {
        const QString last = defaults.string(lastGroupByKey).value_or(QString());
        // A missing or unrecognised remembered value falls back to kind.
        const FileGrouping restored = FileGrouping::fromRawValue(last).value_or(FileGrouping::Case::kind);
        // Turning groups off twice remembers none. Restoring that would leave groups off, so kind
        // takes its place.
        defaults.set(groupByKey, restored.grouping() == FileGrouping::Case::none
                                     ? FileGrouping(FileGrouping::Case::kind).rawValue()
                                     : restored.rawValue());
        return;
    }
    // The current grouping must be saved before the next line overwrites it.
    defaults.set(lastGroupByKey, FileGrouping::groupBy().rawValue());
    defaults.set(groupByKey, FileGrouping(FileGrouping::Case::none).rawValue());
}

bool BrowserCommands::showsAs(BrowserViewMode mode) const { return BrowserViewMode::stored() == mode; }

void BrowserCommands::setShowsAs(BrowserViewMode mode, bool on) {
    if (on)
        Defaults::shared().set(viewModeKey, mode.rawValue());
}

QString BrowserCommands::ejectTitle() const {
    const BrowserModel *browser = selectedBrowser();
    if (browser == nullptr)
        return QStringLiteral("Eject");
    const ConnectedDevice &phone = browser->device();
    return QStringLiteral("Eject “%1”").arg(shownName(phone));
}

BrowserModel *BrowserCommands::selectedBrowser() const { return model.selectedBrowser(); }

bool BrowserCommands::isPhoneWindowActive() const {
    return model.activeRole().kind == WindowRole::Kind::phone;
}

// A record whose bar is gone holds dangling action pointers, so it is passed over.
void BrowserCommands::refresh() {
    for (const std::unique_ptr<Bar> &bar : bars)
        if (bar->bar != nullptr)
            refresh(*bar);
}

// Each bar shows the state of the active window, not of the window it sits in, because that is
// where its entries act.
void BrowserCommands::refresh(Bar &bar) {
    BrowserModel *browser = selectedBrowser();
    const bool phoneWindow = isPhoneWindowActive();
    bar.moveToNewWindow->setEnabled(!phoneWindow && browser != nullptr &&
                                    model.canMoveToNewWindow(browser->device()));
    bar.moveToMainWindow->setEnabled(phoneWindow);
    bar.upload->setEnabled(browser != nullptr);
    // One non-folder in the selection is enough: two folders leave Preview off, a folder and a
    // picture turn it on.
    bool anyFile = false;
    if (browser != nullptr) {
        const std::vector<mtpkit::MTPObject> selected = browser->selectedObjects();
        anyFile = std::ranges::any_of(
            selected, [](const mtpkit::MTPObject &object) { return object.format != folderFormat; });
    }
    bar.quickLook->setEnabled(anyFile);
    // The title contains a phone's name, and an ampersand in action text would otherwise be taken
    // as a mnemonic mark.
    bar.eject->setText(PanelText::literally(ejectTitle()));
    bar.eject->setEnabled(browser != nullptr);

    const BrowserViewMode mode = BrowserViewMode::stored();
    // setChecked() does not emit triggered, so drawing the ticks does not write the settings
    // again.
    for (const auto &[shown, action] : bar.views)
        action->setChecked(shown == mode);
    bar.useGroups->setChecked(useGroups());
    // In a mode without groups, Use Groups keeps its tick but is greyed out, while Group By
    // disappears. Group By also disappears while groups are off.
    bar.useGroups->setEnabled(mode.groups());
    bar.groupBy->setVisible(useGroups() && mode.groups());
    const bool hasPanel = model.hasTransfersPanel(model.activeRole());
    bar.transfers->setText(hasPanel && model.showTransfers() ? QStringLiteral("Hide Transfers")
                                                             : QStringLiteral("Show Transfers"));
    bar.transfers->setEnabled(hasPanel);
    bar.help->setEnabled(AppInfo::canOpenHelp());
    bar.feedback->setEnabled(AppInfo::page(QStringLiteral("/feedback/")).has_value());
}

void BrowserCommands::fillGroupBy(QMenu &menu) {
    menu.clear();
    auto *choices = new QActionGroup(&menu);
    const FileGrouping current = FileGrouping::groupBy();
    for (const FileGrouping::Case grouping : FileGrouping::allCases) {
        // Having no grouping is what turning Use Groups off means, so it is not offered here.
        // While it is the current value, no entry is ticked.
        if (grouping == FileGrouping::Case::none)
            continue;
        const FileGrouping choice(grouping);
        QAction *action = menu.addAction(choice.title());
        action->setCheckable(true);
        action->setChecked(choice == current);
        choices->addAction(action);
        connect(action, &QAction::triggered, action,
                [choice] { Defaults::shared().set(groupByKey, choice.rawValue()); });
    }
}

// Rebuilds the list behind the first action. With three windows the menu holds five actions: the
// move entry, a divider and three titles, of which indexes 1 to 4 are replaced.
void BrowserCommands::fillWindowList(QMenu &menu) {
    const QList<QAction *> actions = menu.actions();
    // Everything after "Move to Main Window" and its divider is the window list.
    for (qsizetype index = 1; index < actions.size(); ++index) {
        menu.removeAction(actions[index]);
        // removeAction() only detaches an action, so those owned by this menu are also deleted, or
        // they would pile up with each opening.
        if (actions[index]->parent() == &menu)
            delete actions[index];
    }
    menu.addSeparator();
    for (const ListedWindow &window : windows())
        connect(menu.addAction(PanelText::literally(window.title)), &QAction::triggered, &menu,
                window.bringForward);
}

// Drops the old connections before making new ones; otherwise windows that are no longer active
// would go on triggering refreshes, and each call would add duplicates.
void BrowserCommands::followActiveWindow() {
    for (const QMetaObject::Connection &connection : followed)
        disconnect(connection);
    followed.clear();
    const auto refreshAll = [this] { refresh(); };
    WindowState &window = model.state(model.activeRole());
    // A new selection means another browser to follow, so this handler renews the whole set, its
    // own connection included.
    followed.push_back(connect(&window, &WindowState::selectionChanged, this, [this] {
        followActiveWindow();
        refresh();
    }));
    followed.push_back(connect(&window, &WindowState::showTransfersChanged, this, refreshAll));
    if (BrowserModel *browser = selectedBrowser()) {
        followed.push_back(connect(browser, &BrowserModel::selectionChanged, this, refreshAll));
        // The nickname can be part of the Eject title.
        followed.push_back(connect(&browser->device(), &ConnectedDevice::nicknameChanged, this, refreshAll));
    }
}

} // namespace corvane
