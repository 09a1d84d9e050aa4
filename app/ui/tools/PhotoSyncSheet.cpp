/*
 * Shows a backup model and passes the user's choices on to it. Check boxes, the folder row and the
 * buttons call the model; what they change comes back through its signals, mostly to showPhase,
 * which has PhotoSyncShown::of turn the phase into a status, a text and a set of buttons. The
 * status line and the buttons are built once, before the first showPhase, which uses them without
 * a null check, and are then only refilled, shown or hidden.
 */
#include "app/ui/tools/PhotoSyncSheet.h"
#include "app/ui/kit/BusyIndicator.h"

#include "app/browser/FilePanels.h"
#include "app/ui/kit/FolderRow.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/SheetHeader.h"
#include "app/ui/kit/Symbol.h"
#include "app/ui/tools/ToolSheetParts.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

using Action = PhotoSyncShown::Action;
using Status = PhotoSyncShown::Status;

QString headerText(const PhotoSyncModel &model) {
    return QStringLiteral("Copy new photos and videos from ") + model.deviceName() +
           QStringLiteral(" to this computer. Files already copied are skipped.");
}

QGroupBox *box(const QString &title, QWidget *content) {
    auto *group = new QGroupBox(title);
    auto *column = new QVBoxLayout(group);
    column->addWidget(content);
    return group;
}

// For the fixed texts of the sheet only: a plain QLabel may take its text for markup, so texts
// with names in them go through PlainText::label instead.
QLabel *secondary(const QString &text) {
    auto *label = new QLabel(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colorOf(Tint::secondary));
    label->setPalette(palette);
    return label;
}

// False for an empty list too, which leaves Back Up disabled.
bool anySourceOn(const PhotoSyncModel &model) {
    return std::ranges::any_of(model.sources(), [](const auto &source) { return source.enabled; });
}

} // namespace

// model_ is declared before `destination` in the class, so it is already set when the folder row
// reads it; swapping the two declarations would break this. The header text reads `model` earlier
// still, before it is moved from.
PhotoSyncSheet::PhotoSyncSheet(std::shared_ptr<PhotoSyncModel> model, QWidget *parent)
    : ToolSheet(520,
                new SheetHeader(QStringLiteral("photo.on.rectangle.angled"), QStringLiteral("Back Up Photos"),
                                headerText(*model)),
                parent),
      model_(std::move(model)),
      destination(new FolderRow(model_->destination(), [this] { chooseDestination(); })) {
    addContent(box(QStringLiteral("From the phone"), sourceBox()));
    addContent(box(QStringLiteral("To this computer"), destination));
    addContent(onConnectToggle());
    // Above the buttons, so what the backup says is in sight however the sheet scrolls.
    addPinned(statusLine());
    addButtons();
    // The model may have no device; the sheet is then not tied to a phone.
    if (const ConnectedDevice *phone = model_->device())
        closesWithPhone(*phone, QStringLiteral("Back Up Photos"));
    connect(model_.get(), &PhotoSyncModel::phaseChanged, this, &PhotoSyncSheet::showPhase);
    connect(model_.get(), &PhotoSyncModel::filesCheckedChanged, this, &PhotoSyncSheet::showPhase);
    // The phase stays the same here, but whether any source is on decides if Back Up can be
    // pressed.
    connect(model_.get(), &PhotoSyncModel::sourcesChanged, this, &PhotoSyncSheet::showPhase);
    connect(model_.get(), &PhotoSyncModel::destinationChanged, this,
            [this] { destination->setFolder(model_->destination()); });
    // Gives the buttons their first titles, which addButtons leaves empty, and hides those that
    // don't belong to the current phase.
    showPhase();
}

// Reads the sources once. Each check box keeps its index, not a reference into the list, so the
// order of the sources must hold while the sheet is open.
QWidget *PhotoSyncSheet::sourceBox() {
    auto *sources = new QWidget;
    auto *column = new QVBoxLayout(sources);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(6);
    for (std::size_t index = 0; index < model_->sources().size(); ++index) {
        const PhotoSyncModel::SourceFolder &source = model_->sources()[index];
        auto *row = new QHBoxLayout;
        auto *toggle = new QCheckBox(source.name);
        // Set before the connection is made, so showing the stored state doesn't write it back to
        // the model.
        toggle->setChecked(source.enabled);
        connect(toggle, &QCheckBox::toggled, this,
                [this, index](bool on) { model_->setSourceEnabled(index, on); });
        row->addWidget(toggle);
        if (source.name == QStringLiteral("DCIM"))
            row->addWidget(secondary(QStringLiteral("  Camera photos, videos and screenshots")));
        row->addStretch(1);
        column->addLayout(row);
    }
    return sources;
}

QWidget *PhotoSyncSheet::onConnectToggle() {
    auto *toggle = new QCheckBox(QStringLiteral("Back up new photos when this phone connects"));
    toggle->setChecked(model_->backUpOnConnect());
    // Saved with the toggle itself, so the choice doesn't depend on how the sheet is closed or
    // whether a backup is started.
    connect(toggle, &QCheckBox::toggled, this, [this](bool on) {
        model_->setBackUpOnConnect(on);
        model_->save();
    });
    QLabel *caption = secondary(QStringLiteral(
        "Corvane shows what it found first, unless Copy without asking is on in Settings → Transfers."));
    QFont small = caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    caption->setFont(small);
    caption->setWordWrap(true);
    // Moves the caption under the toggle's text, past its indicator: an indicator of 16 px gives
    // an indent of 20.
    caption->setIndent(toggle->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 4);
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(toggle);
    column->addWidget(caption);
    return block;
}

// Sets the three members that showPhase works on. The row makes `line` the parent of the text, and
// showPhase relies on that when it hides the whole line through parentWidget().
QWidget *PhotoSyncSheet::statusLine() {
    auto *line = new QWidget;
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    busy = new BusyIndicator(BusyIndicator::Size::small);
    statusIcon = new QLabel;
    // Failure texts carry phone and drive names, never read as markup.
    statusText = PlainText::label({});
    statusText->setObjectName(QStringLiteral("status"));
    statusText->setWordWrap(true);
    row->addWidget(busy);
    row->addWidget(statusIcon);
    row->addWidget(statusText, 1);
    return line;
}

// Makes a button for each action that PhotoSyncShown::of can ask for; an action missing here would
// make buttons.at throw in showPhase.
void PhotoSyncSheet::addButtons() {
    for (const Action action : {Action::stop, Action::done, Action::cancel, Action::backUp}) {
        QPushButton *button = addButton({}, false);
        connect(button, &QPushButton::clicked, this, [this, action] { press(action); });
        buttons[action] = button;
    }
}

// Can run at any time and as often as needed, since it sets everything from the model and keeps
// nothing from the phase before.
void PhotoSyncSheet::showPhase() {
    const PhotoSyncShown shown =
        PhotoSyncShown::of(model_->phase(), model_->filesChecked(), anySourceOn(*model_));
    busy->setVisible(shown.status == Status::looking);
    statusIcon->setVisible(shown.status != Status::none && shown.status != Status::looking);
    const bool warns = shown.status == Status::failed || shown.status == Status::leftOut;
    // Green also results for `none` and `looking`, but the icon is hidden then.
    const Tint tint = shown.status == Status::failed    ? Tint::red
                      : shown.status == Status::leftOut ? Tint::orange
                                                        : Tint::green;
    statusIcon->setPixmap(Symbol::pixmap(warns ? QStringLiteral("exclamationmark.triangle.fill")
                                               : QStringLiteral("checkmark.circle.fill"),
                                         16, tint));
    statusText->setText(shown.text);
    // The whole line goes, so no gap is left for it above the buttons.
    statusText->parentWidget()->setVisible(shown.status != Status::none);
    QPalette palette = statusText->palette();
    // Only a failure colours the text itself. Photos left out turn just the icon orange and leave
    // the text in the primary colour.
    palette.setColor(QPalette::WindowText, shown.status == Status::failed    ? colorOf(Tint::red)
                                           : shown.status == Status::looking ? colorOf(Tint::secondary)
                                                                             : colorOf(Tint::primary));
    statusText->setPalette(palette);
    // All are hidden first, so no button of the last phase stays: a scan shows Stop and Done, a
    // finished backup only Done, and otherwise Cancel and Back Up show.
    for (const auto &[action, button] : buttons)
        button->setVisible(false);
    for (const PhotoSyncShown::Button &shownButton : shown.buttons) {
        QPushButton *button = buttons.at(shownButton.action);
        button->setText(shownButton.title);
        button->setDefault(shownButton.isDefault);
        button->setEnabled(shownButton.enabled);
        button->setVisible(true);
    }
}

// Stop ends the backup but leaves the sheet open, while Done and Cancel close the sheet without a
// call to the model. Nothing is redrawn here; the buttons change when the model reports a new
// phase.
void PhotoSyncSheet::press(Action action) {
    switch (action) {
    case Action::stop:
        model_->cancel();
        return;
    case Action::backUp:
        model_->start();
        return;
    case Action::done:
    case Action::cancel:
        reject();
        return;
    }
}

void PhotoSyncSheet::chooseDestination() {
    QPointer<PhotoSyncSheet> self(this);
    // Opens at the parent, so the present folder is in view: for "Pictures/Phone" the panel starts
    // in "Pictures".
    const PanelRunner::Result chosen = FilePanels::run(OpenPanel::folder(
        QStringLiteral("Back up photos to"), QStringLiteral("Choose"), model_->destination().parent_path()));
    // The panel runs its own event loop: the sheet may have gone with its phone meanwhile.
    if (!self || chosen.response != PanelRunner::ok || chosen.urls.empty())
        return;
    // The folder row is not touched here; destinationChanged updates it.
    model_->setDestination(chosen.urls.front());
}

} // namespace corvane
