/*
 * Shows one phone's folder pairs and rebuilds the whole content widget on each change instead of
 * updating controls in place. Signals from the model, the sync store, the attached phones and the
 * stored phone setting lead to rebuild, which works out the selected key and builds the picker and
 * a row for each pair. Controls write to the store or the setting and leave the display to the
 * signals that follow. The key may belong to a phone that is not attached, so whatever needs the
 * phone itself asks device() separately.
 */
#include "app/ui/tools/FolderSyncSettings.h"
#include "app/ui/kit/BusyIndicator.h"

#include "app/appmodel/AppModel.h"
#include "app/foldersync/FolderSyncTexts.h"
#include "app/phones/ShownName.h"
#include "app/platform/Clock.h"
#include "app/platform/Defaults.h"
#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/kit/PanelText.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/Symbol.h"
#include "app/ui/kit/Tint.h"
#include "app/ui/tools/AddSyncFolderSheet.h"
#include "app/ui/tools/ToolSheetParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

using Kind = ConnectedDevice::State::Kind;
constexpr int captionSize = 11;
// The phone picker's narrowest, in characters.
constexpr int pickerCharacters = 16;

QLabel *secondary(const QString &text) {
    QLabel *label = PlainText::label(text);
    label->setWordWrap(true);
    PanelText::makeSecondary(label);
    return label;
}

QLabel *caption(const QString &text) {
    QLabel *label = secondary(text);
    label->setFont(PanelText::sized(label->font(), captionSize));
    return label;
}

// One line of a path, its middle left out when it does not fit, the whole path as help.
ElidedLabel *pathLine(const QString &prefix, const QString &path) {
    // The tooltip holds the path without the prefix, so a destination's help does not begin with
    // the arrow.
    auto *line = new ElidedLabel(Qt::ElideMiddle, prefix + path);
    line->setToolTip(path);
    return line;
}

// The pair's direction symbol, its source over "→ " and its destination, its direction.
QWidget *pathsOf(const SyncFolder &folder) {
    const QString home = QDir::homePath();
    const bool toMac = folder.direction == SyncFolder::Direction::toMac;
    auto *line = new QWidget;
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    auto *symbol = new QLabel;
    symbol->setPixmap(Symbol::pixmap(
        toMac ? QStringLiteral("arrow.down.circle") : QStringLiteral("arrow.up.circle"), 16, Tint::accent));
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto *paths = new QVBoxLayout;
    paths->setSpacing(2);
    paths->addWidget(pathLine({}, FolderSyncTexts::source(folder, home)));
    ElidedLabel *destination = pathLine(QStringLiteral("→ "), FolderSyncTexts::destination(folder, home));
    PanelText::makeSecondary(destination);
    paths->addWidget(destination);
    // The stretch gives the paths the spare width, while the symbol and the direction caption keep
    // their own size.
    row->addLayout(paths, 1);
    row->addWidget(caption(FolderSyncTexts::direction(folder.direction)), 0, Qt::AlignTop);
    return line;
}

} // namespace

FolderSyncSettings::FolderSyncSettings(AppModel &model, QWidget *parent)
    : QWidget(parent), model(&model), column(new QVBoxLayout(this)) {
    column->setContentsMargins(20, 20, 20, 20);
    connect(&model, &AppModel::devicesChanged, this, &FolderSyncSettings::rebuild);
    FolderSync &store = model.folderSync();
    // The loop works because the three signals have the same signature; one with other parameters
    // would need its own connect.
    for (auto signal : {&FolderSync::phonesChanged, &FolderSync::statusChanged, &FolderSync::tasksChanged})
        connect(&store, signal, this, &FolderSyncSettings::rebuild);
    // Defaults reports changes to other settings too, so the key is checked before the widgets are
    // thrown away.
    connect(&Defaults::shared(), &Defaults::changed, this, [this](const QString &key) {
        if (key == phoneKey)
            rebuild();
    });
    rebuild();
}

// Joins attached phones, ready or not, with those that only have stored pairs. The ready flag is
// passed along so that FolderSyncPhones can decide which to list.
std::vector<FolderSyncSettings::Entry> FolderSyncSettings::phones() const {
    if (!model)
        return {};
    std::vector<FolderSyncPhones::Attached> attached;
    for (const AppModel::Device &phone : model->devices())
        attached.push_back({phone->historyKey(), shownName(*phone), phone->state().kind == Kind::ready});
    return FolderSyncPhones::listed(attached, model->folderSync().phones());
}

// The stored key is only a preference: the choice is made against the phones listed now. An empty
// result means there is none to show.
std::optional<QString> FolderSyncSettings::selectedKey() const {
    return FolderSyncPhones::selected(phones(), Defaults::shared().string(phoneKey));
}

// Narrower than selectedKey(): a phone listed only for its stored pairs has a key but gives null
// here, as does one attached but not ready. Callers use null to disable what needs the phone.
ConnectedDevice *FolderSyncSettings::device() const {
    const std::optional<QString> key = selectedKey();
    if (!model || !key)
        return nullptr;
    for (const AppModel::Device &phone : model->devices())
        if (phone->historyKey() == *key && phone->state().kind == Kind::ready)
            return phone.get();
    return nullptr;
}

// Renews the connections to the attached phones. The old ones must go first: rebuild calls this
// each time, so they would otherwise pile up and one nickname change would run rebuild several
// times.
void FolderSyncSettings::follow() {
    for (const QMetaObject::Connection &connection : followed)
        disconnect(connection);
    followed.clear();
    if (!model)
        return;
    for (const AppModel::Device &phone : model->devices())
        for (auto signal : {&ConnectedDevice::stateChanged, &ConnectedDevice::nicknameChanged})
            followed.push_back(connect(phone.get(), signal, this, &FolderSyncSettings::rebuild));
}

void FolderSyncSettings::rebuild() {
    follow();
    // Later: the button or picker whose signal asked for this is still sending it.
    if (content) {
        // deleteLater leaves the old widget in the column until control returns to the event loop.
        // Hiding it keeps the old and new content from showing together.
        content->hide();
        content->deleteLater();
    }
    content = new QWidget;
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    column->addWidget(content);
    const std::optional<QString> key = selectedKey();
    if (!key) {
        rows->addWidget(secondary(QStringLiteral("Connect a phone to add folders to copy.")));
        return;
    }
    auto *picker = new QComboBox;
    for (const Entry &entry : phones()) {
        picker->addItem(entry.label, entry.key);
        // Matching by key rather than by position keeps the same phone selected when the list
        // changes its order or length.
        if (entry.key == *key)
            picker->setCurrentIndex(picker->count() - 1);
    }
    // A long phone name is cut in the box rather than widening it past the pane, which took
    // the room of the label beside it.
    picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker->setMinimumContentsLength(pickerCharacters);
    picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // activated comes only from the person's choice, so the setCurrentIndex above does not write
    // the setting. The handler just stores the key; the constructor's connection to Defaults does
    // the rebuild.
    connect(picker, &QComboBox::activated, this, [picker](int index) {
        Defaults::shared().set(phoneKey, picker->itemData(index).toString().toStdString());
    });
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Phone"), picker);
    rows->addLayout(form);
    rows->addWidget(pairsOf(*key));
}

// Works from the key alone, so the pairs of an absent phone can still be seen, switched and
// removed. Only adding and copying need the phone attached and ready.
QWidget *FolderSyncSettings::pairsOf(const QString &key) {
    auto *section = new QWidget;
    auto *rows = new QVBoxLayout(section);
    rows->setContentsMargins(0, 0, 0, 0);
    const std::vector<SyncFolder> folders = model->folderSync().folders(key);
    if (folders.empty())
        rows->addWidget(secondary(QStringLiteral("No folders yet.")));
    for (const SyncFolder &folder : folders)
        rows->addWidget(rowOf(folder, key));
    auto *footer = new QHBoxLayout;
    footer->addWidget(
        caption(QStringLiteral(
            "Auto Folder Copy copies new and changed files. It never deletes files on either side.")),
        1);
    auto *add = new QPushButton(QStringLiteral("Add Folder…"));
    ConnectedDevice *phone = device();
    add->setEnabled(phone != nullptr);
    if (phone == nullptr)
        add->setToolTip(QStringLiteral("Connect this phone to add a folder"));
    // The phone is held by QPointer because it may be destroyed before the click. The addSheet
    // check allows one sheet at a time, and being a QPointer it clears itself once that sheet is
    // destroyed.
    connect(add, &QPushButton::clicked, this, [this, phone = QPointer<ConnectedDevice>(phone)] {
        if (!model || !phone || addSheet)
            return;
        // The parent is this widget, not the section: a rebuild deletes the section, and would
        // take an open sheet with it.
        addSheet = new AddSyncFolderSheet(*model, *phone, std::nullopt, this);
        addSheet->open();
    });
    footer->addWidget(add);
    rows->addLayout(footer);
    return section;
}

QWidget *FolderSyncSettings::rowOf(const SyncFolder &folder, const QString &key) {
    auto *row = new QWidget;
    auto *lines = new QVBoxLayout(row);
    lines->setContentsMargins(0, 2, 0, 2);
    lines->setSpacing(6);
    lines->addWidget(pathsOf(folder));

    auto *toggle = new QCheckBox(QStringLiteral("Copy when the phone connects"));
    // Set before the signal is connected, so building the row does not write the stored value back
    // to the store.
    toggle->setChecked(folder.syncOnConnect);
    // The id and key are copied because folder refers to an element of a vector local to pairsOf,
    // which is gone by the time the box is toggled.
    connect(toggle, &QCheckBox::toggled, this, [this, id = folder.id, key](bool on) {
        if (model)
            model->folderSync().setSyncOnConnect(on, id, key);
    });
    lines->addWidget(toggle);

    auto *actions = new QHBoxLayout;
    actions->addWidget(statusOf(folder), 1);
    FolderSync &store = model->folderSync();
    QPointer<ConnectedDevice> phone(device());
    // A running task swaps Copy Now for Stop, so a pair cannot be started twice from its row. The
    // swap back comes with the rebuild on tasksChanged.
    if (store.tasks().contains(folder.id)) {
        auto *stop = new QPushButton(QStringLiteral("Stop"));
        connect(stop, &QPushButton::clicked, this, [this, id = folder.id] {
            if (model)
                model->folderSync().cancel(id);
        });
        actions->addWidget(stop);
    } else {
        auto *copyNow = new QPushButton(QStringLiteral("Copy Now"));
        copyNow->setEnabled(phone != nullptr);
        // Captures the whole pair, not just its id, since copyNow takes a list of folders; here
        // the list has one. The phone is checked again as it may have gone since the row was
        // built.
        connect(copyNow, &QPushButton::clicked, this, [this, folder, phone] {
            if (model && phone)
                model->folderSync().copyNow({folder}, *phone, *model);
        });
        actions->addWidget(copyNow);
    }
    auto *remove = new QPushButton(QStringLiteral("Remove"));
    remove->setToolTip(QStringLiteral("Stop copying this folder. No files are deleted."));
    // Changing a stored pair takes both its id and the phone's key, while stopping a task above
    // takes the id alone.
    connect(remove, &QPushButton::clicked, this, [this, id = folder.id, key] {
        if (model)
            model->folderSync().remove(id, key);
    });
    actions->addWidget(remove);
    lines->addLayout(actions);
    return row;
}

QWidget *FolderSyncSettings::statusOf(const SyncFolder &folder) {
    const FolderSync::Statuses &statuses = model->folderSync().status();
    const auto found = statuses.find(folder.id);
    // Copies the status out of the map; a pair with no entry stays empty, which the text below
    // gets together with the last sync time.
    const std::optional<FolderSync::Status> status =
        found == statuses.end() ? std::nullopt : std::optional(found->second);
    auto *line = new QWidget;
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    if (status && status->kind == FolderSync::Status::Kind::scanning)
        row->addWidget(new BusyIndicator(BusyIndicator::Size::mini));
    // The time is read once, when the row is built, so wording that depends on it stays as it is
    // until the next rebuild.
    QLabel *text = caption(FolderSyncTexts::status(status, folder.lastSynced, Clock::shared().now()));
    if (status && status->kind == FolderSync::Status::Kind::failed) {
        // Only the text colour of this label's own palette changes, in place of the secondary
        // colour that caption gave it.
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, colorOf(Tint::red));
        text->setPalette(palette);
    }
    row->addWidget(text, 1);
    return line;
}

} // namespace corvane
