/*
 * Turns the move's phase and step into one status line with optional lines beneath it. present is
 * the single way in: it first decides which parts are visible, then picks the head's text, symbol
 * and colours by phase, and fills the list of missing files after a check. The widgets are made
 * once and reused, so whatever one phase sets, such as weight or tint, has to be set again for the
 * next. The reading methods report what is shown by asking the widgets themselves, not the model.
 */
#include "app/ui/tools/MoveStatusLine.h"

#include "app/move/MoveTexts.h"
#include "app/ui/kit/BusyIndicator.h"
#include "app/ui/kit/Symbol.h"
#include "app/ui/tools/ToolSheetParts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace corvane {

namespace {

using Step = MoveModel::Step;
using Kind = MoveModel::Phase::Kind;

constexpr int symbolSize = 16;
// The gap rows stand in under the line that counts them.
constexpr int gapIndent = 24;

// Names, nicknames and error texts are shown as they are, never read as markup.
QLabel *plain(QLabel *label) {
    // Qt guesses by default whether a label's text is rich text, so a name holding tags could
    // otherwise be rendered as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

void tint(QLabel *label, Tint tint) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colorOf(tint));
    label->setPalette(palette);
}

} // namespace

// The labels are made without a parent here and get one when the column layout takes them in. The
// stretch at the end keeps the lines together at the top when the widget is given more height than
// they need.
MoveStatusLine::MoveStatusLine(QWidget *parent)
    : QWidget(parent), busy(new BusyIndicator(BusyIndicator::Size::small)), icon(new QLabel),
      head(plain(new QLabel)), caption(plain(ToolSheetParts::secondary({}, true))),
      leftAlone(plain(new QLabel)), gaps(new QWidget), gapGrid(new QGridLayout(gaps)) {
    head->setWordWrap(true);
    head->setObjectName(QStringLiteral("moveStatus"));
    auto *headRow = new QHBoxLayout;
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(8);
    headRow->addWidget(busy, 0, Qt::AlignTop);
    headRow->addWidget(icon, 0, Qt::AlignTop);
    headRow->addWidget(head, 1);

    auto *silentText = plain(new QLabel(MoveTexts::unlockPhone));
    silentText->setWordWrap(true);
    tint(silentText, Tint::orange);
    silent = ToolSheetParts::iconRow(QStringLiteral("lock.iphone"), Tint::orange, silentText, 6);

    leftAlone->setWordWrap(true);
    tint(leftAlone, Tint::orange);

    gapGrid->setContentsMargins(gapIndent, 0, 0, 0);
    gapGrid->setVerticalSpacing(6);
    gapGrid->setColumnStretch(0, 1);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(headRow);
    column->addWidget(silent);
    column->addWidget(caption);
    column->addWidget(leftAlone);
    column->addWidget(gaps);
    column->addStretch();
}

// isVisibleTo(this) asks whether the label would show if this widget did, so the answer is right
// even while the sheet itself is not on screen. isVisible would be false then.
QString MoveStatusLine::title() const { return head->isVisibleTo(this) ? head->text() : QString(); }

QString MoveStatusLine::leftAloneText() const {
    return leftAlone->isVisibleTo(this) ? leftAlone->text() : QString();
}

QStringList MoveStatusLine::gapRows() const {
    QStringList rows;
    if (!gaps->isVisibleTo(this))
        return rows;
    // A grid layout's row count doesn't shrink when its items are taken out. After a check with
    // five gaps and then one with two, the later rows are still counted but hold no items, hence
    // the test for both cells.
    for (int row = 0; row < gapGrid->rowCount(); ++row) {
        const QLayoutItem *place = gapGrid->itemAtPosition(row, 0);
        const QLayoutItem *detail = gapGrid->itemAtPosition(row, 1);
        if (place && detail)
            rows << static_cast<QLabel *>(place->widget())->text() + QStringLiteral(": ") +
                        static_cast<QLabel *>(detail->widget())->text();
    }
    return rows;
}

// Can be called as often as wanted, since it derives everything from the model and only changes
// parts that exist. The gap list is hidden up front and shown again just in the checked phase with
// files missing, so no other phase can leave an old list standing.
void MoveStatusLine::present(const MoveModel &model) {
    const MoveModel::Phase &phase = model.phase();
    const Step step = model.step();
    busy->setVisible(phase.kind == Kind::working);
    silent->setVisible(phase.kind == Kind::working && step == Step::fromOld && model.phoneSilent());
    caption->setVisible(phase.kind == Kind::working && step == Step::fromOld);
    gaps->setVisible(false);
    leftAlone->setVisible(phase.kind == Kind::queued && !phase.leftAlone.empty());
    if (leftAlone->isVisibleTo(this))
        leftAlone->setText(MoveTexts::leftAlone(phase.leftAlone, model.phoneName()));
    static_cast<QVBoxLayout *>(layout())->setSpacing(phase.kind == Kind::checked ? 6 : 2);
    // An empty text and symbol make setHead hide the head and its icon, which is how steps 2 and 3
    // show nothing while looking or ready.
    switch (phase.kind) {
    case Kind::looking:
    case Kind::ready:
        setHead(step == Step::fromOld ? MoveTexts::estimate(model.storage) : QString(), {}, Tint::secondary,
                Tint::secondary, false);
        break;
    case Kind::working:
        if (step == Step::fromOld) {
            setHead(MoveTexts::comparing(model.scanFraction(), model.scanFolder(), model.comparingLeft()), {},
                    Tint::secondary, Tint::secondary, false);
            caption->setText(MoveTexts::copyingStarts(model.queuedSoFar()));
        } else {
            setHead(MoveTexts::counting(step, model.filesChecked()), {}, Tint::secondary, Tint::secondary,
                    false);
        }
        break;
    case Kind::queued:
        // Three outcomes of a queue, in this order: step 1 ended with something left is orange,
        // step 1 ended otherwise is green, and a queue with no such ending is worded by queued.
        // The first test must precede the second, which would hold for a copy that left something
        // too and turn it green.
        if (step == Step::fromOld && MoveTexts::leftSome(model.fromOldEnded()))
            setHead(MoveTexts::copiedFromOld(phase, *model.fromOldEnded()),
                    QStringLiteral("exclamationmark.triangle.fill"), Tint::orange, Tint::orange, false);
        else if (step == Step::fromOld && model.fromOldEnded())
            setHead(MoveTexts::copiedFromOld(phase, *model.fromOldEnded()),
                    QStringLiteral("checkmark.circle.fill"), Tint::green, Tint::primary, false);
        else
            setHead(MoveTexts::queued(phase, step), QStringLiteral("checkmark.circle.fill"), Tint::green,
                    Tint::primary, false);
        break;
    case Kind::checked: {
        const QString title = MoveTexts::checkTitle(phase.check, model.phoneName());
        // A check over no files has none missing either, so it is sorted out first; otherwise it
        // would earn the green seal.
        if (phase.check.files == 0) {
            setHead(title, QStringLiteral("info.circle.fill"), Tint::secondary, Tint::secondary, false);
        } else if (phase.check.missingCount() > 0) {
            setHead(title, QStringLiteral("exclamationmark.triangle.fill"), Tint::orange, Tint::orange,
                    false);
            setGaps(phase.check.missing);
            gaps->setVisible(true);
        } else {
            setHead(title, QStringLiteral("checkmark.seal.fill"), Tint::green, Tint::primary, true);
        }
        break;
    }
    case Kind::failed:
        setHead(phase.message, QStringLiteral("exclamationmark.triangle.fill"), Tint::red, Tint::red, false);
        break;
    case Kind::stopped:
        // The user's own stop is no failure, but what it left must be read.
        setHead(phase.message, QStringLiteral("info.circle.fill"), Tint::secondary, Tint::primary, false);
        break;
    case Kind::waiting:
        setHead(phase.message, QStringLiteral("exclamationmark.triangle.fill"), Tint::orange, Tint::orange,
                false);
        break;
    }
}

void MoveStatusLine::setHead(const QString &text, const QString &symbol, Tint symbolTint, Tint textTint,
                             bool semibold) {
    head->setVisible(!text.isEmpty());
    head->setText(text);
    tint(head, textTint);
    QFont font = head->font();
    // The label is reused, so the normal weight must be put back or a passed check's bold would
    // carry over into the next phase.
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    head->setFont(font);
    icon->setVisible(!symbol.isEmpty());
    if (!symbol.isEmpty())
        icon->setPixmap(Symbol::pixmap(symbol, symbolSize, symbolTint));
}

// Returns at once when the gaps equal those already laid out, which keeps repeated calls from
// rebuilding the labels. gapsShown must therefore be updated together with the grid, as the last
// line does.
void MoveStatusLine::setGaps(const std::vector<MoveModel::Check::Gap> &shown) {
    if (shown == gapsShown)
        return;
    // Taking an item out of a layout hands over the item but leaves the widget with its parent, so
    // both are deleted. takeAt gives null once the grid is empty, which ends the loop.
    while (QLayoutItem *item = gapGrid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    int row = 0;
    for (const MoveModel::Check::Gap &gap : shown) {
        auto *place = plain(new QLabel(gap.place));
        auto *detail = plain(new QLabel(MoveTexts::gapDetail(gap)));
        tint(detail, Tint::secondary);
        for (QLabel *label : {place, detail}) {
            QFont font = label->font();
            font.setPointSizeF(font.pointSizeF() * 0.95);
            label->setFont(font);
        }
        gapGrid->addWidget(place, row, 0);
        gapGrid->addWidget(detail, row, 1, Qt::AlignRight);
        ++row;
    }
    gapsShown = shown;
}

} // namespace corvane
