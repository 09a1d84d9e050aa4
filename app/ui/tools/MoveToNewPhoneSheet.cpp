/*
 * Shows a phone move as three pages (copy from the old phone, copy to the new one, check) and
 * turns clicks into calls on the shared MoveModel. Control runs in a circle: a click changes the
 * model, its signals call the show methods, and these redraw from the model's step and phase.
 * showGrid, showMoves and showStep end in showPages, which settles visibility, status, buttons and
 * guide together. The tick grid, the app rows and the buttons are rebuilt only when their content
 * differs from what is on screen, so frequent progress signals leave them in place.
 */
#include "app/ui/tools/MoveToNewPhoneSheet.h"

#include "app/autocopy/AppModelLink.h"
#include "app/browser/FilePanels.h"
#include "app/move/MoveTexts.h"
#include "app/platform/Convert.h"
#include "app/platform/Notice.h"
#include "app/platform/NoticePresenter.h"
#include "app/ui/kit/FolderRow.h"
#include "app/ui/kit/SheetHeader.h"
#include "app/ui/kit/Symbol.h"
#include "app/ui/tools/AfterRestoreSteps.h"
#include "app/ui/tools/MoveGridCell.h"
#include "app/ui/tools/MoveStatusLine.h"
#include "app/ui/tools/RestoreGuideView.h"
#include "app/ui/tools/ToolSheetParts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <functional>

namespace corvane {

namespace {

using Step = MoveModel::Step;
using Kind = MoveModel::Phase::Kind;
using Does = MoveTexts::Button::Does;

// Used for both the placing of the boxes and the row count in gridHeight, so the two agree on
// where a row ends.
constexpr int columns = 3;
// The distance from one row to the next, gap included: a box is 22 - 4 = 18 high and the grid adds
// 4 beneath it.
constexpr int rowHeight = 22;
constexpr int rowGap = 4;
// The grid never shrinks below two rows: fewer, and it would hardly read as a list.
constexpr int shortestGrid = 2 * rowHeight;
// One fixed height for the three pages, so that changing steps doesn't resize the sheet or move
// the status line and buttons.
constexpr int pageHeight = 300;
// Progress signals redraw the status line as well; this timer covers the time between them, so
// that what is shown doesn't stand still when no signal comes.
constexpr auto progressRefresh = std::chrono::seconds(5);

// Texts with the phone's name in them are shown as they are, never read as markup.
QLabel *wrapped(const QString &text = {}) {
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLabel *secondary(const QString &text = {}) {
    QLabel *label = wrapped(text);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// Builds the widgets, then connects the model, then draws for the first time. The order matters
// because the drawing methods reach into the pages, the status line and the button row without
// checking that they exist.
MoveToNewPhoneSheet::MoveToNewPhoneSheet(std::shared_ptr<MoveModel> model, QWidget *parent)
    : ToolSheet(560,
                new SheetHeader(
                    QStringLiteral("arrow.right.arrow.left.circle"), QStringLiteral("Move to New Phone"),
                    QStringLiteral("Copy what matters from your old phone to your new one through "
                                   "this computer, then check that nothing was missed.")),
                parent),
      model_(std::move(model)) {
    auto *picker = new QWidget;
    auto *pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(0);
    steps = new QButtonGroup(this);
    const QString titles[] = {QStringLiteral("1. Copy from Old Phone"),
                              QStringLiteral("2. Copy to New Phone"), QStringLiteral("3. Check")};
    // The index serves as button id, page number and Step value at once, so titles, pages and the
    // enum must keep the same order.
    for (int index = 0; index < 3; ++index) {
        auto *segment = new QPushButton(titles[index]);
        segment->setCheckable(true);
        // In a dialog a push button takes over Return when it has the focus unless autoDefault is
        // off. Return is meant for the button row at the bottom.
        segment->setAutoDefault(false);
        steps->addButton(segment, index);
        pickerRow->addWidget(segment);
    }
    addContent(picker);

    pages = new QStackedWidget;
    pages->addWidget(makeFromOld());
    pages->addWidget(makeToNew());
    pages->addWidget(makeCheck());
    pages->setFixedHeight(pageHeight);
    addContent(pages);

    // The status line and the buttons stay in sight under the page, whose part scrolls on a
    // screen too short for the whole sheet.
    status = new MoveStatusLine;
    status->setMinimumHeight(36);
    addPinned(status);

    buttons = new QWidget;
    buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    addPinned(buttons);

    refresh = new QTimer(this);
    refresh->setInterval(progressRefresh);
    connect(refresh, &QTimer::timeout, this, [this] { status->present(*model_); });

    // idClicked comes from the user's clicks and not from setChecked, so showStep can tick the
    // segment of the current step without calling setStep again.
    connect(steps, &QButtonGroup::idClicked, this,
            [this](int index) { model_->setStep(static_cast<Step>(index)); });
    MoveModel *shown = model_.get();
    // The model handles its new step before the sheet draws it, and the guide is closed first so
    // that it doesn't reopen by itself on a later return to step 2.
    connect(shown, &MoveModel::currentStepChanged, this, [this] {
        model_->stepChanged();
        guiding = false;
        showStep();
    });
    connect(shown, &MoveModel::foldersChanged, this, &MoveToNewPhoneSheet::showGrid);
    connect(shown, &MoveModel::appsChanged, this, &MoveToNewPhoneSheet::showGrid);
    connect(shown, &MoveModel::destinationChanged, this,
            [this] { destination->setFolder(model_->destination()); });
    connect(shown, &MoveModel::movesChanged, this, &MoveToNewPhoneSheet::showMoves);
    connect(shown, &MoveModel::chosenMoveChanged, this, &MoveToNewPhoneSheet::showMoves);
    // These signals can come often during a scan. Sending them to showPages is cheap, as it reuses
    // the existing rows and buttons when nothing about them has changed.
    for (auto changed :
         {&MoveModel::phaseChanged, &MoveModel::filesCheckedChanged, &MoveModel::scanFractionChanged,
          &MoveModel::scanFolderChanged, &MoveModel::queuedSoFarChanged, &MoveModel::phoneSilentChanged,
          &MoveModel::fromOldEndedChanged})
        connect(shown, changed, this, &MoveToNewPhoneSheet::showPages);
    showGrid();
    showMoves();
    showStep();
}

// Rounds up to whole rows: 7 cells give (7 + 2) / 3 = 3 rows, which is 66 high, and 6 cells give 2
// rows, 44 high. No cells give 0.
int MoveToNewPhoneSheet::gridHeight(std::size_t cells) {
    const int rows = int((cells + columns - 1) / columns);
    return rowHeight * rows;
}

QString MoveToNewPhoneSheet::phone() const { return model_->phoneName(); }

// Creates the widgets of step 1 but leaves the grid empty; showGrid fills it once the model knows
// the folders and apps, and showPages swaps the looking text for the grid.
QWidget *MoveToNewPhoneSheet::makeFromOld() {
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto *from = new QGroupBox(QStringLiteral("From this phone"));
    auto *inside = new QVBoxLayout(from);
    inside->setContentsMargins(6, 6, 6, 6);
    inside->setSpacing(8);
    looking = secondary(QStringLiteral("Looking at the phone\u2026"));
    inside->addWidget(looking);
    gridArea = new QScrollArea;
    gridArea->setWidgetResizable(true);
    gridArea->setFrameShape(QFrame::NoFrame);
    // The scroll bar stays on whether needed or not, so the columns keep their width when the
    // number of rows changes. The grid's right margin of 12 holds the boxes off it.
    gridArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    gridArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *cells = new QWidget;
    grid = new QGridLayout(cells);
    grid->setContentsMargins(0, 0, 12, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(rowGap);
    grid->setAlignment(Qt::AlignTop);
    for (int column = 0; column < columns; ++column)
        grid->setColumnStretch(column, 1);
    gridArea->setWidget(cells);
    inside->addWidget(gridArea);
    whatsApp = secondary(
        QStringLiteral("Just before copying: Airplane mode on (Wi-Fi off too), then a fresh WhatsApp "
                       "backup (Settings \u2192 Chats \u2192 Chat backup \u2192 Back up), so no "
                       "message is missed."));
    inside->addWidget(whatsApp);
    // The page's spare room goes to the grid first.
    column->addWidget(from, 1);
    auto *to = new QGroupBox(QStringLiteral("To this computer"));
    auto *toRow = new QVBoxLayout(to);
    destination = new FolderRow(model_->destination(), [this] { chooseDestination(); });
    toRow->addWidget(destination);
    column->addWidget(to);
    column->addStretch();
    return page;
}

// Called once for step 2 and once for step 3. Both pickers show the same choice from the model,
// which is why they are collected in lists that showMoves and showPages go through.
QWidget *MoveToNewPhoneSheet::makeMovePicker() {
    auto *box = new QGroupBox(QStringLiteral("From this computer"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(6, 6, 6, 6);
    auto *picker = new QComboBox;
    picker->setAccessibleName(QStringLiteral("Move"));
    picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // activated is sent for the user's choices and not for changes made in code, so showMoves can
    // refill the picker without choosing a move. The range test turns away the "None yet" entry,
    // which has index 0 while the list of moves is empty.
    connect(picker, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && std::size_t(index) < model_->moves().size())
            model_->setChosenMove(model_->moves()[std::size_t(index)]);
    });
    auto *choose = new QPushButton(QStringLiteral("Choose Folder\u2026"));
    choose->setAutoDefault(false);
    connect(choose, &QPushButton::clicked, this, &MoveToNewPhoneSheet::chooseMove);
    row->addWidget(picker);
    row->addWidget(choose);
    movePickers.push_back(picker);
    chooseButtons.push_back(choose);
    return box;
}

// noMove and everything exclude each other, and showPages picks one by whether a move is chosen.
// The column is kept in toNewColumn because the steps after a restore are inserted into it later.
QWidget *MoveToNewPhoneSheet::makeToNew() {
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(makeMovePicker());
    noMove = secondary(QStringLiteral("Connect your old phone first and use step 1, Copy from Old Phone."));
    everything = secondary();
    auto *apps = new QWidget;
    appsColumn = new QVBoxLayout(apps);
    appsColumn->setContentsMargins(0, 0, 0, 0);
    appsColumn->setSpacing(6);
    continueHint = ToolSheetParts::secondary(
        QStringLiteral("Continue shows what to do on the phone before copying."), true);
    // The hint is the column's last item for good: showAppsInMove puts the app rows before it and
    // clears down to it.
    appsColumn->addWidget(continueHint);
    appsInMove = ToolSheetParts::box(QStringLiteral("Apps in this move"), apps);
    column->addWidget(noMove);
    column->addWidget(everything);
    column->addWidget(appsInMove);
    column->addStretch();
    toNewColumn = column;
    return page;
}

QWidget *MoveToNewPhoneSheet::makeCheck() {
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(makeMovePicker());
    checkText = secondary();
    column->addWidget(checkText);
    column->addStretch();
    return page;
}

// The look happens here and not in the constructor, so a sheet that is built but not yet shown
// leaves the phone alone.
void MoveToNewPhoneSheet::showEvent(QShowEvent *event) {
    ToolSheet::showEvent(event);
    // A window brought back from the task bar is shown again: the look is the sheet's first
    // sight of the phone, never a second task in place of a running step.
    if (event->spontaneous() || looked)
        return;
    looked = true;
    model_->lookAtPhone();
}

void MoveToNewPhoneSheet::showStep() {
    steps->button(int(model_->step()))->setChecked(true);
    pages->setCurrentIndex(int(model_->step()));
    showPages();
}

// Compares the apps and folders wanted with the boxes on screen and rebuilds only if a key or
// title differs. Apps come first, then folders, in the model's order.
void MoveToNewPhoneSheet::showGrid() {
    struct Cell {
        QString key;
        QString symbol;
        QString title;
        QString help;
        bool on;
        std::function<void(bool)> toggle;
    };
    std::vector<Cell> wanted;
    for (const AppBackupModel::Found &app : model_->apps()) {
        const QString id = app.app.id;
        // The prefix keeps an app and a folder of the same name apart in the comparison. The
        // callback holds a copy of the id, not a reference into the model's list, which may have
        // been replaced by the time the box is ticked.
        wanted.push_back({QStringLiteral("app:") + id, app.app.symbol, app.app.name, app.app.copies,
                          app.enabled, [this, id](bool on) { model_->setAppEnabled(id, on); }});
    }
    for (const MoveModel::TopFolder &folder : model_->folders()) {
        const QString name = folder.name;
        wanted.push_back({QStringLiteral("folder:") + name, QStringLiteral("folder"), folder.label,
                          folder.label, folder.enabled,
                          [this, name](bool on) { model_->setFolderEnabled(name, on); }});
    }
    // A tick changes its box in place: the box being clicked is never taken away under it.
    const bool sameCells = std::ranges::equal(wanted, cells, [](const Cell &cell, const auto &shown) {
        return cell.key == shown.first && cell.title == shown.second->name();
    });
    if (sameCells) {
        for (std::size_t index = 0; index < wanted.size(); ++index) {
            // Without the blocker setChecked would send toggled, and the value just read from the
            // model would be written straight back to it.
            const QSignalBlocker quiet(cells[index].second);
            cells[index].second->setChecked(wanted[index].on);
        }
        showPages();
        return;
    }
    for (const auto &[key, box] : cells) {
        box->hide();
        // Deletion waits for the event loop because this may run inside a signal that one of these
        // boxes sent. Hiding takes them off the screen until then.
        box->deleteLater();
    }
    cells.clear();
    for (const Cell &cell : wanted) {
        auto *box = new MoveGridCell(cell.symbol, cell.title, rowHeight - rowGap);
        // Ticked before toggled is connected, so setting up the box doesn't count as a user's
        // choice.
        box->setChecked(cell.on);
        box->setToolTip(cell.help);
        connect(box, &QCheckBox::toggled, this, cell.toggle);
        // The box's place follows from how many came before it: the fifth has at = 4 and lands in
        // row 1, column 1.
        const int at = int(cells.size());
        grid->addWidget(box, at / columns, at % columns);
        cells.emplace_back(cell.key, box);
    }
    // As tall as its rows where the page has the room, so that no row waits behind the scroll
    // bar while the page stands empty below; the page's room decides where it has not.
    const int allRows = gridHeight(cells.size());
    // With 3 cells the minimum is one row, 22, as the shortest grid of 44 would leave a blank row;
    // with 12 cells the minimum is 44 and the maximum 88.
    gridArea->setMinimumHeight(std::min(allRows, shortestGrid));
    gridArea->setMaximumHeight(allRows);
    showPages();
}

// Refills both pickers from scratch, so their order matches the model's and an index in the picker
// is an index into moves.
void MoveToNewPhoneSheet::showMoves() {
    const std::vector<PhoneMove> &moves = model_->moves();
    for (QComboBox *picker : movePickers) {
        picker->clear();
        if (moves.empty())
            picker->addItem(QStringLiteral("None yet"));
        for (const PhoneMove &move : moves) {
            const QDateTime when = QDateTime::fromSecsSinceEpoch(
                std::chrono::duration_cast<std::chrono::seconds>(move.updated.time_since_epoch()).count());
            picker->addItem(move.phoneName + QStringLiteral(", ") +
                            QLocale().toString(when.date(), QLocale::ShortFormat));
        }
        const auto chosen =
            model_->chosenMove() ? std::ranges::find(moves, *model_->chosenMove()) : moves.end();
        // With no moves the "None yet" entry is selected. With moves but none chosen, or a chosen
        // one that isn't in the list, -1 leaves the picker blank instead of naming a wrong move.
        picker->setCurrentIndex(moves.empty() ? 0 : chosen == moves.end() ? -1 : int(chosen - moves.begin()));
    }
    showPages();
}

// The common end of each redraw. It can run at any time and in any phase, since it sets both
// states of what it shows and hides. Steps, pickers and folder buttons are locked while a task
// runs, so its move and step can't be changed under it.
void MoveToNewPhoneSheet::showPages() {
    const MoveModel::Phase &phase = model_->phase();
    // Step 1 waiting for its phone is still under way.
    const bool working = phase.kind == Kind::working || phase.kind == Kind::waiting;
    const bool isLooking = phase.kind == Kind::looking;
    for (QAbstractButton *segment : steps->buttons())
        segment->setEnabled(!working);
    looking->setVisible(isLooking);
    gridArea->setVisible(!isLooking);
    whatsApp->setVisible(!isLooking && model_->hasWhatsApp());
    for (QComboBox *picker : movePickers)
        picker->setEnabled(!working);
    for (QPushButton *choose : chooseButtons)
        choose->setEnabled(!working);

    const std::optional<PhoneMove> &chosen = model_->chosenMove();
    noMove->setVisible(!chosen);
    everything->setVisible(chosen.has_value());
    everything->setText(QStringLiteral("Everything is copied into the same folders on ") + phone() +
                        QStringLiteral(". Nothing on it is replaced."));
    const std::vector<BackupApp> apps = chosen ? MoveModel::appsIn(*chosen) : std::vector<BackupApp>();
    showAppsInMove(apps);
    appsInMove->setVisible(chosen && phase.kind != Kind::queued && !apps.empty());
    showAfterRestore();
    checkText->setText(QStringLiteral("Checks that every file of the move is on ") + phone() +
                       QStringLiteral(", with the same size. Nothing is changed on the phone."));
    showStatus();
    showButtons();
    showGuide();
}

void MoveToNewPhoneSheet::showAppsInMove(const std::vector<BackupApp> &apps) {
    std::vector<QString> ids;
    for (const BackupApp &app : apps)
        ids.push_back(app.id);
    // Set before the early return, so it is right even when the rows are kept.
    continueHint->setVisible(RestoreGuide::hasSteps(apps));
    if (ids == appsShown)
        return;
    // Stops at one item left, which is the hint.
    while (appsColumn->count() > 1) {
        QLayoutItem *item = appsColumn->takeAt(0);
        item->widget()->hide();
        item->widget()->deleteLater();
        delete item;
    }
    for (const BackupApp &app : apps) {
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto *symbol = new QLabel;
        symbol->setPixmap(Symbol::pixmap(app.symbol, 16, Tint::accent));
        line->addWidget(symbol, 0, Qt::AlignTop);
        line->addWidget(new QLabel(app.name), 0, Qt::AlignTop);
        // The two blanks between the name and its summary.
        line->addSpacing(row->fontMetrics().horizontalAdvance(QStringLiteral("  ")));
        line->addWidget(ToolSheetParts::secondary(app.restoreSummary, true), 1);
        // Inserting just before the last item keeps the apps in their order and the hint beneath
        // them.
        appsColumn->insertWidget(appsColumn->count() - 1, row);
    }
    appsShown = std::move(ids);
}

// Creates the steps when the chosen move is queued and takes them away when that no longer holds.
// In between the same widget stays, so repeated redraws don't build it anew.
void MoveToNewPhoneSheet::showAfterRestore() {
    const std::optional<PhoneMove> &chosen = model_->chosenMove();
    const bool shows = chosen && model_->phase().kind == Kind::queued;
    if (shows && !afterRestore) {
        std::vector<BackupApp> after;
        for (const BackupApp &app : MoveModel::appsIn(*chosen))
            if (!app.after.empty())
                after.push_back(app);
        // No app of the move has steps to take: a heading over nothing would only puzzle.
        if (after.empty())
            return;
        afterRestore = new AfterRestoreSteps(after);
        // Placed by the position of the apps box, which is hidden in this phase, so the steps
        // appear where it stood and above the stretch.
        toNewColumn->insertWidget(toNewColumn->indexOf(appsInMove) + 1, afterRestore);
    } else if (!shows && afterRestore) {
        afterRestore->hide();
        afterRestore->deleteLater();
        afterRestore = nullptr;
    }
}

void MoveToNewPhoneSheet::setGuiding(bool on) {
    guiding = on;
    showPages();
}

// Decides between "Continue" and a direct copy. actionTitle and act both ask it, so the button's
// wording matches what a press does.
bool MoveToNewPhoneSheet::continues() const {
    const std::optional<PhoneMove> &chosen = model_->chosenMove();
    return chosen && RestoreGuide::hasSteps(MoveModel::appsIn(*chosen));
}

// Swaps the page, status line and buttons for the restore guide and back. The guiding flag alone
// isn't enough: step 2, a chosen move and the ready phase are needed too, so the guide goes away
// by itself when one of them ends.
void MoveToNewPhoneSheet::showGuide() {
    const std::optional<PhoneMove> &chosen = model_->chosenMove();
    const bool on = guiding && model_->step() == Step::toNew && chosen && model_->phase().kind == Kind::ready;
    if (on && !guide) {
        // The guide's callbacks hold a guarded pointer, which turns null if the sheet is destroyed
        // before they are called.
        QPointer<MoveToNewPhoneSheet> self(this);
        auto made = std::make_unique<RestoreGuide>(
            MoveModel::appsIn(*chosen), Convert::toPath(chosen->folder) / "Apps", phone(),
            [self] {
                if (self)
                    self->setGuiding(false);
            },
            [self] {
                if (!self)
                    return;
                // The guide is closed before the copy starts, which brings the status line and
                // buttons back in time to show it.
                self->setGuiding(false);
                if (AppModelLink *link = AppModelLink::model())
                    self->model_->copyToNew(*link);
            });
        // Step 2 copies the move's folders as well as its apps.
        std::vector<QString> copied;
        // Several places of a move can share a label. Each label is listed once, at its first
        // appearance, so labels A, B, A give A, B.
        for (const MoveModel::Place &place :
             MoveModel::places(*chosen, Convert::toQString(model_->storage.displayName())))
            if (std::ranges::find(copied, place.label) == copied.end())
                copied.push_back(place.label);
        made->setCopied(std::move(copied));
        guide = new RestoreGuideView(std::move(made), QStringLiteral("Copy to ") + phone());
        addContent(guide);
        guide->show();
    } else if (!on && guide) {
        guide->hide();
        // Deferred because this can be reached from the guide's own callback, through setGuiding
        // and showPages, and the guide must outlive that call.
        guide->deleteLater();
        guide = nullptr;
    } else {
        // Nothing was opened or closed, so the sheet isn't resized on an ordinary redraw.
        return;
    }
    pages->setVisible(!guide);
    status->setVisible(!guide);
    buttons->setVisible(!guide);
    adjustSize();
}

void MoveToNewPhoneSheet::showStatus() {
    status->present(*model_);
    const bool progressShown = model_->phase().kind == Kind::working && model_->step() == Step::fromOld;
    // Calling start on a running timer begins its interval again. With signals arriving faster
    // than every five seconds it would then never fire, so it is started only when idle.
    if (progressShown && !refresh->isActive())
        refresh->start();
    else if (!progressShown)
        refresh->stop();
}

QString MoveToNewPhoneSheet::actionTitle() const {
    const MoveModel::Phase &phase = model_->phase();
    switch (model_->step()) {
    case Step::fromOld:
        return QStringLiteral("Copy to This Computer");
    case Step::toNew:
        if (continues())
            return QStringLiteral("Continue");
        return QStringLiteral("Copy to ") + phone();
    case Step::check:
        if (phase.kind == Kind::checked && phase.check.missingCount() > 0)
            return QStringLiteral("Copy Missing Files");
        return QStringLiteral("Check ") + phone();
    }
    return {};
}

// Step 1 needs at least one ticked folder or app and a finished look at the phone; step 2 needs a
// chosen move. In step 3 a check that found files missing is enough, otherwise a move must be
// chosen.
bool MoveToNewPhoneSheet::actionEnabled() const {
    const MoveModel::Phase &phase = model_->phase();
    switch (model_->step()) {
    case Step::fromOld:
        return phase.kind != Kind::looking &&
               (std::ranges::any_of(model_->folders(), &MoveModel::TopFolder::enabled) ||
                std::ranges::any_of(model_->apps(), &AppBackupModel::Found::enabled));
    case Step::toNew:
        return model_->chosenMove().has_value();
    case Step::check:
        return (phase.kind == Kind::checked && phase.check.missingCount() > 0) ||
               model_->chosenMove().has_value();
    }
    return false;
}

void MoveToNewPhoneSheet::showButtons() {
    std::vector<MoveTexts::Button> wanted =
        MoveTexts::buttons(model_->phase(), model_->step(), actionTitle(), model_->fromOldEnded());
    // The row stays while it is the same row: a press landing between two redraws of the
    // progress finds its button still there.
    if (wanted != buttonsShown) {
        while (QLayoutItem *item = buttonRow->takeAt(0)) {
            if (QWidget *widget = item->widget()) {
                widget->hide();
                widget->deleteLater();
            }
            delete item;
        }
        // The old action button is on its way to deletion, and the new row may have none, so the
        // pointer is cleared before the loop.
        actionButton = nullptr;
        buttonRow->addStretch();
        for (const MoveTexts::Button &button : wanted) {
            auto *pushed = new QPushButton(button.title);
            // Both flags follow isDefault. A button left with autoDefault on would answer Return
            // as soon as it had the focus, whatever it does.
            pushed->setDefault(button.isDefault);
            pushed->setAutoDefault(button.isDefault);
            if (button.does == Does::action)
                actionButton = pushed;
            const int does = int(button.does);
            connect(pushed, &QPushButton::clicked, this, [this, does] { press(does); });
            buttonRow->addWidget(pushed);
        }
        buttonsShown = std::move(wanted);
    }
    // Kept outside the rebuild because ticking a folder or choosing a move can change whether the
    // action is possible while the row stays the same.
    if (actionButton)
        actionButton->setEnabled(actionEnabled());
}

// Escape arrives here. An open guide gets it first; otherwise MoveTexts::escape names the matching
// press for the phase, and when it names none the sheet stays open.
void MoveToNewPhoneSheet::reject() {
    if (guide) {
        guide->escape();
        return;
    }
    if (const std::optional<Does> escape =
            MoveTexts::escape(model_->phase(), model_->step(), model_->fromOldEnded()))
        press(int(*escape));
}

void MoveToNewPhoneSheet::press(int does) {
    switch (static_cast<Does>(does)) {
    case Does::stop:
        model_->stop();
        break;
    case Does::close:
        // Closes through done and not reject, since reject leads back to press and the two would
        // call each other without end.
        done(QDialog::Rejected);
        break;
    case Does::stopThenClose:
        model_->stop();
        done(QDialog::Rejected);
        break;
    case Does::action:
        act();
        break;
    }
}

// Carries out the main button for the current step. The copies need the app's link and are not
// started when there is none; the check and the guide do without it.
void MoveToNewPhoneSheet::act() {
    AppModelLink *link = AppModelLink::model();
    const MoveModel::Phase &phase = model_->phase();
    switch (model_->step()) {
    case Step::fromOld:
        if (link)
            model_->copyFromOld(*link);
        return;
    case Step::toNew:
        if (continues())
            setGuiding(true);
        else if (link)
            model_->copyToNew(*link);
        return;
    case Step::check:
        if (phase.kind == Kind::checked && phase.check.missingCount() > 0) {
            // Missing files are copied by step 2, so the sheet moves there first and its status
            // then speaks of that step. The copy starts directly, without the guide that Continue
            // would open.
            model_->setStep(Step::toNew);
            if (link)
                model_->copyToNew(*link);
        } else {
            model_->check();
        }
        return;
    }
}

void MoveToNewPhoneSheet::chooseDestination() {
    // The sheet can be destroyed while the panel is open, so self is tested before model_ is
    // touched again. A cancelled panel or an empty choice leaves the destination as it was.
    QPointer<MoveToNewPhoneSheet> self(this);
    OpenPanel panel = OpenPanel::folder(QStringLiteral("Keep the move in"), QStringLiteral("Choose"),
                                        model_->destination().parent_path());
    const PanelRunner::Result chosen = FilePanels::run(panel);
    if (!self || chosen.response != PanelRunner::ok || chosen.urls.empty())
        return;
    model_->setDestination(chosen.urls.front());
}

// A folder the user points to becomes a move only if the model accepts it; a refusal is answered
// with a notice. The pickers aren't touched here, as they follow the model's signals.
void MoveToNewPhoneSheet::chooseMove() {
    QPointer<MoveToNewPhoneSheet> self(this);
    OpenPanel panel =
        OpenPanel::folder(QStringLiteral("Use the move in"), QStringLiteral("Choose"), std::nullopt);
    const PanelRunner::Result chosen = FilePanels::run(panel);
    if (!self || chosen.response != PanelRunner::ok || chosen.urls.empty())
        return;
    if (!model_->add(chosen.urls.front()))
        Notice::presenter().show(QStringLiteral("Not a move"),
                                 QStringLiteral("That folder wasn't made by Move to New Phone."), {},
                                 {QStringLiteral("OK")}, Notice::Style::info, nullptr);
}

} // namespace corvane
