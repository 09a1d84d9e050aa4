/*
 * Draws the left column afresh each time something it shows changes, instead of patching widgets
 * in place. Signals from the app model, the window state and the listed phones lead to
 * scheduleRebuild, which folds a burst of them into one queued rebuild. That discards the old
 * content widget, renews the phone connections and adds a section per phone. Clicks go the other
 * way, into the window state, the app model or the phone, and leave the redrawing to the signals.
 * Menus, prompts and sheets are parented to the column rather than to the content, so a rebuild
 * under them does not close them.
 */
#include "app/ui/browser/SidebarView.h"
#include "app/ui/kit/BusyIndicator.h"

#include "app/appmodel/AppModel.h"
#include "app/browser/BrowserModel.h"
#include "app/phones/ConnectedDevice.h"
#include "app/phones/ShownName.h"
#include "app/platform/Convert.h"
#include "app/platform/ShownText.h"
#include "app/ui/browser/EjectOrAsk.h"
#include "app/ui/browser/SidebarStatus.h"
#include "app/ui/browser/StorageRow.h"
#include "app/ui/kit/AlertDialog.h"
#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/kit/PanelText.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/Symbol.h"
#include "app/ui/shell/UpdateBanner.h"
#include "app/ui/status/BackupStatusLines.h"
#include "app/ui/status/BatteryBadge.h"
#include "app/ui/status/PhoneInfoView.h"
#include "app/ui/tools/FreeUpSpaceSheet.h"
#include "app/ui/tools/MoveToNewPhoneSheet.h"
#include "app/ui/tools/PhoneStorageSheet.h"
#include "app/ui/transfers/TransferSummaryButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The label has no parent yet, as with the other small builders here: the caller must put it in a
// layout, which hands it to that layout's widget.
QLabel *symbolLabel(const QString &symbol, Tint tint) {
    auto *icon = new QLabel;
    icon->setPixmap(Symbol::pixmap(symbol, 14, tint));
    return icon;
}

// A row of a symbol and a text, both in one tint.
QWidget *labelRow(const QString &symbol, const QString &text, Tint tint) {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Callers with no symbol to show, such as the line beside the spinner, get no icon and no gap
    // for one.
    if (!symbol.isEmpty())
        layout->addWidget(symbolLabel(symbol, tint));
    QLabel *label = PlainText::label(text);
    label->setWordWrap(true);
    // A primary tint leaves the label's palette alone. Other colours, such as the orange of a held
    // phone, are set on the palette directly.
    if (tint == Tint::secondary)
        PanelText::makeSecondary(label);
    else if (tint != Tint::primary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colorOf(tint));
        label->setPalette(palette);
    }
    layout->addWidget(label, 1);
    return row;
}

// The size is scaled from the label's own font, so it follows the application font: 10 points
// become 8.5.
QLabel *caption(const QString &text) {
    QLabel *label = PlainText::label(text);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setWordWrap(true);
    PanelText::makeSecondary(label);
    return label;
}

// A push button reads "&" in its text as a shortcut mark, so the title goes through
// PanelText::literally first.
QPushButton *smallButton(const QString &title) {
    auto *button = new QPushButton(PanelText::literally(title));
    QFont font = button->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    button->setFont(font);
    return button;
}

} // namespace

// The first rebuild comes last because it needs the rest in place: it refreshes summary and
// inserts the content into list.
SidebarView::SidebarView(AppModel &model, WindowRole role, DeviceStatusView::QuitOwner quitOwner,
                         QWidget *parent)
    : QWidget(parent), model(model), role(std::move(role)), quitOwner(std::move(quitOwner)),
      list(new QVBoxLayout) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget;
    list->setContentsMargins(8, 8, 8, 8);
    list->setSpacing(0);
    inner->setLayout(list);
    // The stretch stays the last item. rebuild inserts its content at index 0, so the sections
    // gather at the top and spare height falls below them.
    list->addStretch(1);
    scroll->setWidget(inner);
    outer->addWidget(scroll, 1);
    auto *bottom = new QVBoxLayout;
    bottom->setContentsMargins(10, 10, 10, 10);
    bottom->setSpacing(8);
    // In this body plain model and role mean the parameters, and role has already been moved from.
    // The lambdas and the connection to the window state therefore go through this->. The phones
    // are collected anew on each call, so the button is not handed a list that could go stale.
    summary = new TransferSummaryButton(
        model.transfers(),
        [this] {
            std::vector<ConnectedDevice *> phones;
            for (const AppModel::Device &phone : this->model.devices(this->role))
                phones.push_back(phone.get());
            return phones;
        },
        [this] { this->model.state(this->role).setShowTransfers(true); });
    bottom->addWidget(summary);
    bottom->addWidget(new UpdateBanner);
    outer->addLayout(bottom);

    // These signals concern which phones the window lists. Changes within one phone are connected
    // in watch, because that set of phones varies.
    for (auto signal : {&AppModel::devicesChanged, &AppModel::phoneWindowsChanged, &AppModel::ejectedChanged})
        connect(&model, signal, this, &SidebarView::scheduleRebuild);
    connect(&model.state(this->role), &WindowState::selectionChanged, this, &SidebarView::scheduleRebuild);
    // Called directly, not queued, so the column is filled before the constructor returns.
    rebuild();
}

// rebuild clears the label pointer before it builds anything, so this does not read a label that
// belongs to discarded content.
QString SidebarView::placeholder() const { return placeholderLabel ? placeholderLabel->text() : QString(); }

// Searches the current content alone, so rows of old content still waiting for deletion are left
// out, and a phone that is not ready adds none. The pointers are good until the next rebuild.
std::vector<StorageRow *> SidebarView::storageRows() const {
    std::vector<StorageRow *> rows;
    if (content)
        for (StorageRow *row : content->findChildren<StorageRow *>())
            rows.push_back(row);
    return rows;
}

void SidebarView::scheduleRebuild() {
    // Three signals in one turn of the event loop give one rebuild: the first queues it and the
    // other two return here.
    if (rebuildQueued)
        return;
    rebuildQueued = true;
    // With this as the context object, a call still queued when the column is destroyed is
    // dropped.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before rebuild runs, so a signal raised during the rebuild queues another
            // one instead of being lost.
            rebuildQueued = false;
            rebuild();
        },
        Qt::QueuedConnection);
}

// Every phone of the window redraws the column when anything about it that shows changes.
void SidebarView::watch() {
    // The watcher is the context of each phone connection, so deleting it cuts them all at once.
    // Without that, a phone that stays would be connected once more on each rebuild, and one that
    // moved to another window would still redraw this column. Its slots merely queue a rebuild and
    // have returned by the time this runs, so it need not wait for deleteLater.
    delete watcher;
    watcher = new QObject(this);
    for (const AppModel::Device &device : model.devices(role))
        for (auto signal : {&ConnectedDevice::stateChanged, &ConnectedDevice::nicknameChanged,
                            &ConnectedDevice::nameChanged, &ConnectedDevice::storagesChanged,
                            &ConnectedDevice::batteryLevelChanged})
            connect(device.get(), signal, watcher, [this] { scheduleRebuild(); });
}

void SidebarView::rebuild() {
    if (content) {
        // A button of the old content may be what led here.
        content->hide();
        // The old content stays in the layout until the event loop deletes it. Being hidden, it
        // takes no room beside the new content.
        content->deleteLater();
    }
    // The label was a child of the old content and goes with it.
    placeholderLabel = nullptr;
    summary->refresh();
    content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    watch();

    const std::vector<AppModel::Device> devices = model.devices(role);
    const std::vector<EjectedPhone> ejected =
        role.kind == WindowRole::Kind::main ? model.ejected() : std::vector<EjectedPhone>{};
    // A phone window without its phone still names that phone. Another window gets the placeholder
    // line when it has no ejected phones either; with one ejected phone and no connected one,
    // neither branch runs and the ejected section stands alone.
    if (role.kind == WindowRole::Kind::phone && devices.empty()) {
        column->addWidget(notConnectedSection());
    } else if (devices.empty() && ejected.empty()) {
        // While phones have windows of their own, an empty list here does not mean that none is
        // connected, so the wording differs.
        placeholderLabel = PlainText::label(model.phoneWindows().empty()
                                                ? QStringLiteral("No phone connected")
                                                : QStringLiteral("Other phones are in their own windows"));
        placeholderLabel->setWordWrap(true);
        PanelText::makeSecondary(placeholderLabel);
        column->addWidget(placeholderLabel);
    }
    for (const AppModel::Device &device : devices)
        column->addWidget(phoneSection(*device));
    for (const EjectedPhone &phone : ejected)
        column->addWidget(ejectedSection(phone));
    list->insertWidget(0, content);
}

// The header's menu is opened without a storage, which makes the storage command fall back to the
// phone's first one.
QWidget *SidebarView::header(ConnectedDevice &device) {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(symbolLabel(QStringLiteral("smartphone"), Tint::secondary));
    // A long name gives way, cut at its end, before the battery badge does.
    auto *name = new ElidedLabel(Qt::ElideRight, shownName(device));
    name->setObjectName(QStringLiteral("phoneName"));
    // With its own tooltip empty, the label lets Qt pass the request up to the row, whose tooltip
    // is set below.
    name->setToolTip({});
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    layout->addWidget(name, 1);
    layout->addSpacing(4);
    if (device.batteryLevel())
        layout->addWidget(new BatteryBadge(*device.batteryLevel()));
    // A nicknamed phone's tooltip gives the device name and its maker: name "A1" and manufacturer
    // "Acme" become "A1 (Acme)". Without a nickname the device name stands alone.
    row->setToolTip(device.nickname() ? ShownText::of(device.name()) + QStringLiteral(" (") +
                                            ShownText::of(device.manufacturer()) + QLatin1Char(')')
                                      : ShownText::of(device.name()));
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    // The row can outlast the phone until the queued rebuild replaces it, so the handler checks
    // the phone before using it.
    QPointer<ConnectedDevice> phone(&device);
    connect(row, &QWidget::customContextMenuRequested, this, [this, row, phone](const QPoint &at) {
        if (phone)
            showMenu(*phone, std::nullopt, row->mapToGlobal(at));
    });
    return row;
}

QWidget *SidebarView::phoneSection(ConnectedDevice &device) {
    auto *section = new QWidget;
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(header(device));
    column->addWidget(stateContent(device));
    return section;
}

// Gives one of two bodies: the status with its button when SidebarStatus::of returns one,
// otherwise the storages and backup lines. Nothing here switches between them later, since
// stateChanged brings a rebuild.
QWidget *SidebarView::stateContent(ConnectedDevice &device) {
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QPointer<ConnectedDevice> phone(&device);
    if (const std::optional<SidebarStatus> status = SidebarStatus::of(device.state())) {
        if (status->symbol.isEmpty()) {
            auto *row = new QHBoxLayout;
            row->addWidget(new BusyIndicator(BusyIndicator::Size::small));
            row->addWidget(labelRow({}, status->label, Tint::secondary), 1);
            column->addLayout(row);
        } else {
            column->addWidget(
                labelRow(status->symbol, status->label, status->orange ? Tint::orange : Tint::secondary));
        }
        if (!status->caption.isEmpty()) {
            QLabel *text = caption(status->caption);
            // Wrapped text is cut after about four lines, so a long message cannot push the other
            // sections far down. At 15 pixels a line the limit is 62.
            text->setMaximumHeight(text->fontMetrics().lineSpacing() * 4 + 2);
            column->addWidget(text);
        }
        if (status->button == SidebarStatus::Button::quitOwner) {
            QPushButton *quit = smallButton(status->buttonTitle);
            // The state is read again when pressed: the phone may have been let go since.
            connect(quit, &QPushButton::clicked, this, [this, phone] {
                if (!phone)
                    return;
                const ConnectedDevice::State now = phone->state();
                // An owner without a process id leaves nothing to quit, so the press then does
                // nothing.
                if (now.kind == ConnectedDevice::State::Kind::inUse && now.owner && now.owner->pid)
                    quitOwner(*now.owner);
            });
            column->addWidget(quit, 0, Qt::AlignLeft);
        } else if (status->button == SidebarStatus::Button::tryAgain) {
            QPushButton *retry = smallButton(status->buttonTitle);
            connect(retry, &QPushButton::clicked, this, [phone] {
                // The coroutine lambda captures nothing and takes the phone as a parameter,
                // because parameters are copied into the coroutine's frame. A capture would live
                // in the lambda object, which is gone at the end of this statement while retry may
                // still be suspended. The returned task is dropped; a QCoro task starts at once
                // and does not need its handle to go on.
                if (phone)
                    [](QPointer<ConnectedDevice> device) -> QCoro::Task<> {
                        co_await device->retry();
                    }(phone);
            });
            column->addWidget(retry, 0, Qt::AlignLeft);
        }
        return block;
    }
    // Ready: the storages, then the backup dates.
    const std::optional<StorageRef> selected = model.state(role).selection();
    for (const mtpkit::MTPStorage &own : device.storages()) {
        // Storage ids are unique within one phone only: two phones can both use the same id, so
        // the reference pairs it with the phone's id.
        const StorageRef ref{device.id(), own.id};
        BrowserModel *browser = model.browser(ref);
        // Where the model has a browser for this storage, the row draws the browser's record,
        // otherwise the phone's own.
        auto *row = new StorageRow(browser ? browser->storage() : own, selected == ref);
        connect(row, &StorageRow::clicked, this, [this, ref] { select(ref); });
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        // The storage is captured by value because the loop variable refers into the phone's list,
        // which may change or go before the click.
        connect(row, &QWidget::customContextMenuRequested, this, [this, row, phone, own](const QPoint &at) {
            if (phone)
                showMenu(*phone, own, row->mapToGlobal(at));
        });
        column->addWidget(row);
    }
    column->addWidget(new BackupStatusLines(device.historyKey()));
    return block;
}

// There is no ConnectedDevice to build phoneMenu from, only the window's key. The name is
// therefore looked up in the model by that key, and the menu offers the one command that works
// without a phone.
QWidget *SidebarView::notConnectedSection() {
    auto *section = new QWidget;
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QWidget *title = labelRow(QStringLiteral("smartphone"), model.phoneWindowName(role.key), Tint::secondary);
    title->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(title, &QWidget::customContextMenuRequested, this, [this, title](const QPoint &at) {
        auto *menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        addCommands(*menu, {MenuCommand{QStringLiteral("Move to Main Window"), true,
                                        [this] { model.moveToMainWindow(role.key); }}});
        menu->popup(title->mapToGlobal(at));
    });
    column->addWidget(title);
    column->addWidget(labelRow({}, QStringLiteral("Not connected"), Tint::secondary));
    return section;
}

QWidget *SidebarView::ejectedSection(const EjectedPhone &phone) {
    auto *section = new QWidget;
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(labelRow(QStringLiteral("smartphone"), phone.name, Tint::secondary));
    column->addWidget(caption(QStringLiteral("Ejected. It's safe to unplug.")));
    QPushButton *connectAgain = smallButton(QStringLiteral("Connect"));
    // The record is copied into the handler, since the reference leads to a vector local to
    // rebuild that is gone by the time of the press.
    connect(connectAgain, &QPushButton::clicked, this, [this, phone] { model.reconnect(phone); });
    column->addWidget(connectAgain, 0, Qt::AlignLeft);
    return section;
}

// The row is not marked here: the window state's selectionChanged leads to a rebuild, which draws
// the new selection.
void SidebarView::select(const StorageRef &ref) { model.state(role).setSelection(ref); }

// The position must be in global coordinates, as popup expects, so callers map it from their row
// first.
void SidebarView::showMenu(ConnectedDevice &device, std::optional<mtpkit::MTPStorage> storage,
                           const QPoint &at) {
    auto *menu = new QMenu(this);
    // popup returns at once, so the menu has to live on the heap and delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    addCommands(*menu, phoneMenu(device, std::move(storage)));
    menu->popup(at);
}

MenuCommands SidebarView::phoneMenu(ConnectedDevice &device, std::optional<mtpkit::MTPStorage> storage) {
    // The menu's entries outlive the phone when it goes while the menu is open: each holds
    // it weakly and does nothing once it is gone.
    QPointer<ConnectedDevice> phone(&device);
    QPointer<SidebarView> self(this);
    // Read once for the enabled flags. The commands check the storages again when chosen, because
    // they may have gone while the menu was open.
    const bool hasStorage = !device.storages().empty();
    MenuCommands commands;
    commands.push_back(MenuCommand{QStringLiteral("Rename Phone…"), true, [self, phone] {
                                       if (self && phone)
                                           self->startRenaming(*phone);
                                   }});
    commands.push_back(MenuCommand{QStringLiteral("Phone Info…"), true, [self, phone] {
                                       if (self && phone)
                                           self->present(new PhoneInfoView(phone, self));
                                   }});
    // An entry without a command marks the break between two groups.
    commands.push_back(std::nullopt);
    commands.push_back(MenuCommand{QStringLiteral("Phone Storage…"), hasStorage, [self, phone, storage] {
                                       if (!self || !phone)
                                           return;
                                       // A menu opened on a row acts on that row's storage; one
                                       // opened on the header takes the first storage the phone
                                       // has at that moment.
                                       if (storage)
                                           self->openPhoneStorage(*phone, *storage);
                                       else if (!phone->storages().empty())
                                           self->openPhoneStorage(*phone, phone->storages().front());
                                   }});
    // Works from the phone's first storage, whichever row the menu was opened on. The emptiness
    // check has to come before front(), which is undefined on an empty list.
    commands.push_back(MenuCommand{QStringLiteral("Move to New Phone…"), hasStorage, [self, phone] {
                                       if (!self || !phone || phone->storages().empty())
                                           return;
                                       self->present(new MoveToNewPhoneSheet(
                                           MoveModel::forPhone(*phone, phone->storages().front()), self));
                                   }});
    commands.push_back(std::nullopt);
    if (role.kind == WindowRole::Kind::phone) {
        // The move goes by the window's key, so this command does not need the phone to be there
        // still.
        commands.push_back(MenuCommand{QStringLiteral("Move to Main Window"), true, [self, key = role.key] {
                                           if (self)
                                               self->model.moveToMainWindow(key);
                                       }});
    } else {
        commands.push_back(MenuCommand{QStringLiteral("Move to New Window"), model.canMoveToNewWindow(device),
                                       [self, phone] {
                                           if (self && phone)
                                               self->model.moveToNewWindow(*phone);
                                       }});
    }
    commands.push_back(std::nullopt);
    commands.push_back(
        MenuCommand{QStringLiteral("Eject “") + shownName(device) + QStringLiteral("”"), true, [self, phone] {
                        if (self && phone)
                            ejectOrAsk(self->model, *phone);
                    }});
    return commands;
}

// The field is given the present nickname, or the device name if there is none. The header is not
// updated here: nicknameChanged, connected in watch, brings the redraw.
void SidebarView::startRenaming(ConnectedDevice &device) {
    auto *prompt =
        new AlertDialog(QStringLiteral("Rename Phone"),
                        QStringLiteral("Give ") + ShownText::of(device.name()) +
                            QStringLiteral(" a nickname. Corvane remembers it the next time the phone "
                                           "is connected."),
                        this);
    prompt->addField(ShownText::of(device.name()), device.nickname().value_or(device.name()));
    QPointer<ConnectedDevice> phone(&device);
    QPointer<AlertDialog> field(prompt);
    prompt->addButton(QStringLiteral("Rename"), AlertDialog::Role::normal, [phone, field] {
        if (phone && field)
            phone->setNickname(field->text());
    });
    // Offered while there is a nickname to drop.
    if (device.nickname())
        prompt->addButton(QStringLiteral("Use Model Name"), AlertDialog::Role::normal, [phone] {
            if (phone)
                phone->setNickname(QString());
        });
    prompt->addButton(QStringLiteral("Cancel"), AlertDialog::Role::cancel);
    present(prompt);
}

void SidebarView::openPhoneStorage(ConnectedDevice &device, const mtpkit::MTPStorage &storage) {
    QPointer<SidebarView> self(this);
    // The next sheet opens on a later turn, once this one has closed.
    auto freeUp = [self](ConnectedDevice &phone) {
        // present drops a sheet that is asked for while another is visible, so a direct call from
        // the open storage sheet would show nothing.
        QMetaObject::invokeMethod(
            self,
            [self, phone = QPointer<ConnectedDevice>(&phone)] {
                if (self)
                    self->openFreeUpSpace(phone);
            },
            Qt::QueuedConnection);
    };
    present(new PhoneStorageSheet(std::make_shared<PhoneStorageModel>(device, storage), freeUp, this));
}

// Takes a weak pointer because the phone may go between the queueing of this call and its turn; no
// sheet opens then.
void SidebarView::openFreeUpSpace(QPointer<ConnectedDevice> device) {
    if (device)
        present(new FreeUpSpaceSheet(std::make_shared<FreeUpSpaceModel>(*device), this));
}

// Takes over the sheet in either case: it is deleted soon if refused, or when it closes if shown.
// Callers must not use their pointer after this.
void SidebarView::present(QDialog *sheet) {
    // Visibility is tested as well as the pointer, since a closed sheet lingers until its deferred
    // deletion and must not block the next one.
    if (dialog && dialog->isVisible()) {
        // One prompt or sheet at a time: the later request is dropped.
        sheet->deleteLater();
        return;
    }
    dialog = sheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // open returns at once, unlike exec, so no nested event loop runs inside a menu or button
    // handler.
    sheet->open();
}

} // namespace corvane
