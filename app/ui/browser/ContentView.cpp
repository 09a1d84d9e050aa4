/*
 * Keeps one window's detail area, title and transfers panel in step with the app model. Signals
 * about the selection, the phones and the phone windows end in scheduleRefresh, which folds a
 * burst of them into one queued refresh; that settles the panel, the detail and the title in turn.
 * The selection and the wish to see the panel are read from the model's state for this window's
 * role, while eject requests and windows to open come from the model as a whole. The first show
 * runs the start steps in appeared, and hiding a phone's window undoes them.
 */
#include "app/ui/browser/ContentView.h"

#include "app/appmodel/AppModel.h"
#include "app/browser/BrowserModel.h"
#include "app/phones/ConnectedDevice.h"
#include "app/phones/Prefs.h"
#include "app/phones/ShownName.h"
#include "app/ui/browser/BrowserView.h"
#include "app/ui/browser/DisconnectedPhoneView.h"
#include "app/ui/browser/EmptyStateView.h"
#include "app/ui/browser/NoDeviceView.h"
#include "app/ui/browser/SidebarView.h"
#include "app/ui/kit/AlertDialog.h"
#include "app/ui/kit/KeyWindowReporter.h"
#include "app/ui/status/DeviceStatusView.h"
#include "app/ui/transfers/TransfersPanelModel.h"
#include "app/ui/transfers/TransfersView.h"

#include <QHideEvent>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

// The width the panel asks for when it opens, inside the 260 to 460 limits that showPanel sets.
constexpr int panelWidth = 320;

} // namespace

// The phone tests must come before allReady, because showDetail passes allReady as true for an
// empty list of phones. With no browser and no phones, a phone's window gets disconnectedPhone and
// the main window gets noDevice; without those two tests both would ask the person to select a
// storage.
ContentView::Detail ContentView::chooseDetail(const DetailState &state) {
    if (state.hasBrowser)
        return Detail::browser;
    if (state.isPhoneWindow && !state.hasPhones)
        return Detail::disconnectedPhone;
    if (!state.hasPhones)
        return Detail::noDevice;
    if (!state.allReady)
        return Detail::deviceStatus;
    return Detail::selectStorage;
}

// The role argument is moved into role_ first, so the sidebar and everything in the body must read
// role_. The same goes for openWindow, whose argument is empty-handed once the member has taken
// it.
ContentView::ContentView(AppModel &model, WindowRole role, OpenWindow openWindow, QWidget *parent)
    : QWidget(parent), model(model), role_(std::move(role)), openWindow(std::move(openWindow)),
      sidebar_(new SidebarView(model, role_)), split(new QSplitter(Qt::Horizontal)),
      detailColumn(new QVBoxLayout) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    split->setChildrenCollapsible(false);
    sidebar_->setMinimumWidth(200);
    sidebar_->setMaximumWidth(320);
    split->addWidget(sidebar_);
    auto *detailArea = new QWidget;
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    detailArea->setLayout(detailColumn);
    split->addWidget(detailArea);
    // Only the detail stretches, so a wider window gives its extra room to the files and not to
    // the sidebar.
    split->setStretchFactor(1, 1);
    // 240 and 860 add up to the 1100 of BrowserWindow's default width.
    split->setSizes({240, 860});
    outer->addWidget(split);

    connect(&model.state(role_), &WindowState::selectionChanged, this, &ContentView::scheduleRefresh);
    connect(&model.state(role_), &WindowState::showTransfersChanged, this, &ContentView::showPanel);
    connect(&model, &AppModel::devicesChanged, this, &ContentView::phonesChanged);
    connect(&model, &AppModel::phoneWindowsChanged, this, &ContentView::phoneWindowsChanged);
    connect(&model, &AppModel::windowsToOpenChanged, this, &ContentView::openRequestedWindows);
    // Through this, since the bare name here means the constructor's argument and not the member.
    connect(&model, &AppModel::mainWindowRequestsChanged, this, [this] { this->openWindow(std::nullopt); });
    connect(&model, &AppModel::ejectRequestChanged, this, &ContentView::askAboutEject);
    // A request made while another window was active is asked about here once this window becomes
    // the active one.
    connect(&model, &AppModel::activeRoleChanged, this, &ContentView::askAboutEject);
    // Has to exist before the first refresh, as showTitle uses it without a check.
    reporter =
        KeyWindowReporter::install(this, windowListTitle(), [this] { this->model.setActiveRole(role_); });
    // Set from the phones there are now, so that the first phonesChanged compares with the real
    // start and not with the default of true.
    hadNoPhone = model.devices(role_).empty();
    watchPhones();
    refresh();
}

ContentView::~ContentView() = default;

// Null again once the dialog is deleted, since the member is a QPointer. Reading it as a plain
// pointer needs the full type, which the header only declares.
AlertDialog *ContentView::ejectConfirmation() const { return confirmation; }

TransfersView *ContentView::transfersPanel() const { return panel; }

// A phone's window asks the model by key, which needs no connected phone. The main window takes
// the name of the selected storage's phone and falls back to the app's name when nothing is
// selected or the model finds no such phone.
QString ContentView::windowListTitle() const {
    if (role_.kind == WindowRole::Kind::phone)
        return model.phoneWindowName(role_.key);
    if (const std::optional<StorageRef> selected = model.state(role_).selection())
        if (ConnectedDevice *device = model.device(selected->deviceID))
            return shownName(*device);
    return QStringLiteral("Corvane");
}

// Deleting the old watcher drops every connection made with it as context, so calling this again
// never connects a phone twice. It watches all phones, not just this window's, and records their
// states in list order for phonesChanged to compare.
void ContentView::watchPhones() {
    delete phoneWatcher;
    phoneWatcher = new QObject(this);
    std::vector<int> states;
    for (const AppModel::Device &device : model.devices()) {
        connect(device.get(), &ConnectedDevice::stateChanged, phoneWatcher, [this] { phonesChanged(); });
        connect(device.get(), &ConnectedDevice::nicknameChanged, phoneWatcher, [this] { scheduleRefresh(); });
        states.push_back(static_cast<int>(device->state().kind));
    }
    lastStates = std::move(states);
}

// Runs when the list of phones changes and when a phone changes state. Two ready phones of which
// one is unplugged give a list of one state against two, which counts as a change of states.
void ContentView::phonesChanged() {
    std::vector<int> states;
    for (const AppModel::Device &device : model.devices())
        states.push_back(static_cast<int>(device->state().kind));
    // Compared before watchPhones, which overwrites lastStates.
    const bool statesChanged = states != lastStates;
    watchPhones();
    // A confirmation about a phone that has gone asks about nothing.
    if (ConnectedDevice *requested = model.ejectRequest();
        requested != nullptr && std::ranges::none_of(model.devices(), [&](const AppModel::Device &device) {
            return device.get() == requested;
        }))
        model.setEjectRequest(nullptr);
    const bool noPhone = model.devices(role_).empty();
    // Acts only on the step between no phone and some phone, so further signals while no phone is
    // there leave the panel setting alone.
    if (noPhone != hadNoPhone) {
        hadNoPhone = noPhone;
        // A phone unplugged in the middle of copies keeps the panel, which shows them waiting.
        if (noPhone && model.state(role_).showTransfers() && !model.awayWithCopies(role_))
            model.state(role_).setShowTransfers(false);
    }
    // A signal that leaves the states as they were does not touch the selection.
    if (statesChanged)
        model.selectFirstStorageIfNeeded();
    scheduleRefresh();
}

void ContentView::phoneWindowsChanged() {
    if (role_.kind == WindowRole::Kind::phone && !model.phoneWindows().contains(role_.key)) {
        // Moved back while it shows: the main window takes the phone over. A window the
        // person closes hands its phone back as it goes and opens nothing.
        if (window()->isVisible()) {
            // The main window opens before this one closes, so there is a window on screen
            // throughout.
            openWindow(std::nullopt);
            window()->close();
        }
        // No refresh, as this window no longer has a phone of its own to show.
        return;
    }
    scheduleRefresh();
}

// Three signals in a row queue one refresh. It runs from the event loop, after the code that
// signalled has returned, and is dropped if this view is destroyed first.
void ContentView::scheduleRefresh() {
    if (refreshQueued)
        return;
    refreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the refresh, so that a change signalled during it queues another one
            // and is not lost.
            refreshQueued = false;
            refresh();
        },
        Qt::QueuedConnection);
}

// The title comes last because it reads the browser that showDetail sets or clears.
void ContentView::refresh() {
    showPanel();
    showDetail();
    showTitle();
}

// Works out which detail is due, returns early if the present view still fits, and otherwise
// replaces the view as a whole.
void ContentView::showDetail() {
    const std::optional<StorageRef> selected = model.state(role_).selection();
    // Null also when a storage is selected but the model has no browser for it; the choice then
    // falls to the phones' states.
    BrowserModel *shownBrowser = selected ? model.browser(*selected) : nullptr;
    const std::vector<AppModel::Device> phones = model.devices(role_);
    // Points into the local list of phones, so it holds only within this call. When it is at the
    // end, either all phones are ready or there are none.
    const auto notReady = std::ranges::find_if(phones, [](const AppModel::Device &device) {
        return device->state().kind != ConnectedDevice::State::Kind::ready;
    });
    const Detail next = chooseDetail({.hasBrowser = shownBrowser != nullptr,
                                      .isPhoneWindow = role_.kind == WindowRole::Kind::phone,
                                      .hasPhones = !phones.empty(),
                                      .allReady = notReady == phones.end()});
    // The same storage keeps its browser view; another storage gets a fresh one.
    if (next == Detail::browser && shown == Detail::browser && browsing == selected && detailView != nullptr)
        return;
    // The status view is left out because the first phone that isn't ready may now be another one.
    // The check for a view matters at the start: shown begins as noDevice, and without the check a
    // window opened with no phone would stay blank.
    if (next != Detail::browser && next == shown && next != Detail::deviceStatus && detailView != nullptr)
        return;
    if (detailView) {
        // Hidden at once so that it doesn't stand beside its successor; deleted later because a
        // signal from inside it may have led here.
        detailView->hide();
        detailView->deleteLater();
    }
    // The old browser view goes with the column that holds it, so this plain pointer must not
    // outlive it.
    browser = nullptr;
    browsing.reset();
    shown = next;
    switch (next) {
    case Detail::browser: {
        browser = new BrowserView(*shownBrowser, &model, role_);
        browsing = selected;
        auto *column = new QWidget;
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // The toolbar row shares the column with its browser, so replacing the detail removes both
        // together.
        layout->addWidget(browser->toolbarRow());
        layout->addWidget(browser, 1);
        detailView = column;
        break;
    }
    case Detail::disconnectedPhone:
        detailView = new DisconnectedPhoneView(model.phoneWindowName(role_.key), role_.key,
                                               [this](const QString &key) { model.moveToMainWindow(key); });
        break;
    case Detail::noDevice:
        detailView = new NoDeviceView;
        break;
    case Detail::deviceStatus:
        // Never the end here: this case is reached only with phones present and one of them not
        // ready.
        detailView = new DeviceStatusView(notReady->get());
        break;
    case Detail::selectStorage: {
        auto *placeholder =
            new EmptyStateView(QStringLiteral("internaldrive"), QStringLiteral("Select a storage"));
        placeholder->setDescription(QStringLiteral("Choose internal storage or an SD card in the sidebar."));
        detailView = placeholder;
        break;
    }
    }
    detailColumn->addWidget(detailView);
    if (browser)
        connect(&browser->browser(), &BrowserModel::pathChanged, this, &ContentView::showTitle);
}

// The shown folder and the phone's name while browsing: a window here has one title line.
// Lists of windows name the window by its phone.
void ContentView::showTitle() {
    // Lists of windows keep the phone's name even while the title bar shows a folder.
    reporter->setMenuTitle(windowListTitle());
    if (browser)
        window()->setWindowTitle(browser->browser().currentTitle() + QStringLiteral(" — ") +
                                 shownName(browser->browser().device()));
    else
        window()->setWindowTitle(windowListTitle());
}

// Runs when the request changes and when another window becomes active. No request closes an open
// question; a request is asked about only by the active window, and only if its dialog isn't
// already open.
void ContentView::askAboutEject() {
    ConnectedDevice *requested = model.ejectRequest();
    if (requested == nullptr) {
        if (confirmation)
            confirmation->close();
        return;
    }
    if (!(model.activeRole() == role_) || confirmation)
        return;
    const QString message =
        Prefs::resumesTransfers()
            ? QStringLiteral("Transfers or Auto Folder Copy are running on this phone. They stop "
                             "now and continue when the phone is connected again.")
            : QStringLiteral("Transfers or Auto Folder Copy are running on this phone. They stop now.");
    auto *ask = new AlertDialog(QStringLiteral("Eject “") + shownName(*requested) + QStringLiteral("” now?"),
                                message, this);
    // The phone may be unplugged and deleted while the question is open; the button then does
    // nothing.
    QPointer<ConnectedDevice> phone(requested);
    ask->addButton(QStringLiteral("Eject"), AlertDialog::Role::normal, [this, phone] {
        if (phone)
            model.eject(*phone);
    });
    ask->addButton(QStringLiteral("Cancel"), AlertDialog::Role::cancel);
    // Without this the request would outlive the answer, and the next change of active window
    // would ask again.
    connect(ask, &AlertDialog::closed, this, [this] { model.setEjectRequest(nullptr); });
    // Stored before opening, so that a signal arriving meanwhile finds the dialog and doesn't make
    // a second.
    confirmation = ask;
    ask->open();
}

void ContentView::showPanel() {
    const bool shows = model.state(role_).showTransfers() && model.hasTransfersPanel(role_);
    if (!shows) {
        // Later: the panel's own close button may be what asked.
        if (TransfersView *closing = panel) {
            // Cleared here because the QPointer would stay set until the deletion, and a call
            // before then would reuse a panel that is about to go.
            panel = nullptr;
            closing->hide();
            closing->deleteLater();
        }
        return;
    }
    if (!panel) {
        TransferManager &transfers = model.transfers();
        panel = new TransfersView(transfers, model.history(),
                                  [this] { model.state(role_).setShowTransfers(false); });
        // The captured reference leads to the model's transfer manager itself, not to a local of
        // this function.
        panel->model().setRetry([&transfers](const TransferManager::Item &item) { transfers.retry(item); });
        panel->setMinimumWidth(260);
        panel->setMaximumWidth(460);
        // Becomes the third part of the splitter, index 2, after the sidebar and the detail.
        split->addWidget(panel);
        split->setStretchFactor(2, 0);
        // The panel takes its width from the detail, not from the sidebar.
        const QList<int> before = split->sizes();
        const int detail = before.size() > 1 ? before[1] : 0;
        // With 240 and 860 read back, this asks for 240, 540 and 320. A detail narrower than the
        // panel gives 0, never a negative size.
        split->setSizes({before.value(0), std::max(0, detail - panelWidth), panelWidth});
    }
    ConnectedDevice *device = panelDevice();
    // Done on each call, also for a panel already open, so that it follows the selection. An away
    // phone is set only when there is no connected one to show.
    panel->setDevice(device);
    panel->model().setAwayPhone(device == nullptr ? model.awayWithCopies(role_) : std::nullopt);
}

// The phone of the selected storage, else the window's first phone.
ConnectedDevice *ContentView::panelDevice() const {
    if (const std::optional<StorageRef> selected = model.state(role_).selection())
        if (ConnectedDevice *device = model.device(selected->deviceID))
            return device;
    const std::vector<AppModel::Device> phones = model.devices(role_);
    return phones.empty() ? nullptr : phones.front().get();
}

void ContentView::openRequestedWindows() {
    const std::vector<QString> keys = model.windowsToOpen();
    if (keys.empty())
        return;
    // Emptied before any window opens, since each new ContentView calls this too when it appears
    // and would open the same windows again. The loop runs over its own copy.
    model.setWindowsToOpen({});
    for (const QString &key : keys)
        openWindow(key);
}

void ContentView::appeared() {
    model.start();
    if (role_.kind == WindowRole::Kind::phone) {
        // Read before the model is told of the window, as that call may change the list. A phone's
        // window that wasn't listed brings up the main window as well.
        const bool wasListed = model.phoneWindows().contains(role_.key);
        model.phoneWindowAppeared(role_.key);
        if (!wasListed)
            openWindow(std::nullopt);
    }
    openRequestedWindows();
}

void ContentView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Made before it was put in its window, the view titles that window only once it shows.
    showTitle();
    // The main window's view does this once in its life; a phone's window does it again after each
    // hide that reset the flag.
    if (!hasAppeared) {
        hasAppeared = true;
        appeared();
    }
}

void ContentView::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // Closing a phone's window hands its phone back to the main window; minimising is no
    // closing.
    if (!event->spontaneous() && hasAppeared && role_.kind == WindowRole::Kind::phone) {
        // Reset first, so that a second hide hands nothing back and a later show runs appeared
        // again.
        hasAppeared = false;
        model.handBackToMainWindow(role_.key);
    }
}

} // namespace corvane
