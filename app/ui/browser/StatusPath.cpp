/*
 * Shows the browser's path as a row of link buttons and, when room is short, hides steps from the
 * root onwards behind an ellipsis. showPath makes the buttons anew when the path or storage
 * changes; arrange then shows or hides them, again on each resize, with firstShown doing the sums.
 * The vectors run in step: chevrons[i] stands before steps[i + 1], so there is one chevron fewer
 * than steps.
 */
#include "app/ui/browser/StatusPath.h"

#include "app/browser/BrowserModel.h"
#include "app/platform/Convert.h"
#include "app/transfers/LocalName.h"
#include "app/ui/kit/PanelText.h"
#include "app/ui/kit/Symbol.h"

#include "MTPKit/codec/MTPStorage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStringList>
#include <QToolButton>

#include <numeric>

namespace corvane {

namespace {

// Shared by the layout and the width sums; if the two differed, arrange would misjudge what fits.
constexpr int spacing = 4;

QToolButton *link(const QString &title, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setText(PanelText::literally(title));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

StatusPath::StatusPath(BrowserModel &browser, QWidget *parent)
    : QWidget(parent), browser(browser), row(new QHBoxLayout(this)),
      ellipsis(new QLabel(QStringLiteral("…"))) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    ellipsis->setTextFormat(Qt::PlainText);
    row->addWidget(ellipsis);
    row->addStretch(1);
    connect(&browser, &BrowserModel::pathChanged, this, &StatusPath::showPath);
    connect(&browser, &BrowserModel::storageChanged, this, &StatusPath::showPath);
    showPath();
}

// Returns the index of the first step to show. Widths 50, 40 and 60 with separator 10, ellipsis 12
// and 130 available need 170, or 192 with the ellipsis; dropping the first step leaves 132,
// dropping the second 82, so the result is 2. If nothing fits, the last step is still shown.
int StatusPath::firstShown(const std::vector<int> &widths, int separator, int ellipsisWidth, int available) {
    const int count = static_cast<int>(widths.size());
    if (count == 0)
        return 0;
    int needed = std::accumulate(widths.begin(), widths.end(), 0) + (count - 1) * separator;
    if (needed <= available)
        return 0;
    // Without the root, an ellipsis and its separator stand in front.
    needed += ellipsisWidth + separator;
    for (int first = 1; first < count; ++first) {
        needed -= widths[static_cast<std::size_t>(first - 1)] + separator;
        if (needed <= available)
            return first;
    }
    return count - 1;
}

// isHidden reflects what arrange set, so the answer holds even before the window is on screen.
std::vector<QToolButton *> StatusPath::shownSteps() const {
    std::vector<QToolButton *> shown;
    for (QToolButton *step : steps)
        if (!step->isHidden())
            shown.push_back(step);
    return shown;
}

bool StatusPath::isShortened() const { return !ellipsis->isHidden(); }

// Counts hidden steps too, so the widget keeps asking for room for the whole path.
QSize StatusPath::sizeHint() const {
    int width = 0;
    for (const QToolButton *step : steps)
        width += step->sizeHint().width();
    for (const QLabel *chevron : chevrons)
        width += chevron->sizeHint().width() + 2 * spacing;
    return {width, QWidget::sizeHint().height()};
}

// back() needs at least one step; showPath, first called by the constructor, always adds the root.
QSize StatusPath::minimumSizeHint() const {
    // The shown folder after "…".
    int width = steps.back()->sizeHint().width();
    if (steps.size() > 1)
        width += ellipsis->sizeHint().width() + chevrons.back()->sizeHint().width() + 3 * spacing;
    return {width, QWidget::minimumSizeHint().height()};
}

void StatusPath::showPath() {
    // A step's own click may have led here: its button goes once the click is over.
    for (QWidget *old : steps) {
        old->hide();
        old->deleteLater();
    }
    for (QWidget *old : chevrons) {
        old->hide();
        old->deleteLater();
    }
    steps.clear();
    chevrons.clear();
    // Inserts before the stretch, which must stay last to keep the steps packed to the left.
    auto add = [this](QWidget *widget) { row->insertWidget(row->count() - 1, widget); };
    QStringList names{LocalName::shown(Convert::toQString(browser.storage().displayName()))};
    QToolButton *root = link(names.front(), this);
    connect(root, &QToolButton::clicked, &browser, [browser = &browser] { browser->go(0); });
    steps.push_back(root);
    add(root);
    const BrowserModel::Path &path = browser.path();
    for (std::size_t depth = 0; depth < path.size(); ++depth) {
        auto *chevron = new QLabel(this);
        chevron->setPixmap(Symbol::pixmap(QStringLiteral("chevron.right"), 9, Tint::secondary));
        chevrons.push_back(chevron);
        add(chevron);
        QToolButton *step = link(LocalName::shown(path[depth].name), this);
        // go takes the number of folders to keep: the root passes 0, and in a path of two folders
        // the first passes 1.
        connect(step, &QToolButton::clicked, &browser,
                [browser = &browser, depth] { browser->go(depth + 1); });
        steps.push_back(step);
        add(step);
        names << LocalName::shown(path[depth].name);
    }
    // The tooltip gives the whole path, including the steps the ellipsis stands for.
    ellipsis->setToolTip(names.join(QStringLiteral(" › ")));
    updateGeometry();
    arrange();
}

void StatusPath::arrange() {
    std::vector<int> widths;
    for (const QToolButton *step : steps)
        widths.push_back(step->sizeHint().width());
    // The chevrons share one pixmap, so the first one's width serves for all.
    const int chevron = chevrons.empty() ? 0 : chevrons.front()->sizeHint().width();
    const int first = firstShown(widths, chevron + 2 * spacing, ellipsis->sizeHint().width(), width());
    ellipsis->setVisible(first > 0);
    for (int step = 0; step < static_cast<int>(steps.size()); ++step) {
        steps[static_cast<std::size_t>(step)]->setVisible(step >= first);
        // A step and the chevron before it go together, so the first step shown after the ellipsis
        // keeps its chevron.
        if (step > 0)
            chevrons[static_cast<std::size_t>(step - 1)]->setVisible(step >= first);
    }
}

void StatusPath::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    arrange();
}

} // namespace corvane
