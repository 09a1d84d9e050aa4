/*
 * Lets the user pick a backup and its apps, then starts the restore in a RestoreAppsModel and
 * redraws from that model's signals. Clicks change the model; showBackups, showApps and showPhase
 * read it back into the widgets. showApps ends in showPhase, because the buttons depend on which
 * apps are chosen. `guiding` and the model's phase together decide whether the chooser or a guide
 * view shows, and the guide's callbacks lead back to setGuiding and restore. The body, status line
 * and buttons must exist before the first showApps, since showPhase uses them without checks.
 */
#include "app/ui/tools/RestoreAppsSheet.h"

#include "app/autocopy/AppModelLink.h"
#include "app/browser/FilePanels.h"
#include "app/ui/kit/SheetHeader.h"
#include "app/ui/kit/Symbol.h"
#include "app/ui/tools/AfterRestoreSteps.h"
#include "app/ui/tools/AppToolTexts.h"
#include "app/ui/tools/RestoreGuideView.h"
#include "app/ui/tools/ReturningPhone.h"
#include "app/ui/tools/StatusLine.h"
#include "app/ui/tools/ToolSheetParts.h"

#include <QGroupBox>
#include <QProgressBar>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Read once while the sheet is built, so the header keeps the phone name of that moment.
QString headerText(const RestoreAppsModel &model) {
    return QStringLiteral("Copy an app backup from this computer onto ") + model.phoneName() +
           QStringLiteral(", into the folders the apps look in. Nothing on the phone is replaced.");
}

} // namespace

// The base class is initialized before the members, so headerText still reads `model` before it is
// moved into model_.
RestoreAppsSheet::RestoreAppsSheet(std::shared_ptr<RestoreAppsModel> model, QWidget *parent)
    : ToolSheet(
          540,
          new SheetHeader(QStringLiteral("apps.iphone"), QStringLiteral("Restore Apps"), headerText(*model)),
          parent),
      model_(std::move(model)) {
    chooserBody = chooser();
    status = new StatusLine;
    addContent(chooserBody);
    addContent(status);
    // The titles double as keys: showPhase matches them against the titles from
    // AppToolTexts::restoreButtons, so a title changed here must change there too.
    for (const QString &title : {QStringLiteral("Cancel"), QStringLiteral("Stop"), QStringLiteral("Continue"),
                                 QStringLiteral("Restore"), QStringLiteral("Done")})
        buttons[title] = addButton(title, false);
    connect(buttons[QStringLiteral("Cancel")], &QPushButton::clicked, this, &QDialog::accept);
    connect(buttons[QStringLiteral("Done")], &QPushButton::clicked, this, &QDialog::accept);
    // Stop asks the model alone; the sheet redraws when the model reports its new phase.
    connect(buttons[QStringLiteral("Stop")], &QPushButton::clicked, this, [this] { model_->cancel(); });
    connect(buttons[QStringLiteral("Restore")], &QPushButton::clicked, this, &RestoreAppsSheet::restore);
    connect(buttons[QStringLiteral("Continue")], &QPushButton::clicked, this, [this] {
        // After a failed restore the guide shows again from its start.
        if (model_->phase().kind == RestoreAppsModel::Phase::Kind::failed)
            model_->cancel();
        setGuiding(true);
    });
    connect(model_.get(), &RestoreAppsModel::backupsChanged, this, &RestoreAppsSheet::showBackups);
    connect(model_.get(), &RestoreAppsModel::backupChanged, this, &RestoreAppsSheet::showBackups);
    connect(model_.get(), &RestoreAppsModel::availableChanged, this, &RestoreAppsSheet::showApps);
    connect(model_.get(), &RestoreAppsModel::readingChanged, this, &RestoreAppsSheet::showApps);
    connect(model_.get(), &RestoreAppsModel::phaseChanged, this, &RestoreAppsSheet::showPhase);
    connect(model_.get(), &RestoreAppsModel::filesCheckedChanged, this, &RestoreAppsSheet::showPhase);
    // The signals report later changes only, so the first state is drawn by hand. showApps calls
    // showPhase, which needs no call of its own here.
    showBackups();
    showApps();
    if (model_->device)
        closesWithPhone(*model_->device, QStringLiteral("Restore Apps"));
}

QWidget *RestoreAppsSheet::chooser() {
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto *from = new QWidget;
    auto *row = new QHBoxLayout(from);
    row->setContentsMargins(0, 0, 0, 0);
    picker = new QComboBox;
    picker->setAccessibleName(QStringLiteral("Backup"));
    auto *choose = new QPushButton(QStringLiteral("Choose Folder\u2026"));
    // Push buttons in a dialog answer Return by default; this keeps Return for the sheet's own
    // default button.
    choose->setAutoDefault(false);
    connect(choose, &QPushButton::clicked, this, &RestoreAppsSheet::chooseFolder);
    // `activated` is emitted for a user's choice, not for an index set in code, so refilling the
    // picker never changes the model's backup. The range check drops a click on "None found": with
    // no backups, index 0 is not below size 0.
    connect(picker, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(model_->backups().size()))
            model_->setBackup(model_->backups()[std::size_t(index)]);
    });
    row->addWidget(picker, 1);
    row->addWidget(choose);
    column->addWidget(ToolSheetParts::box(QStringLiteral("From this computer"), from));

    auto *apps = new QWidget;
    // Kept as a member because showApps appends the app entries to it, below the busy row and the
    // "no apps" text.
    appsColumn = new QVBoxLayout(apps);
    appsColumn->setContentsMargins(0, 0, 0, 0);
    appsColumn->setSpacing(10);
    reading = ToolSheetParts::busyRow(QStringLiteral("Looking for apps\u2026"));
    appsColumn->addWidget(reading);
    noApps = ToolSheetParts::secondary(QString(), false);
    appsColumn->addWidget(noApps);
    column->addWidget(ToolSheetParts::box(QStringLiteral("Apps in the backup"), apps));
    return content;
}

// Refills the picker from the model. Item positions must equal positions in backups(), because the
// picker's handler turns the index back into a backup.
void RestoreAppsSheet::showBackups() {
    const QSignalBlocker quiet(picker);
    picker->clear();
    for (const RestoreAppsModel::Backup &backup : model_->backups())
        picker->addItem(backup.name);
    if (model_->backups().empty())
        picker->addItem(QStringLiteral("None found"));
    // A backup missing from the list, or none chosen, selects row 0, which exists even for an
    // empty list thanks to "None found".
    const auto chosen = std::ranges::find(model_->backups(), model_->backup());
    picker->setCurrentIndex(
        chosen == model_->backups().end() ? 0 : static_cast<int>(chosen - model_->backups().begin()));
}

// Brings the app entries in line with the model. Entries are rebuilt when the set of ids differs;
// otherwise they stay and just their check marks are updated, so a click does not destroy the box
// it came from.
void RestoreAppsSheet::showApps() {
    // The map yields its keys in sorted order, so the model's ids are sorted before comparing.
    // Apps listed as b, a against entries a, b count as unchanged.
    std::vector<QString> shown;
    for (const auto &[id, toggle] : toggles)
        shown.push_back(id);
    std::vector<QString> ids;
    for (const RestoreAppsModel::Available &app : model_->available())
        ids.push_back(app.app.id);
    std::ranges::sort(ids);
    if (ids != shown) {
        // Another backup: its apps afresh. A toggle may be the one being clicked.
        for (const auto &[id, toggle] : toggles)
            toggle->deleteLater();
        toggles.clear();
        for (const RestoreAppsModel::Available &app : model_->available()) {
            auto *entry = new QWidget;
            auto *column = new QVBoxLayout(entry);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(1);
            auto *titleRow = new QHBoxLayout;
            auto *toggle = new QCheckBox(app.app.name);
            toggle->setIcon(Symbol::icon(app.app.symbol));
            // The id is captured by copy, so the handler does not depend on the model's list
            // staying as it is now.
            connect(toggle, &QCheckBox::toggled, this,
                    [this, id = app.app.id](bool on) { model_->setEnabled(id, on); });
            titleRow->addWidget(toggle);
            titleRow->addStretch(1);
            titleRow->addWidget(ToolSheetParts::secondary(AppToolTexts::holds(app), false));
            column->addLayout(titleRow);
            QLabel *summary = ToolSheetParts::secondary(app.app.restoreSummary, true);
            summary->setContentsMargins(24, 0, 0, 0);
            column->addWidget(summary);
            appsColumn->addWidget(entry);
            // The map holds the whole entry, title row and summary together, so deleting it
            // removes both; the check box is looked up inside it below.
            toggles[app.app.id] = entry;
        }
    }
    for (const RestoreAppsModel::Available &app : model_->available()) {
        auto *toggle = toggles[app.app.id]->findChild<QCheckBox *>();
        // Without the blocker, setChecked would emit toggled and send the model's own value back
        // to it.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(app.enabled);
    }
    noApps->setText(model_->backup()
                        ? QStringLiteral("This folder has no app backup made by Corvane.")
                        : QStringLiteral("No app backup on this computer yet. Connect the old phone and use "
                                         "Back Up Apps first."));
    reading->setVisible(model_->reading());
    // The text waits until reading is over, so an empty list is not called "no backup" while apps
    // are still being looked for.
    noApps->setVisible(!model_->reading() && model_->available().empty());
    showPhase();
}

std::vector<BackupApp> RestoreAppsSheet::enabledApps() const {
    std::vector<BackupApp> apps;
    for (const RestoreAppsModel::Available &available : model_->enabledApps())
        apps.push_back(available.app);
    return apps;
}

bool RestoreAppsSheet::isGuided() const { return RestoreGuide::hasSteps(enabledApps()); }

// Drops an existing guide even when `on` is true, so that showPhase builds a new one that starts
// from its first screen.
void RestoreAppsSheet::setGuiding(bool on) {
    guiding = on;
    // This can run inside a click on the guide's own Back button, so deletion waits for the event
    // loop. The pointer is cleared at once because showPhase tests it.
    if (guide) {
        guide->hide();
        guide->deleteLater();
        guide = nullptr;
    }
    showPhase();
}

// Derives everything visible from the phase, `guiding` and the chosen apps, so it can be called at
// any time and repeatedly. It creates or drops the guide, adds the closing steps, then sets the
// body, status line and buttons.
void RestoreAppsSheet::showPhase() {
    using Kind = RestoreAppsModel::Phase::Kind;
    const RestoreAppsModel::Phase &phase = model_->phase();
    // Once a restore leaves the choosing phase the guide goes away even though `guiding` stays
    // true; while scanning, the chooser is back with the status line and the sheet's own buttons.
    const bool showsGuide = guiding && phase.kind == Kind::choosing;
    const bool isFinished = phase.kind == Kind::finished;
    if (showsGuide && !guide) {
        // The guide keeps these callbacks, so they hold a guarded pointer and do nothing once the
        // sheet is destroyed.
        QPointer<RestoreAppsSheet> self(this);
        // The guide gets the apps enabled at this moment. The chooser is hidden while it shows, so
        // the check boxes cannot be clicked meanwhile.
        auto made = std::make_unique<RestoreGuide>(
            enabledApps(), model_->backup() ? model_->backup()->folder : std::filesystem::path("/"),
            model_->phoneName(),
            [self] {
                if (self)
                    self->setGuiding(false);
            },
            [self] {
                if (self)
                    self->restore();
            });
        guide = new RestoreGuideView(std::move(made), QStringLiteral("Restore"));
        addContent(guide);
        guide->show();
    } else if (!showsGuide && guide) {
        guide->hide();
        guide->deleteLater();
        guide = nullptr;
    }
    // Built once and then kept. When no app has steps, `finished` stays null and the test simply
    // runs again on the next call.
    if (isFinished && !finished) {
        std::vector<BackupApp> after;
        for (const BackupApp &app : enabledApps())
            if (!app.after.empty())
                after.push_back(app);
        // No restored app has steps to take: no heading over nothing.
        if (!after.empty()) {
            finished = new AfterRestoreSteps(after);
            addContent(finished);
            finished->show();
        }
    }
    chooserBody->setVisible(!showsGuide && !isFinished);

    status->setStatus(showsGuide ? QString() : AppToolTexts::restoreStatus(phase, model_->filesChecked()),
                      phase.kind == Kind::failed ? StatusLine::Tone::failed
                      : isFinished               ? StatusLine::Tone::done
                                                 : StatusLine::Tone::busy);

    // An empty list hides all the sheet's buttons while the guide shows its own row. Otherwise the
    // last title becomes the default: with Cancel, Restore it is Restore.
    const QStringList shown = showsGuide ? QStringList() : AppToolTexts::restoreButtons(phase, isGuided());
    for (const auto &[title, button] : buttons) {
        button->setVisible(shown.contains(title));
        // Return during a scan leaves it running: "Stop" is only ever clicked.
        button->setDefault(!shown.isEmpty() && title == shown.last() && title != QStringLiteral("Stop"));
    }
    const bool anyChosen = !model_->enabledApps().empty();
    // Indexing the map with a title the constructor did not add would insert a null pointer and
    // call through it.
    buttons[QStringLiteral("Continue")]->setEnabled(anyChosen);
    buttons[QStringLiteral("Restore")]->setEnabled(anyChosen);
    // The sheet's height follows the body it shows.
    adjustSize();
}

// With a guide open, Escape goes to the guide and the sheet stays open unless the guide's
// callbacks say otherwise.
void RestoreAppsSheet::reject() {
    if (guide) {
        guide->escape();
        return;
    }
    // Only a running scan is cancelled; in other phases the sheet closes and leaves the model as
    // it is.
    if (model_->phase().kind == RestoreAppsModel::Phase::Kind::scanning)
        model_->cancel();
    ToolSheet::reject();
}

// Reached from the Restore button and from the guide's start callback. Without an AppModelLink
// nothing starts and the phase stays as it was.
void RestoreAppsSheet::restore() {
    if (AppModelLink *link = AppModelLink::model())
        model_->start(*link);
}

// The callback shares ownership of the model instead of capturing the sheet, so it needs no guard
// of its own.
void RestoreAppsSheet::followPhone(AppModel &phones) {
    followReturningPhone(*this, phones,
                         [model = model_](ConnectedDevice &phone) { model->reconnect(phone); });
}

// The sheet may be destroyed while the panel is open, so `self` is tested before any member is
// touched. A cancelled panel or an empty choice changes nothing.
void RestoreAppsSheet::chooseFolder() {
    QPointer<RestoreAppsSheet> self(this);
    OpenPanel panel = OpenPanel::folder(QStringLiteral("Restore from the backup in"),
                                        QStringLiteral("Choose"), std::nullopt);
    const PanelRunner::Result chosen = FilePanels::run(panel);
    if (!self || chosen.response != PanelRunner::ok || chosen.urls.empty())
        return;
    // The picker is not touched here; showBackups refills it when the model signals a change.
    model_->add(chosen.urls.front());
}

} // namespace corvane
