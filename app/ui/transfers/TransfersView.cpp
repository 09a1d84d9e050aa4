/*
 * Lays out the transfers panel and keeps its rows in step with TransfersPanelModel. The
 * constructor builds the header, the empty page and the scrolling list once. After that, signals
 * lead either to updateHeader, which sets the header's texts and visibility, or to rebuild, which
 * also reads the entries anew and refills the list. Rows are kept in liveRows and historyRows and
 * reused from one pass to the next, as are the dividers. The buttons for retrying, pausing,
 * resuming and cancelling call the model directly; Clear asks first and then hands the model a
 * fixed set of ids.
 */
#include "app/ui/transfers/TransfersView.h"
#include "app/ui/kit/PanelText.h"

#include "app/phones/ConnectedDevice.h"
#include "app/platform/Defaults.h"
#include "app/transfers/TransferHistory.h"
#include "app/transfers/TransferManager.h"
#include "app/ui/browser/EmptyStateView.h"
#include "app/ui/kit/AlertDialog.h"
#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/Symbol.h"
#include "app/ui/transfers/HistoryRow.h"
#include "app/ui/transfers/TransferRow.h"
#include "app/ui/transfers/TransfersPanelModel.h"
#include "app/ui/transfers/TransfersPanelTexts.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int descriptionWidth = 240;

// Works on its own copy of the font. The weight is set on every call, so leaving it out makes a
// bold font normal.
QFont scaled(QFont font, double factor, QFont::Weight weight = QFont::Normal) {
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

// A small button as wide as its title and the style's margins: the style's narrowest text
// button is for dialogs, and four of them beside the title would not fit the panel's width.
QPushButton *smallButton(const QString &title, const QString &help = {}) {
    auto *button = new QPushButton(title);
    button->setFont(scaled(button->font(), 0.85));
    button->setToolTip(help);
    // Measured after setFont, since the width comes from the button's own font metrics. It is
    // fixed here once: a longer title set later would not widen the button.
    const QStyle *style = button->style();
    const int margins = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                        2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(title) + margins);
    return button;
}

// Rows go after the event that dropped them has been handled: it may have come from one
// of their own buttons.
void discard(QWidget *row) {
    // Hidden at once, because deleteLater leaves the row alive until control returns to the event
    // loop and it would otherwise still be seen.
    row->hide();
    row->deleteLater();
}

QFrame *divider() {
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// The order matters: the model exists before makeHeader connects buttons to it, the list before
// the section headers that take it as parent, and every widget before the closing rebuild, which
// touches them all. The model is a child of the view and goes with it.
TransfersView::TransfersView(TransferManager &transfers, TransferHistory &history, std::function<void()> hide,
                             QWidget *parent)
    : QWidget(parent), model_(new TransfersPanelModel(transfers, history, this)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader(std::move(hide)));
    column->addWidget(divider());

    content = new QStackedWidget;
    empty = new EmptyStateView(QStringLiteral("arrow.up.arrow.down"), QString());
    QLabel *description =
        PlainText::label(QStringLiteral("Files you copy to or from the phone appear here."));
    description->setAlignment(Qt::AlignHCenter);
    PanelText::makeSecondary(description);
    PlainText::wrap(description, descriptionWidth);
    empty->addDescription(description);
    content->addWidget(empty);

    scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is always there, so the rows keep their width when the list grows past the visible
    // height.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list = new QWidget;
    listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(12, 0, 12, 8);
    listLayout->setSpacing(0);
    inProgress = sectionHeader(QStringLiteral("In Progress"), 8);
    moreWaiting = PlainText::label(QString(), list);
    PanelText::makeSecondary(moreWaiting);
    moreWaiting->setContentsMargins(0, 4, 0, 4);
    // Maximum makes the size hint the upper limit of the height, so the label doesn't take up
    // spare room in the list.
    moreWaiting->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    periodHeader = sectionHeader(QString(), 10);
    scroll->setWidget(list);
    content->addWidget(scroll);
    column->addWidget(content, 1);

    connect(model_, &TransfersPanelModel::snapshotChanged, this, &TransfersView::rebuild);
    connect(model_, &TransfersPanelModel::periodChanged, this, &TransfersView::rebuild);
    connect(model_, &TransfersPanelModel::deviceChanged, this, &TransfersView::updateHeader);
    // Progress and a change of phone reach the header alone; the rows wait for a new snapshot or
    // period.
    connect(&transfers, &TransferManager::progressChanged, this, &TransfersView::updateHeader);
    // Other settings leave the panel as it is; this one has the entries read from the model again.
    // With the view as context object, the connection ends when the view is destroyed.
    connect(&Defaults::shared(), &Defaults::changed, this, [this](const QString &key) {
        if (key == QLatin1String("rememberTransferHistory"))
            rebuild();
    });
    rebuild();
}

TransfersView::~TransfersView() = default;

// Creates the header's widgets and stores those updateHeader changes later. The returned widget
// has no parent until the caller adds it to a layout. The callback is moved into the close
// button's handler, which holds it from then on.
QWidget *TransfersView::makeHeader(std::function<void()> hide) {
    auto *header = new QWidget;
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(6);

    auto *top = new QHBoxLayout;
    top->setSpacing(4);
    // The title takes the room the buttons leave; in a panel made narrower than that, it is
    // cut and whole in its tooltip.
    auto *title = new ElidedLabel(Qt::ElideRight, QStringLiteral("Transfers"));
    title->setFont(scaled(title->font(), 1.0, QFont::DemiBold));
    top->addWidget(title, 1);
    retryAll = smallButton(QStringLiteral("Retry All"),
                           QStringLiteral("Copy every failed transfer again (the phone must be connected)"));
    connect(retryAll, &QPushButton::clicked, model_, &TransfersPanelModel::retryAll);
    resumeButton = smallButton(QStringLiteral("Resume"), QStringLiteral("Carry on copying"));
    connect(resumeButton, &QPushButton::clicked, model_, &TransfersPanelModel::resume);
    pauseButton = smallButton(QStringLiteral("Pause"),
                              QStringLiteral("Stop copying for now; Resume carries on where it stopped"));
    connect(pauseButton, &QPushButton::clicked, model_, &TransfersPanelModel::pause);
    cancelAll = smallButton(QStringLiteral("Cancel All"));
    connect(cancelAll, &QPushButton::clicked, model_, &TransfersPanelModel::requestCancelAll);
    clear = smallButton(QStringLiteral("Clear…"));
    connect(clear, &QPushButton::clicked, this, &TransfersView::confirmClear);
    auto *close = new QToolButton;
    close->setIcon(Symbol::icon(QStringLiteral("xmark"), Tint::secondary));
    close->setAutoRaise(true);
    close->setAccessibleName(QStringLiteral("Hide Transfers"));
    close->setToolTip(QStringLiteral("Hide transfers (Ctrl+Shift+T)"));
    connect(close, &QToolButton::clicked, this, [hide = std::move(hide)] {
        // Calling an empty std::function would throw, so a view made without a callback has a
        // close button that does nothing.
        if (hide)
            hide();
    });
    for (QWidget *button : {static_cast<QWidget *>(retryAll), static_cast<QWidget *>(resumeButton),
                            static_cast<QWidget *>(pauseButton), static_cast<QWidget *>(cancelAll),
                            static_cast<QWidget *>(clear), static_cast<QWidget *>(close)})
        top->addWidget(button);
    column->addLayout(top);

    toGo = PlainText::label(QString());
    toGo->setFont(scaled(toGo->font(), 0.85));
    PanelText::makeSecondary(toGo);
    column->addWidget(toGo);

    auto *filter = new QHBoxLayout;
    periods = new QComboBox;
    periods->setAccessibleName(QStringLiteral("Show"));
    periods->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Items are added in the order of allHistoryPeriods, and a period's numeric value serves as
    // its index. The enumerators must therefore keep the same order as that array, or the box
    // would show one period and set another.
    for (HistoryPeriod period : allHistoryPeriods)
        periods->addItem(TransfersPanelTexts::title(period));
    // Set before the signal is connected, so filling the box and choosing its first entry don't
    // call setPeriod.
    periods->setCurrentIndex(int(model_->period()));
    // The index goes into the array unchecked. Emptying the box while connected would send -1, so
    // its entries must stay in place.
    connect(periods, &QComboBox::currentIndexChanged, this,
            [this](int index) { model_->setPeriod(allHistoryPeriods[std::size_t(index)]); });
    filter->addWidget(periods);
    filter->addStretch(1);
    phoneName = PlainText::label(QString());
    phoneName->setFont(scaled(phoneName->font(), 0.85));
    PanelText::makeSecondary(phoneName);
    filter->addWidget(phoneName);
    column->addLayout(filter);
    return header;
}

void TransfersView::setDevice(ConnectedDevice *device) { model_->setDevice(device); }

void TransfersView::showEvent(QShowEvent *event) {
    // The model runs from the moment the panel is shown until hideEvent stops it.
    model_->start();
    QWidget::showEvent(event);
}

void TransfersView::hideEvent(QHideEvent *event) {
    model_->stop();
    QWidget::hideEvent(event);
}

// Reads shown as well as the model, so rebuild has to assign shown before it calls this.
void TransfersView::updateHeader() {
    const TransfersSnapshot &snapshot = model_->snapshot();
    const bool copying = !snapshot.active.empty();
    retryAll->setVisible(snapshot.hasRetryable);
    // While anything is active exactly one of Resume and Pause is visible; with nothing active
    // both are hidden.
    resumeButton->setVisible(copying && model_->isPaused());
    pauseButton->setVisible(copying && !model_->isPaused());
    cancelAll->setVisible(copying);
    clear->setVisible(!shown.empty());
    toGo->setVisible(snapshot.totals.count >= 1);
    toGo->setText(TransfersPanelTexts::toGo(snapshot.totals.count, snapshot.totals.bytes));
    const QString name = model_->phoneName();
    phoneName->setVisible(!name.isEmpty());
    phoneName->setText(name);
}

// Made once with list as parent and hidden; rebuild puts the label into the layout and shows it
// when its section has rows.
QLabel *TransfersView::sectionHeader(const QString &title, int spaceAbove) {
    QLabel *label = PlainText::label(title, list);
    label->setFont(scaled(label->font(), 0.92, QFont::DemiBold));
    PanelText::makeSecondary(label);
    label->setContentsMargins(0, spaceAbove, 0, 2);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    label->hide();
    return label;
}

// Returns the item's row with fresh values, making it on first use. An item the snapshot holds no
// values for gets null, and rebuild then leaves it out.
TransferRow *TransfersView::rowFor(const TransferManager::Item &item) {
    const auto values = model_->snapshot().rows.find(item.get());
    if (values == model_->snapshot().rows.end())
        return nullptr;
    const auto known = liveRows.find(item.get());
    if (known != liveRows.end()) {
        known->second->setValues(values->second);
        return known->second;
    }
    return liveRows[item.get()] = new TransferRow(item, values->second, *model_, list);
}

// A history row is reused only while its record is unchanged; otherwise a new one replaces it. The
// old row must be discarded here, since its place in the map is overwritten and the sweep at the
// end of rebuild would no longer find it.
HistoryRow *TransfersView::rowFor(const TransferRecord &record) {
    const auto known = historyRows.find(record.id);
    if (known != historyRows.end() && known->second->record() == record)
        return known->second;
    if (known != historyRows.end())
        discard(known->second);
    return historyRows[record.id] = new HistoryRow(record, list);
}

void TransfersView::rebuild() {
    const TransfersSnapshot &snapshot = model_->snapshot();
    // Comes first because updateHeader and the choice of page below both depend on it.
    shown = model_->entries();
    // An unchanged index sends no signal. A changed one calls setPeriod with the period the model
    // already has.
    periods->setCurrentIndex(int(model_->period()));
    updateHeader();
    empty->titleLabel()->setText(TransfersPanelTexts::emptyTitle(model_->period()));
    if (snapshot.active.empty() && shown.empty()) {
        content->setCurrentWidget(empty);
    } else {
        content->setCurrentWidget(scroll);
    }

    // Take every row out of the list and put back those still shown, in their new order.
    while (QLayoutItem *item = listLayout->takeAt(0))
        delete item;
    // Taking the layout items out leaves the widgets alive as children of list, so they can be
    // added again. These two maps collect the rows placed in this pass; rows missing from them are
    // discarded at the end.
    std::map<const TransferItem *, TransferRow *> keptLive;
    std::map<QUuid, HistoryRow *> keptHistory;
    // Counts the dividers used in this pass. They are taken from the front of dividers and new
    // ones are made only when it runs out: going from 8 rows to 5 reuses the first five and hides
    // the other three below.
    std::size_t nextDivider = 0;
    const auto place = [&](QWidget *row) {
        listLayout->addWidget(row);
        row->show();
        if (nextDivider == dividers.size())
            dividers.push_back(divider());
        listLayout->addWidget(dividers[nextDivider]);
        dividers[nextDivider++]->show();
    };
    const auto placeItem = [&](const TransferManager::Item &item) {
        if (TransferRow *row = rowFor(item)) {
            keptLive[item.get()] = row;
            place(row);
        }
    };

    inProgress->setVisible(!snapshot.active.empty());
    // The snapshot lists at most 20 active items while the totals count them all: 50 to go with 20
    // listed gives "and 30 more waiting". The cast keeps the subtraction signed, so a result below
    // zero shows nothing instead of wrapping to a huge number.
    const int waiting = snapshot.totals.count - int(snapshot.active.size());
    moreWaiting->setVisible(!snapshot.active.empty() && waiting >= 1);
    if (!snapshot.active.empty()) {
        listLayout->addWidget(inProgress);
        for (const TransferManager::Item &item : snapshot.active)
            placeItem(item);
        if (waiting >= 1) {
            moreWaiting->setText(TransfersPanelTexts::moreWaiting(waiting));
            listLayout->addWidget(moreWaiting);
        }
    }
    periodHeader->setVisible(!shown.empty());
    if (!shown.empty()) {
        periodHeader->setText(TransfersPanelTexts::title(model_->period()));
        listLayout->addWidget(periodHeader);
        for (const TransferEntry &entry : shown) {
            // An entry with an item gets a live row, any other a history row. An entry without an
            // item must hold a record, which is dereferenced unchecked.
            if (entry.item) {
                placeItem(entry.item);
            } else {
                HistoryRow *row = rowFor(*entry.record);
                // The entry's id has to equal its record's id: rowFor files the row under the
                // record's, and the sweep below looks it up among the ids kept here.
                keptHistory[entry.id] = row;
                place(row);
            }
        }
    }
    // Takes the spare height so that a short list stays at the top. The stretch is a layout item
    // too, removed with the rest at the start of each pass.
    listLayout->addStretch(1);

    // Runs only after all rows are placed, since rowFor searches the old maps for rows to reuse.
    for (const auto &[item, row] : liveRows)
        if (!keptLive.contains(item))
            discard(row);
    for (const auto &[id, row] : historyRows)
        if (!keptHistory.contains(id))
            discard(row);
    // Replacing the maps drops the pointers to discarded rows before those are deleted, so a later
    // pass can't pick one up.
    liveRows = std::move(keptLive);
    historyRows = std::move(keptHistory);
    for (std::size_t index = nextDivider; index < dividers.size(); ++index)
        dividers[index]->hide();
}

// Walks the layout, so the order is the one on screen. Section headers, dividers and the stretch,
// which has no widget, fail both casts and are skipped.
QList<QWidget *> TransfersView::rows() const {
    QList<QWidget *> found;
    for (int index = 0; index < listLayout->count(); ++index) {
        QWidget *widget = listLayout->itemAt(index)->widget();
        if (qobject_cast<TransferRow *>(widget) != nullptr || qobject_cast<HistoryRow *>(widget) != nullptr)
            found << widget;
    }
    return found;
}

AlertDialog *TransfersView::clearQuestion() const { return question; }

void TransfersView::confirmClear() {
    // One question at a time. The pointer is a QPointer and turns null when the dialog is
    // destroyed, after which a new question can open.
    if (question != nullptr || shown.empty())
        return;
    // Exactly what the question counts is what Clear removes, whatever refreshes meanwhile.
    const std::set<QUuid> ids = TransferEntry::idsOf(shown);
    auto *ask = new AlertDialog(TransfersPanelTexts::clearQuestion(int(shown.size()), model_->period()),
                                QStringLiteral("They are removed from this phone's transfer history. "
                                               "Files on the computer and the phone are not affected."),
                                this);
    // The ids are copied into the handler, so a rebuild that changes shown while the question is
    // open doesn't alter them. If the model is destroyed first, the button does nothing.
    ask->addButton(QStringLiteral("Clear"), AlertDialog::Role::destructive, [model = QPointer(model_), ids] {
        if (model)
            model->clear(ids);
    });
    ask->addButton(QStringLiteral("Cancel"), AlertDialog::Role::cancel);
    question = ask;
    question->open();
}

} // namespace corvane
