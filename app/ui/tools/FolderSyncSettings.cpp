#include "app/ui/tools/FolderSyncSettings.h"

#include "app/appmodel/AppModel.h"
#include "app/phones/ShownName.h"
#include "app/platform/Defaults.h"
#include "app/platform/Paths.h"
#include "app/ui/kit/PanelText.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/tools/AddSyncFolderSheet.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

using Kind = ConnectedDevice::State::Kind;

QLabel *secondary(const QString &text) {
    QLabel *label = PlainText::label(text);
    label->setWordWrap(true);
    PanelText::makeSecondary(label);
    return label;
}

// A pair as "source → destination", with its direction underneath.
QWidget *pairRow(const SyncFolder &folder) {
    const QString mac = Paths::homeRelative(folder.macPath);
    const bool toMac = folder.direction == SyncFolder::Direction::toMac;
    auto *row = new QWidget;
    auto *lines = new QVBoxLayout(row);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    lines->addWidget(PlainText::label(toMac ? folder.phonePath : mac));
    lines->addWidget(secondary(QStringLiteral("→ ") + (toMac ? mac : folder.phonePath)));
    lines->addWidget(secondary(toMac ? QStringLiteral("Phone → Mac") : QStringLiteral("Mac → Phone")));
    return row;
}

} // namespace

FolderSyncSettings::FolderSyncSettings(AppModel &model, QWidget *parent)
    : QWidget(parent), model(&model), column(new QVBoxLayout(this)) {
    column->setContentsMargins(20, 20, 20, 20);
    connect(&model, &AppModel::devicesChanged, this, &FolderSyncSettings::rebuild);
    connect(&Defaults::shared(), &Defaults::changed, this, [this](const QString &key) {
        if (key == phoneKey)
            rebuild();
    });
    rebuild();
}

std::vector<FolderSyncSettings::Entry> FolderSyncSettings::phones() const {
    if (!model)
        return {};
    std::vector<FolderSyncPhones::Attached> attached;
    for (const AppModel::Device &phone : model->devices())
        attached.push_back({phone->historyKey(), shownName(*phone), phone->state().kind == Kind::ready});
    return FolderSyncPhones::listed(attached, model->folderSync().phones());
}

std::optional<QString> FolderSyncSettings::selectedKey() const {
    return FolderSyncPhones::selected(phones(), Defaults::shared().string(phoneKey));
}

ConnectedDevice *FolderSyncSettings::device() const {
    const std::optional<QString> key = selectedKey();
    if (!model || !key)
        return nullptr;
    for (const AppModel::Device &phone : model->devices())
        if (phone->historyKey() == *key && phone->state().kind == Kind::ready)
            return phone.get();
    return nullptr;
}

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
    // Later: the picker whose choice asked for this is still sending its signal.
    if (content) {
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
        if (entry.key == *key)
            picker->setCurrentIndex(picker->count() - 1);
    }
    connect(picker, &QComboBox::activated, this, [picker](int index) {
        Defaults::shared().set(phoneKey, picker->itemData(index).toString().toStdString());
    });
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Phone"), picker);
    rows->addLayout(form);
    rows->addWidget(pairsOf(*key));
}

QWidget *FolderSyncSettings::pairsOf(const QString &key) {
    auto *section = new QWidget;
    auto *rows = new QVBoxLayout(section);
    rows->setContentsMargins(0, 0, 0, 0);
    const std::vector<SyncFolder> folders = model->folderSync().folders(key);
    if (folders.empty())
        rows->addWidget(secondary(QStringLiteral("No folders yet.")));
    for (const SyncFolder &folder : folders)
        rows->addWidget(pairRow(folder));
    auto *footer = new QHBoxLayout;
    footer->addWidget(
        secondary(QStringLiteral(
            "Auto Folder Copy copies new and changed files. It never deletes files on either side.")),
        1);
    auto *add = new QPushButton(QStringLiteral("Add Folder…"));
    ConnectedDevice *phone = device();
    add->setEnabled(phone != nullptr);
    if (phone == nullptr)
        add->setToolTip(QStringLiteral("Connect this phone to add a folder"));
    connect(add, &QPushButton::clicked, this, [this, phone = QPointer<ConnectedDevice>(phone)] {
        if (!phone || addSheet)
            return;
        addSheet = new AddSyncFolderSheet(*phone, std::nullopt, this);
        addSheet->open();
    });
    footer->addWidget(add);
    rows->addLayout(footer);
    return section;
}

} // namespace corvane
