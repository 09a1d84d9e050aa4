/*
 * Shows an AppBackupModel as a sheet: the apps found with a checkbox each, the destination, a
 * status line and the buttons that fit the current phase. Clicks go to the model, and its signals
 * come back to showApps() and showPhase(), which set the widgets from the model's state. The sheet
 * keeps no phase of its own, so a change made elsewhere in the model shows up the same way. The
 * search for apps starts when the sheet is shown, not when it is built.
 */
#include "app/ui/tools/AppBackupSheet.h"

#include "app/autocopy/AppModelLink.h"
#include "app/browser/FilePanels.h"
#include "app/ui/kit/FolderRow.h"
#include "app/ui/kit/SheetHeader.h"
#include "app/ui/kit/Symbol.h"
#include "app/ui/tools/AppToolTexts.h"
#include "app/ui/tools/ReturningPhone.h"
#include "app/ui/tools/StatusLine.h"
#include "app/ui/tools/ToolSheetParts.h"

#include <QGroupBox>

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace corvane {

namespace {

QString headerText(const AppBackupModel &model) {
    return QStringLiteral("Copy chat backups and media from apps on ") + model.phoneName() +
           QStringLiteral(" to this computer, to keep them or to move them to a new phone with Restore Apps. "
                          "Files already copied are skipped.");
}

QLabel *caption(const QString &text) { return ToolSheetParts::secondary(text, true); }

} // namespace

// The header text reads the model parameter while the base class is set up, before the pointer is
// moved into model_. From then on the parameter is empty, and the body has to use model_.
AppBackupSheet::AppBackupSheet(std::shared_ptr<AppBackupModel> model, QWidget *parent)
    : ToolSheet(
          540,
          new SheetHeader(QStringLiteral("apps.iphone"), QStringLiteral("Back Up Apps"), headerText(*model)),
          parent),
      model_(std::move(model)),
      destination(new FolderRow(model_->destination(), [this] { chooseDestination(); })),
      status(new StatusLine) {
    addContent(ToolSheetParts::box(QStringLiteral("Apps on the phone"), appsBox()));
    addContent(ToolSheetParts::box(QStringLiteral("To this computer"), destination));
    addContent(onConnectToggle());
    addContent(
        caption(QStringLiteral("Only an app can read its own chat backups. Other apps' logins and settings "
                               "can't be copied over a cable: the new phone's own setup copies those.")));
    addContent(status);
    // The buttons are made once and kept under their titles. showPhase() shows those whose titles
    // AppToolTexts::backupButtons() lists, so the spelling must be the same in both places.
    for (const QString &title : {QStringLiteral("Cancel"), QStringLiteral("Stop"), QStringLiteral("Back Up"),
                                 QStringLiteral("Done")})
        buttons[title] = addButton(title, false);
    // Cancel goes through reject() and closes the sheet, while Stop just cancels the model and
    // leaves the sheet open to show what follows.
    connect(buttons[QStringLiteral("Cancel")], &QPushButton::clicked, this, &AppBackupSheet::reject);
    connect(buttons[QStringLiteral("Stop")], &QPushButton::clicked, this, [this] { model_->cancel(); });
    connect(buttons[QStringLiteral("Back Up")], &QPushButton::clicked, this, &AppBackupSheet::backUp);
    connect(buttons[QStringLiteral("Done")], &QPushButton::clicked, this, &QDialog::accept);

    connect(model_.get(), &AppBackupModel::foundChanged, this, &AppBackupSheet::showApps);
    // A phase change also affects the list of apps, whose rows are hidden while a search runs.
    connect(model_.get(), &AppBackupModel::phaseChanged, this, &AppBackupSheet::showApps);
    connect(model_.get(), &AppBackupModel::phaseChanged, this, &AppBackupSheet::showPhase);
    connect(model_.get(), &AppBackupModel::filesCheckedChanged, this, &AppBackupSheet::showPhase);
    connect(model_.get(), &AppBackupModel::destinationChanged, this,
            [this] { destination->setFolder(model_->destination()); });
    // The phone back after an unplug: a look-up it cut short starts again.
    connect(model_.get(), &AppBackupModel::deviceChanged, this, [this] {
        if (model_->phase().kind == AppBackupModel::Phase::Kind::looking)
            model_->lookForApps();
    });
    showApps();
    showPhase();
    if (model_->device)
        closesWithPhone(*model_->device, QStringLiteral("Back Up Apps"));
}

// Creates appsColumn and the three widgets that showApps() switches on and off, so it has to run
// before the first showApps(). The missing line is added last, and the app rows are later put in
// above it.
QWidget *AppBackupSheet::appsBox() {
    auto *apps = new QWidget;
    appsColumn = new QVBoxLayout(apps);
    appsColumn->setContentsMargins(0, 0, 0, 0);
    appsColumn->setSpacing(8);
    looking = ToolSheetParts::busyRow(QStringLiteral("Looking for apps\u2026"));
    appsColumn->addWidget(looking);
    noneFound = caption(QStringLiteral("None of the apps Corvane can back up were found on this phone."));
    appsColumn->addWidget(noneFound);
    missing = caption(QString());
    appsColumn->addWidget(missing);
    return apps;
}

void AppBackupSheet::showApps() {
    const bool isLooking = model_->phase().kind == AppBackupModel::Phase::Kind::looking;
    for (const AppBackupModel::Found &found : model_->found()) {
        // A reference into the map: a new app gets an empty entry, and assigning toggle below
        // fills it. An app found again keeps its row and is not added twice.
        QCheckBox *&toggle = toggles[found.app.id];
        if (!toggle) {
            auto *entry = new QWidget;
            auto *column = new QVBoxLayout(entry);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(1);
            toggle = new QCheckBox(found.app.name);
            toggle->setIcon(Symbol::icon(found.app.symbol));
            column->addWidget(toggle);
            QLabel *copies = caption(found.app.copies);
            copies->setContentsMargins(24, 0, 0, 0);
            column->addWidget(copies);
            // The last position belongs to the missing line, so rows go in just before it. With
            // the three widgets from appsBox(), the first row lands at index 2 and the next at 3,
            // in the order they were first found.
            appsColumn->insertWidget(appsColumn->count() - 1, entry);
            // Copies the id, since found is a reference that ends with the loop.
            connect(toggle, &QCheckBox::toggled, this,
                    [this, id = found.app.id](bool on) { model_->setEnabled(id, on); });
        }
        // Without this, setting the box from the model would emit toggled and call setEnabled() on
        // the model while its list is being walked.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(found.enabled);
    }
    // The parent holds both the checkbox and its caption, so hiding it hides the whole row.
    for (const auto &[id, toggle] : toggles)
        toggle->parentWidget()->setVisible(!isLooking);
    looking->setVisible(isLooking);
    noneFound->setVisible(!isLooking && model_->found().empty());
    const QString missingText = AppToolTexts::missingLine(model_->missing());
    missing->setText(missingText);
    missing->setVisible(!isLooking && !missingText.isEmpty());
    // The apps decide whether Back Up is enabled, so the buttons are brought up to date as well.
    showPhase();
    // The rows come after the sheet is shown: its height follows them, wrapped to its width.
    layout()->activate();
    resize(width(), layout()->totalHeightForWidth(width()));
}

QWidget *AppBackupSheet::onConnectToggle() {
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    auto *toggle = new QCheckBox(QStringLiteral("Back up apps when this phone connects"));
    // Set before the signal is connected, so opening the sheet doesn't save anything.
    toggle->setChecked(model_->backUpOnConnect());
    connect(toggle, &QCheckBox::toggled, this, [this](bool on) {
        model_->setBackUpOnConnect(on);
        model_->save();
    });
    column->addWidget(toggle);
    QLabel *detail =
        caption(QStringLiteral("Corvane shows what it found first, unless Copy without asking is on in "
                               "Settings \u2192 Transfers."));
    detail->setContentsMargins(24, 0, 0, 0);
    column->addWidget(detail);
    return content;
}

void AppBackupSheet::showPhase() {
    using Kind = AppBackupModel::Phase::Kind;
    const AppBackupModel::Phase &phase = model_->phase();
    status->setStatus(AppToolTexts::backupStatus(phase, model_->filesChecked()),
                      phase.kind == Kind::failed     ? StatusLine::Tone::failed
                      : phase.kind == Kind::finished ? StatusLine::Tone::done
                                                     : StatusLine::Tone::busy);

    const QStringList shown = AppToolTexts::backupButtons(phase);
    for (const auto &[title, button] : buttons) {
        button->setVisible(shown.contains(title));
        // The last title listed becomes the default button, the one Enter presses. The list must
        // not be empty, as last() needs an element.
        button->setDefault(title == shown.last());
    }
    // False for an empty list too, so Back Up stays disabled until at least one app is found and
    // ticked.
    const bool anyChosen = std::ranges::any_of(model_->found(), &AppBackupModel::Found::enabled);
    buttons[QStringLiteral("Back Up")]->setEnabled(anyChosen);
}

// The callback holds its own share of the model and no pointer to the sheet, so the model lives
// for as long as the callback is kept.
void AppBackupSheet::followPhone(AppModel &phones) {
    followReturningPhone(*this, phones,
                         [model = model_](ConnectedDevice &phone) { model->reconnect(phone); });
}

void AppBackupSheet::showEvent(QShowEvent *event) {
    ToolSheet::showEvent(event);
    // The window system also sends show events, for example when a minimised window is restored.
    // Only a show made by the program starts a search.
    if (!event->spontaneous())
        model_->lookForApps();
}

// Escape ends here too. The model is cancelled just in the phases that offer Cancel; in one that
// offers Stop instead, closing the sheet doesn't cancel the work here.
void AppBackupSheet::reject() {
    if (AppToolTexts::backupButtons(model_->phase()).contains(QStringLiteral("Cancel")))
        model_->cancel();
    ToolSheet::reject();
}

void AppBackupSheet::backUp() {
    // Without a link to the app model the click has no effect.
    if (AppModelLink *link = AppModelLink::model())
        model_->start(*link);
}

void AppBackupSheet::chooseDestination() {
    QPointer<AppBackupSheet> self(this);
    const PanelRunner::Result chosen = FilePanels::run(OpenPanel::folder(
        QStringLiteral("Back up apps to"), QStringLiteral("Choose"), model_->destination().parent_path()));
    // The panel runs its own event loop: the sheet may have gone with its phone meanwhile.
    if (!self || chosen.response != PanelRunner::ok || chosen.urls.empty())
        return;
    // The row showing the folder is not touched here: it follows the model's destinationChanged
    // signal.
    model_->setDestination(chosen.urls.front());
}

} // namespace corvane
