/*
 * Shows a model's scan for files that can be deleted from the phone, lets the person choose groups
 * and days to keep, and asks before deleting. Showing the sheet starts the scan; after that the
 * model's signals drive everything through showPhase, which sets buttons and status, and
 * showGroups, which refills the list. Controls only call the model and keep no state of their own.
 * Deleting passes through confirm, and each way of leaving goes through reject, which keeps the
 * sheet open while a deletion is still running.
 */
#include "app/ui/tools/FreeUpSpaceSheet.h"

#include "app/phones/ShownName.h"
#include "app/platform/Convert.h"
#include "app/ui/kit/AlertDialog.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/SheetHeader.h"
#include "app/ui/kit/Symbol.h"
#include "app/ui/kit/Tint.h"
#include "app/ui/tools/FreeUpSpaceSheetTexts.h"
#include "app/ui/tools/ToolSheetParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace corvane {

namespace Texts = FreeUpSpaceSheetTexts;
using Kind = FreeUpSpaceModel::Phase::Kind;

namespace {

constexpr int sheetWidth = 540;
// Wrap widths derive from this: 540 gives 500 here, 480 for the warning and the list's messages,
// and 460 for the unreachable note.
constexpr int textWidth = sheetWidth - 40;
constexpr int iconGap = 6; // between a row's symbol and its text

void tint(QLabel *label, Tint tint) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colorOf(tint));
    label->setPalette(palette);
}

QLabel *wrapped(const QString &text, Tint color, int width) {
    QLabel *label = PlainText::label(text);
    tint(label, color);
    PlainText::wrap(label, width);
    return label;
}

// Changes the label it is given and returns the same one, so calls can be nested. A 13 point font
// becomes 11.05 points.
QLabel *caption(QLabel *label) {
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
    return label;
}

} // namespace

// The header is built in the base class initialiser, before the parameter is moved into model_, so
// it can still read the device from it. From the body on, the parameter is empty and only model_
// may be used.
FreeUpSpaceSheet::FreeUpSpaceSheet(std::shared_ptr<FreeUpSpaceModel> model, QWidget *parent)
    : ToolSheet(sheetWidth,
                new SheetHeader(QStringLiteral("externaldrive.badge.minus"), QStringLiteral("Free Up Space"),
                                Texts::header(model->device ? shownName(*model->device) : QString())),
                parent),
      model_(std::move(model)) {
    layout()->setSpacing(16);
    // The builders fill the member pointers that showPhase and showGroups use without checking, so
    // all of them, addButtons included, must run before the first showPhase below.
    addContent(picker());
    addContent(groupBox());
    addContent(warning());
    addContent(statusLine());
    addButtons();
    FreeUpSpaceModel *shown = model_.get();
    connect(shown, &FreeUpSpaceModel::groupsChanged, this, &FreeUpSpaceSheet::showGroups);
    connect(shown, &FreeUpSpaceModel::nothingBackedUpChanged, this, &FreeUpSpaceSheet::showGroups);
    connect(shown, &FreeUpSpaceModel::unreachableChanged, this, &FreeUpSpaceSheet::showGroups);
    connect(shown, &FreeUpSpaceModel::filesCheckedChanged, this, &FreeUpSpaceSheet::showGroups);
    connect(shown, &FreeUpSpaceModel::phaseChanged, this, &FreeUpSpaceSheet::showPhase);
    connect(shown, &FreeUpSpaceModel::deletedCountChanged, this, &FreeUpSpaceSheet::showPhase);
    connect(shown, &FreeUpSpaceModel::keepDaysChanged, this, [this] {
        // Without the blocker, moving the box to the model's value would send it straight back
        // through setKeepDays. A value that is not among the choices gives index -1, whose missing
        // data would be sent as 0 days.
        const QSignalBlocker quiet(days);
        days->setCurrentIndex(days->findData(model_->keepDays()));
    });
    // Also fills the list, since showPhase ends with showGroups.
    showPhase();
}

QString FreeUpSpaceSheet::phoneName() const {
    return model_->device ? shownName(*model_->device) : QString();
}

QWidget *FreeUpSpaceSheet::picker() {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Keep on the phone:")));
    days = new QComboBox;
    for (const int choice : FreeUpSpaceModel::keepChoices)
        days->addItem(Texts::keepChoice(choice), choice);
    // Selected before the connection is made, so opening the sheet does not set the model's value
    // again.
    days->setCurrentIndex(days->findData(model_->keepDays()));
    connect(days, &QComboBox::currentIndexChanged, this,
            [this](int index) { model_->setKeepDays(days->itemData(index).toInt()); });
    layout->addWidget(days);
    layout->addStretch(1);
    return row;
}

QWidget *FreeUpSpaceSheet::groupBox() {
    auto *box = new QGroupBox(QStringLiteral("Already on this computer"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(6, 6, 6, 6);
    // The groups get a widget and layout of their own so that showGroups can empty the list
    // without touching the note below it.
    auto *list = new QWidget;
    groupList = new QVBoxLayout(list);
    groupList->setContentsMargins(0, 0, 0, 0);
    groupList->setSpacing(8);
    column->addWidget(list);
    unreachableNote = caption(wrapped({}, Tint::orange, textWidth - 40));
    column->addWidget(ToolSheetParts::iconRow(QStringLiteral("externaldrive.badge.questionmark"),
                                              Tint::orange, unreachableNote, iconGap));
    return box;
}

QWidget *FreeUpSpaceSheet::warning() {
    return ToolSheetParts::iconRow(QStringLiteral("exclamationmark.triangle"), Tint::secondary,
                                   caption(wrapped(Texts::warning(), Tint::secondary, textWidth - 20)),
                                   iconGap);
}

QWidget *FreeUpSpaceSheet::statusLine() {
    auto *line = new QWidget;
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    statusBusy = ToolSheetParts::busyIndicator(ToolSheetParts::busySquare);
    statusIcon = new QLabel;
    statusText = PlainText::label({});
    statusText->setObjectName(QStringLiteral("status"));
    statusText->setWordWrap(true);
    row->addWidget(statusBusy);
    row->addWidget(statusIcon, 0, Qt::AlignTop);
    row->addWidget(statusText, 1);
    return line;
}

// Creates the buttons of all phases once; showPhase then shows those that apply. Cancel, Stop and
// Done share reject, which tells them apart by the model's phase.
void FreeUpSpaceSheet::addButtons() {
    cancelButton = addButton(QStringLiteral("Cancel"), false);
    // The count is only a placeholder, replaced when showGroups runs.
    deleteButton = addButton(Texts::deleteTitle(0), false);
    stopButton = addButton(QStringLiteral("Stop"), false);
    doneButton = addButton(QStringLiteral("Done"), false);
    connect(cancelButton, &QPushButton::clicked, this, &FreeUpSpaceSheet::reject);
    connect(stopButton, &QPushButton::clicked, this, &FreeUpSpaceSheet::reject);
    connect(doneButton, &QPushButton::clicked, this, &FreeUpSpaceSheet::reject);
    connect(deleteButton, &QPushButton::clicked, this, &FreeUpSpaceSheet::confirm);
}

void FreeUpSpaceSheet::showEvent(QShowEvent *event) {
    ToolSheet::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; they must not start a new scan.
    if (!event->spontaneous())
        model_->scan();
}

// Rebuilds the list and the Delete button from the model. It runs on each change of the checked
// count too, so it must stay cheap during a scan.
void FreeUpSpaceSheet::showGroups() {
    while (QLayoutItem *item = groupList->takeAt(0)) {
        // takeAt hands over only the layout item, so the widget needs its own deletion. It is put
        // off because this can run while a check box in the row is still sending toggled.
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const FreeUpSpaceModel::Phase &phase = model_->phase();
    // The order matters: during a scan an empty list means nothing yet, and having no backup at
    // all explains an empty list better than the days kept do.
    if (phase.kind == Kind::scanning) {
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(ToolSheetParts::busyIndicator(ToolSheetParts::busySquare));
        QLabel *text = PlainText::label(Texts::scanning(model_->filesChecked()));
        tint(text, Tint::secondary);
        layout->addWidget(text, 1);
        groupList->addWidget(row);
    } else if (model_->nothingBackedUp()) {
        groupList->addWidget(wrapped(Texts::nothingBackedUp(), Tint::secondary, textWidth - 20));
    } else if (model_->groups().empty()) {
        groupList->addWidget(
            wrapped(Texts::nothingToFree(model_->keepDays()), Tint::secondary, textWidth - 20));
    } else {
        for (const FreeUpSpaceModel::Group &group : model_->groups()) {
            auto *row = new QWidget;
            auto *layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            auto *toggle = new QCheckBox(group.title);
            toggle->setIcon(Symbol::icon(group.symbol));
            toggle->setChecked(group.enabled);
            // While deleting or afterwards the groups stay visible but fixed, so the choice cannot
            // change under a running deletion.
            toggle->setEnabled(phase.kind == Kind::ready);
            connect(toggle, &QCheckBox::toggled, this,
                    [this, id = group.id](bool on) { model_->setEnabled(id, on); });
            // Adds up the whole group whether or not it is ticked; the chosen total is the
            // model's. The sum is 64 bits wide: three files of 2,000,000,000 bytes make
            // 6,000,000,000, more than 32 bits hold.
            std::uint64_t bytes = 0;
            for (const FreeUpSpaceModel::Candidate &candidate : group.candidates)
                bytes += candidate.object.size;
            QLabel *detail = PlainText::label(Texts::groupDetail(group.candidates.size(), bytes));
            tint(detail, Tint::secondary);
            layout->addWidget(toggle);
            layout->addStretch(1);
            layout->addWidget(detail);
            groupList->addWidget(row);
        }
    }
    unreachableNote->setText(Texts::unreachable(model_->unreachable()));
    // Hides the whole row through the note's parent, so the icon goes too. This relies on iconRow
    // making its row widget the direct parent of the label.
    unreachableNote->parentWidget()->setVisible(!model_->unreachable().empty());
    const std::size_t chosen = model_->chosen().size();
    deleteButton->setText(Texts::deleteTitle(chosen));
    // Delete is already visible during the scan but can be pressed only when the model is ready
    // and at least one file is chosen.
    deleteButton->setEnabled(phase.kind == Kind::ready && chosen > 0);
}

void FreeUpSpaceSheet::showPhase() {
    const FreeUpSpaceModel::Phase &phase = model_->phase();
    const bool choosing = phase.kind == Kind::scanning || phase.kind == Kind::ready;
    const bool ended = phase.kind == Kind::finished || phase.kind == Kind::failed;
    // After a failure the days can still be changed; they are locked only while deleting and once
    // finished.
    days->setEnabled(phase.kind != Kind::deleting && phase.kind != Kind::finished);
    cancelButton->setVisible(choosing);
    deleteButton->setVisible(choosing);
    // The default moves with the phase, so Return presses Delete while choosing and Done at the
    // end. Pressing Delete here only opens the question.
    deleteButton->setDefault(choosing);
    stopButton->setVisible(phase.kind == Kind::deleting);
    doneButton->setVisible(ended);
    doneButton->setDefault(ended);

    statusBusy->setVisible(phase.kind == Kind::deleting);
    statusIcon->setVisible(ended);
    statusText->setVisible(!choosing);
    if (phase.kind == Kind::deleting) {
        statusText->setText(Texts::deleting(model_->deletedCount(), model_->chosen().size()));
        tint(statusText, Tint::secondary);
    } else if (phase.kind == Kind::finished) {
        // A run can finish with nothing deleted; it then gets the neutral info symbol instead of a
        // green tick.
        const Tint color = phase.deleted > 0 ? Tint::green : Tint::secondary;
        statusIcon->setPixmap(Symbol::pixmap(phase.deleted > 0 ? QStringLiteral("checkmark.circle.fill")
                                                               : QStringLiteral("info.circle.fill"),
                                             16, color));
        statusText->setText(Texts::result(phase.deleted, phase.bytes, phase.kept));
        tint(statusText, Tint::primary);
    } else if (phase.kind == Kind::failed) {
        statusIcon->setPixmap(Symbol::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 16, Tint::red));
        statusText->setText(phase.message);
        tint(statusText, Tint::red);
    }
    // The groups' check boxes and the Delete button depend on the phase as well, so a phase change
    // must refresh them.
    showGroups();
}

void FreeUpSpaceSheet::confirm() {
    const std::vector<FreeUpSpaceModel::Candidate> chosen = model_->chosen();
    // Leaves without asking if the model is not ready or the choice is empty, whatever state the
    // button was in.
    if (model_->phase().kind != Kind::ready || chosen.empty())
        return;
    auto *question = new AlertDialog(Texts::deleteQuestion(chosen.size(), phoneName()),
                                     Texts::deleteMessage(model_->chosenBytes()), this);
    QPushButton *cancel = question->addButton(QStringLiteral("Cancel"), AlertDialog::Role::cancel);
    // The weak pointer keeps the question from extending the model's life; if the model is gone,
    // the click does nothing. deleteChosen uses the model's choice at that moment, not the copy
    // counted above.
    QPushButton *remove = question->addButton(QStringLiteral("Delete"), AlertDialog::Role::destructive,
                                              [model = std::weak_ptr(model_)] {
                                                  if (const auto shown = model.lock())
                                                      shown->deleteChosen();
                                              });
    // Deleting takes a click: Return must not delete a person's photos.
    remove->setDefault(false);
    // Focus on Cancel makes the harmless answer the one the keyboard reaches first.
    cancel->setFocus();
    question->setAttribute(Qt::WA_DeleteOnClose);
    // open returns at once, so the answer arrives later through the callback.
    question->open();
}

void FreeUpSpaceSheet::reject() {
    // Escape and closing the window do what the sheet's own button of the phase does.
    model_->cancel();
    // Read after cancel, as cancel may change the phase. If the model is still deleting, the sheet
    // stays open so the outcome can be shown, and Done closes it then.
    if (model_->phase().kind != Kind::deleting)
        ToolSheet::reject();
}

} // namespace corvane
