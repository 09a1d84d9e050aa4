/*
 * Drives a modal dialog that walks a phone's storage as a stack: the storage list at the bottom,
 * then one trail entry for each folder opened. A click or Back changes that stack and calls
 * `load()`, which asks the phone for the subfolders through the coroutine `fetch()`, and
 * `refresh()` redraws the widgets from the stored state. `load()` and `showStorages()` raise a
 * shared generation number, which `fetch()` compares when its answer arrives. The connection ID
 * has to be recorded before a storage is loaded, because `load()` returns to the storage list when
 * the IDs differ.
 */
#include "app/ui/tools/PhoneFolderPicker.h"

#include "app/foldersync/AddFolderRules.h"
#include "app/phones/ConnectedDevice.h"
#include "app/platform/Awaited.h"
#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/platform/Describe.h"
#include "app/platform/DeviceCall.h"
#include "app/transfers/LocalName.h"
#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/kit/PanelText.h"
#include "app/ui/kit/Symbol.h"
#include "app/ui/kit/Tint.h"

#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/runtime/MTPError.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Plain text keeps Qt from reading markup into a message that happens to contain tags.
QLabel *centred() {
    auto *label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

PhoneFolderPicker::PhoneFolderPicker(std::function<ConnectedDevice *()> phone, QString phoneName,
                                     std::function<void(const QString &)> onChoose, QWidget *parent)
    : QDialog(parent), phone(std::move(phone)), phoneName(std::move(phoneName)),
      onChoose(std::move(onChoose)), back(new QToolButton), heading(new ElidedLabel(Qt::ElideLeft)),
      content(new QStackedLayout), message(centred()), list(new QListWidget),
      chooseButton(new QPushButton(QStringLiteral("Choose"))) {
    setWindowModality(Qt::WindowModal);
    // The dialog deletes itself on closing, so it must live on the heap, and a listing still under
    // way can outlast it.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(440, 380);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    back->setIcon(Symbol::icon(QStringLiteral("chevron.left")));
    back->setToolTip(QStringLiteral("Back"));
    connect(back, &QToolButton::clicked, this, &PhoneFolderPicker::goUp);
    header->addWidget(back);
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);
    header->addWidget(heading, 1);
    column->addLayout(header);

    auto *spinner = new QProgressBar;
    // A range of 0 to 0 makes the bar a busy indicator with no percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    progress = new QWidget;
    auto *centre = new QHBoxLayout(progress);
    centre->addWidget(spinner, 0, Qt::AlignCenter);
    content->addWidget(progress);
    content->addWidget(message);
    list->setIconSize({16, 16});
    connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { pick(list->row(item)); });
    content->addWidget(list);
    auto *area = new QWidget;
    area->setMinimumHeight(260);
    area->setLayout(content);
    column->addWidget(area, 1);

    auto *footer = new QHBoxLayout;
    QLabel *hint =
        PanelText::label(QStringLiteral("Open a folder, then click Choose."), PanelText::sized(font(), 11));
    PanelText::makeSecondary(hint);
    footer->addWidget(hint, 1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    // Without this, Cancel could take over as the button that Enter presses when it has the focus.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(cancel);
    chooseButton->setDefault(true);
    connect(chooseButton, &QPushButton::clicked, this, [this] {
        if (const std::optional<QString> chosen = path()) {
            // `this->` is needed in this lambda's call because the constructor parameter of the
            // same name was already moved from.
            if (this->onChoose)
                this->onChoose(*chosen);
            accept();
        }
    });
    footer->addWidget(chooseButton);
    column->addLayout(footer);
    refresh();
}

std::optional<QString> PhoneFolderPicker::path() const {
    if (!storage_)
        return std::nullopt;
    return AddFolderRules::path(Convert::toQString(storage_->displayName()), trail_);
}

// Rows carry no data of their own: a row number indexes the storages or the folders, in the order
// `refresh()` added them. The storages are read again from the phone at the click, so the row is
// checked against their present count.
void PhoneFolderPicker::pick(int row) {
    if (row < 0)
        return;
    if (!storage_) {
        ConnectedDevice *device = phone();
        if (device && static_cast<std::size_t>(row) < device->storages().size()) {
            // Set before `choose()`, whose `load()` compares it with the device's ID and would
            // otherwise fall back to the storage list.
            connection = device->id();
            choose(device->storages()[static_cast<std::size_t>(row)]);
        }
    } else if (static_cast<std::size_t>(row) < folders_.size()) {
        openFolder(folders_[static_cast<std::size_t>(row)]);
    }
}

void PhoneFolderPicker::choose(const mtpkit::MTPStorage &storage) {
    storage_ = storage;
    trail_.clear();
    load();
}

void PhoneFolderPicker::openFolder(const mtpkit::MTPObject &folder) {
    // `folder` may refer to an element of `folders_`, so it is copied here before `load()` can
    // clear that vector.
    trail_.push_back(folder);
    load();
}

// With a trail of A, B, the first call lists A, the second lists the storage's root, and the third
// shows the storages.
void PhoneFolderPicker::goUp() {
    if (!trail_.empty()) {
        trail_.pop_back();
        load();
        return;
    }
    showStorages();
}

void PhoneFolderPicker::showStorages() {
    // Makes any listing still under way stale, so it can't fill `folders_` after this reset.
    ++generation;
    storage_.reset();
    trail_.clear();
    folders_.clear();
    error_.reset();
    isLoading_ = false;
    refresh();
}

void PhoneFolderPicker::phoneChanged() {
    const ConnectedDevice *device = phone();
    // With the phone away inside a storage, the stored place and folders are kept, and the same
    // connection can carry on from them.
    if (storage_ && device && device->id() != connection)
        showStorages();
    else
        refresh();
}

void PhoneFolderPicker::load() {
    if (!storage_)
        return;
    ConnectedDevice *device = phone();
    if (device && device->id() != connection) {
        showStorages();
        return;
    }
    if (!device) {
        ++generation;
        // The listing just made stale returns before it resets this flag, so it is reset here.
        isLoading_ = false;
        folders_.clear();
        error_ = phoneAway();
        refresh();
        return;
    }
    // An empty trail means the storage itself is shown, and its top level is asked for with the
    // root handle.
    const std::uint32_t parent = trail_.empty() ? mtpkit::MTPRootHandle : trail_.back().handle;
    isLoading_ = true;
    error_.reset();
    refresh();
    // If the number goes from 4 to 5 here and a second `load()` makes it 6, the answer carrying 5
    // no longer matches and is dropped.
    fetch(this, ++generation, device->mtp(), storage_->id, parent);
}

// Static and given everything by value, because the code after `co_await` may run when the dialog
// is gone. The shared pointer is handed on to the device call.
QCoro::Task<> PhoneFolderPicker::fetch(QPointer<PhoneFolderPicker> self, int generation,
                                       std::shared_ptr<mtpkit::MTPDevice> mtp, std::uint32_t storage,
                                       std::uint32_t parent) {
    Awaited<std::vector<mtpkit::MTPObject>> listed =
        co_await awaited(deviceCall(std::move(mtp), {}, [storage, parent](mtpkit::MTPDevice &device) {
            return device.children(storage, parent);
        }));
    // A listing the user has moved on from is dropped.
    if (!self || generation != self->generation)
        co_return;
    // Comes after the stale check, so an old answer can't stop the spinner of a newer listing.
    self->isLoading_ = false;
    if (listed.failed()) {
        self->error_ = describe(listed.error());
        self->folders_.clear();
    } else {
        // Read for each successful listing, so a changed setting shows from the next folder
        // opened; unset counts as off.
        const bool showHidden = Defaults::shared().boolean(QStringLiteral("showHiddenFiles")).value_or(false);
        self->folders_ = AddFolderRules::folders(std::move(listed.value()), showHidden);
    }
    self->refresh();
}

// The order of the checks decides what is seen: loading hides an error, and an error hides the
// lists.
void PhoneFolderPicker::refresh() {
    back->setEnabled(storage_.has_value());
    chooseButton->setEnabled(storage_.has_value());
    const std::optional<QString> chosen = path();
    heading->setFullText(chosen ? LocalName::shown(*chosen) : phoneName);
    // Emptied before the early returns, so rows of the previous folder never remain behind the
    // spinner or a message.
    list->clear();
    if (isLoading_) {
        content->setCurrentWidget(progress);
        return;
    }
    if (error_) {
        showError(*error_);
        return;
    }
    if (!storage_) {
        const ConnectedDevice *device = phone();
        if (!device) {
            // Shown without setting `error_`, so the next refresh looks for the phone again.
            showError(phoneAway());
            return;
        }
        for (const mtpkit::MTPStorage &storage : device->storages())
            new QListWidgetItem(Symbol::icon(QStringLiteral("internaldrive")),
                                LocalName::shown(Convert::toQString(storage.displayName())), list);
        content->setCurrentWidget(list);
        return;
    }
    if (folders_.empty()) {
        message->setText(QStringLiteral("No folders inside"));
        // `showError()` may have left this shared label red, so its palette is reset before the
        // secondary colour is applied.
        message->setPalette(palette());
        PanelText::makeSecondary(message);
        content->setCurrentWidget(message);
        return;
    }
    for (const mtpkit::MTPObject &folder : folders_)
        new QListWidgetItem(Symbol::icon(QStringLiteral("folder")),
                            LocalName::shown(Convert::toQString(folder.name)), list);
    content->setCurrentWidget(list);
}

void PhoneFolderPicker::showError(const QString &text) {
    message->setText(text);
    QPalette palette = message->palette();
    palette.setColor(QPalette::WindowText, colorOf(Tint::red));
    message->setPalette(palette);
    content->setCurrentWidget(message);
}

// Goes through `describe()` as a failed listing does, so both word this error alike.
QString PhoneFolderPicker::phoneAway() {
    return describe(std::make_exception_ptr(mtpkit::MTPError::notConnected()));
}

} // namespace corvane
