/*
 * Lets the user choose a direction, a phone folder and a computer folder, then stores them as a
 * pair and starts its first copy. The choices are kept in direction_, phonePath_ and macPath_;
 * each handler that changes one calls refresh(), which sets the labels, the note and the add
 * button from them. Of the phone, the sheet's fields keep just the key and the name: device()
 * looks it up whenever a step needs it. News of phones comes in through phoneChanged(), which also
 * passes it to an open picker.
 */
#include "app/ui/tools/AddSyncFolderSheet.h"

#include "app/appmodel/AppModel.h"
#include "app/browser/FilePanels.h"
#include "app/foldersync/AddFolderRules.h"
#include "app/phones/ShownName.h"
#include "app/platform/Convert.h"
#include "app/platform/Paths.h"
#include "app/platform/ShownText.h"
#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/kit/PanelText.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/Tint.h"
#include "app/ui/tools/PhoneFolderPicker.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace corvane {

namespace {

using Direction = SyncFolder::Direction;
constexpr int calloutSize = 12;

QLabel *titleLabel() {
    QLabel *title = PlainText::label(QStringLiteral("Add Folder to Copy"));
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    title->setFont(font);
    return title;
}

// A folder's path, its head left out when too long, and its "Choose…" button.
QWidget *folderRow(ElidedLabel *path, QPushButton *choose) {
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(path, 1);
    // Buttons in a dialog are auto-default, so without this Enter could press "Choose…" instead of
    // the sheet's main button.
    choose->setAutoDefault(false);
    line->addWidget(choose);
    return row;
}

void showChoice(ElidedLabel *label, const std::optional<QString> &chosen) {
    label->setFullText(chosen.value_or(QStringLiteral("Not chosen")));
    // Drops the secondary colour left from "Not chosen"; otherwise a folder chosen later would
    // still look greyed.
    label->setPalette(QPalette());
    if (!chosen)
        PanelText::makeSecondary(label);
}

} // namespace

AddSyncFolderSheet::AddSyncFolderSheet(AppModel &model, ConnectedDevice &device,
                                       std::optional<QString> phonePath, QWidget *parent)
    : ToolSheet(500, titleLabel(), parent), model(&model), deviceKey(device.historyKey()),
      deviceName(shownName(device)), phonePath_(std::move(phonePath)), phoneLabel(new QLabel),
      phoneFolder(new ElidedLabel(Qt::ElideLeft)), macLabel(new QLabel),
      macFolder(new ElidedLabel(Qt::ElideLeft)),
      onConnect(new QCheckBox(QStringLiteral("Copy when the phone connects"))), explanation(new QLabel),
      refusalNote(new QLabel) {
    auto *rows = new QWidget;
    auto *form = new QFormLayout(rows);
    form->setContentsMargins(0, 0, 0, 0);

    auto *directions = new QWidget;
    auto *segments = new QHBoxLayout(directions);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // A button group is exclusive by default: checking one direction unchecks the other, and
    // clicking the checked one leaves it checked.
    auto *group = new QButtonGroup(this);
    for (const Direction direction : {Direction::toMac, Direction::toPhone}) {
        auto *segment = new QPushButton(direction == Direction::toMac ? QStringLiteral("Phone → Computer")
                                                                      : QStringLiteral("Computer → Phone"));
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setChecked(direction == direction_);
        group->addButton(segment);
        segments->addWidget(segment);
        connect(segment, &QPushButton::clicked, this, [this, direction] { setDirection(direction); });
    }
    segments->addStretch(1);
    form->addRow(QStringLiteral("Copy"), directions);

    auto *choosePhone = new QPushButton(QStringLiteral("Choose…"));
    connect(choosePhone, &QPushButton::clicked, this, &AddSyncFolderSheet::choosePhoneFolder);
    form->addRow(phoneLabel, folderRow(phoneFolder, choosePhone));
    auto *chooseMac = new QPushButton(QStringLiteral("Choose…"));
    connect(chooseMac, &QPushButton::clicked, this, &AddSyncFolderSheet::chooseMacFolder);
    form->addRow(macLabel, folderRow(macFolder, chooseMac));
    onConnect->setChecked(true);
    form->addRow(onConnect);
    addContent(rows);

    explanation->setWordWrap(true);
    explanation->setFont(PanelText::sized(explanation->font(), calloutSize));
    PanelText::makeSecondary(explanation);
    addContent(explanation);
    refusalNote->setFont(PanelText::sized(refusalNote->font(), calloutSize));
    refusalNote->setWordWrap(true);
    QPalette orange = refusalNote->palette();
    orange.setColor(QPalette::WindowText, colorOf(Tint::orange));
    refusalNote->setPalette(orange);
    addContent(refusalNote);

    connect(addButton(QStringLiteral("Cancel"), false), &QPushButton::clicked, this, &QDialog::reject);
    addButton_ = addButton(QStringLiteral("Add and Copy"), true);
    connect(addButton_, &QPushButton::clicked, this, &AddSyncFolderSheet::add);
    connect(&model, &AppModel::devicesChanged, this, &AddSyncFolderSheet::phoneChanged);
    // Comes after addButton_ is set, because refresh() uses it. This first call also fills the
    // labels, which are empty until now, and connects to the phones already there.
    phoneChanged();
    closesWithPhone(device, QStringLiteral("Add Folder to Copy"));
}

// Runs on each change of the device list and of any phone's state, so it meets the same phones
// again and again. The unique connection keeps a phone from being connected twice; Qt supports
// that for a member function, not for a lambda.
void AddSyncFolderSheet::phoneChanged() {
    // Every phone: one just attached tells its serial number, part of its key, only once it
    // has connected.
    if (model)
        for (const std::shared_ptr<ConnectedDevice> &phone : model->devices())
            connect(phone.get(), &ConnectedDevice::stateChanged, this, &AddSyncFolderSheet::phoneChanged,
                    Qt::UniqueConnection);
    refresh();
    if (picker_)
        picker_->phoneChanged();
}

// Null when the model is gone or has no ready phone with this key. The answer can change between
// calls, so a caller takes the pointer once and tests it.
ConnectedDevice *AddSyncFolderSheet::device() const {
    return model ? model->readyDevice(deviceKey) : nullptr;
}

void AddSyncFolderSheet::tellPhoneAway() {
    phoneAwayTold = true;
    refresh();
}

// No value can also mean that a folder is still missing, not just that the pair is allowed. That
// is why refresh() tests the two paths as well before it enables the button.
std::optional<QString> AddSyncFolderSheet::refusal() const {
    if (!phonePath_ || !macPath_ || !model)
        return std::nullopt;
    return AddFolderRules::refusal(model->folderSync().phones(), deviceKey, direction_, *phonePath_,
                                   *macPath_);
}

// The folders chosen so far stay and swap roles. The rules take the direction into account, so a
// pair that was allowed may now be refused, and the other way round.
void AddSyncFolderSheet::setDirection(Direction direction) {
    direction_ = direction;
    refresh();
}

void AddSyncFolderSheet::choosePhoneFolder() {
    // One picker at a time. The pointer turns null by itself when the picker is deleted, and the
    // button works again.
    if (picker_)
        return;
    if (!device()) {
        tellPhoneAway();
        return;
    }
    // open() returns at once and the path arrives later through the second callback. Both
    // callbacks hold a guarded pointer, not the bare sheet: once the sheet is gone, the first
    // gives no phone and the second does nothing.
    picker_ = new PhoneFolderPicker(
        [self = QPointer<AddSyncFolderSheet>(this)] { return self ? self->device() : nullptr; }, deviceName,
        [self = QPointer<AddSyncFolderSheet>(this)](const QString &path) {
            if (!self)
                return;
            self->phonePath_ = path;
            self->refresh();
        },
        this);
    picker_->open();
}

void AddSyncFolderSheet::chooseMacFolder() {
    const bool toMac = direction_ == Direction::toMac;
    std::optional<std::filesystem::path> start;
    // Choosing again starts from the folder chosen before.
    if (macPath_)
        start = Convert::toPath(*macPath_);
    const PanelRunner::Result chosen = FilePanels::run(OpenPanel::folder(
        toMac ? QStringLiteral("Copy phone files to") : QStringLiteral("Copy to the phone from"),
        QStringLiteral("Choose"), start));
    // A cancelled panel leaves the earlier choice as it was.
    if (chosen.response != PanelRunner::ok || chosen.urls.empty())
        return;
    macPath_ = Convert::fromPath(chosen.urls.front());
    refresh();
}

// Tests the folders, the model and the phone, but not the refusal: for that it relies on
// refresh(), which keeps the button disabled while the pair is refused.
void AddSyncFolderSheet::add() {
    if (!phonePath_ || !macPath_ || !model)
        return;
    ConnectedDevice *phone = device();
    if (!phone) {
        tellPhoneAway();
        return;
    }
    const SyncFolder folder{QUuid::createUuid(),    *phonePath_, *macPath_, direction_,
                            onConnect->isChecked(), std::nullopt};
    FolderSync &store = model->folderSync();
    // The pair is stored first and then copied by itself, without the phone's other pairs. The
    // sheet closes without waiting for a result.
    store.add(folder, *phone);
    store.copyNow({folder}, *phone, *model);
    accept();
}

void AddSyncFolderSheet::refresh() {
    const bool toMac = direction_ == Direction::toMac;
    phoneLabel->setText(toMac ? QStringLiteral("From the phone") : QStringLiteral("To the phone"));
    macLabel->setText(toMac ? QStringLiteral("To this computer") : QStringLiteral("From this computer"));
    showChoice(phoneFolder, phonePath_ ? std::optional(ShownText::of(*phonePath_)) : std::nullopt);
    showChoice(macFolder, macPath_ ? std::optional(Paths::homeRelative(*macPath_)) : std::nullopt);
    explanation->setText(
        toMac
            ? QStringLiteral("New and changed files on the phone are copied to the folder on this computer, "
                             "keeping subfolders. Nothing is deleted.")
            : QStringLiteral("New and changed files in the folder on this computer are copied to the phone, "
                             "keeping subfolders. Nothing is deleted."));
    // The single place where the flag is cleared: the note about the absent phone lasts until a
    // refresh finds the phone ready.
    if (device())
        phoneAwayTold = false;
    const std::optional<QString> refused = refusal();
    // The absent phone takes precedence over a refusal, which shows up again once the phone is
    // back.
    const std::optional<QString> note =
        phoneAwayTold ? std::optional(PhoneFolderPicker::phoneAway()) : refused;
    refusalNote->setText(note.value_or(QString()));
    refusalNote->setVisible(note.has_value());
    // Depends on the refusal, not on the note shown. With both folders chosen and the phone away,
    // the button stays enabled, and pressing it makes add() say that the phone is away.
    addButton_->setEnabled(phonePath_ && macPath_ && !refused);
}

} // namespace corvane
