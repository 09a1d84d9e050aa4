/*
 * Lays out the storage and folder path as clickable steps on the left, with a busy indicator and a
 * one-line summary on the right. What it shows is read from the browser model, whose change
 * signals lead to showPath, showActivity and showSummary, and each of these redraws its own part
 * from the model's present state. A click on a step only asks the model to go there, and the row
 * changes when the model reports its new path. The item count is the exception: it is handed in
 * through setItemCount.
 */
#include "app/windows/StatusBar.h"

#include "app/browser/BrowserModel.h"
#include "app/platform/Convert.h"
#include "app/platform/Format.h"
#include "app/shell/PanelText.h"
#include "app/windows/PlainText.h"
#include "app/windows/Symbol.h"

#include "MTPKit/MTPStorage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

namespace corvane {

namespace {

QToolButton *link(const QString &title, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setText(PanelText::literally(title));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

StatusBar::StatusBar(BrowserModel &browser, QWidget *parent)
    : QWidget(parent), browser(browser), pathRow(new QHBoxLayout), spinner(new QProgressBar(this)),
      summaryLabel(PlainText::label({}, this)) {
    setAutoFillBackground(true);
    QFont caption = font();
    // Set on the bar itself, so child widgets inherit the smaller size, the step buttons that
    // showPath makes later included.
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    setFont(caption);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(4);
    pathRow->setSpacing(4);
    row->addLayout(pathRow);
    row->addStretch(1);
    // An empty range makes QProgressBar show endless movement instead of a share done.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 8);
    row->addWidget(spinner);
    PanelText::makeSecondary(summaryLabel);
    row->addWidget(summaryLabel);

    // A change of storage redraws two parts: the first step carries the storage's name and the
    // summary its free space.
    connect(&browser, &BrowserModel::pathChanged, this, &StatusBar::showPath);
    connect(&browser, &BrowserModel::storageChanged, this, &StatusBar::showPath);
    connect(&browser, &BrowserModel::storageChanged, this, &StatusBar::showSummary);
    connect(&browser, &BrowserModel::selectionChanged, this, &StatusBar::showSummary);
    connect(&browser, &BrowserModel::isLoadingChanged, this, &StatusBar::showActivity);
    connect(&browser, &BrowserModel::isSearchingChanged, this, &StatusBar::showActivity);
    // The signals only tell of later changes, so the present state is drawn once here.
    showPath();
    showActivity();
    showSummary();
}

void StatusBar::setItemCount(int count) {
    itemCount = count;
    showSummary();
}

// With 3 items, 1 of them selected and a storage capacity of 0, this gives "3 items, 1 selected".
QString StatusBar::summary() const {
    QStringList parts;
    parts << QString::number(itemCount) +
                 (itemCount == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
    if (!browser.selection().empty())
        parts << QString::number(browser.selection().size()) + QStringLiteral(" selected");
    const mtpkit::MTPStorage &storage = browser.storage();
    if (storage.capacity != 0)
        parts << Format::bytes(storage.freeSpace) + QStringLiteral(" available");
    return parts.join(QStringLiteral(", "));
}

void StatusBar::showPath() {
    while (QLayoutItem *item = pathRow->takeAt(0)) {
        // A step's own click may have led here: its button goes once the click is over.
        item->widget()->hide();
        item->widget()->deleteLater();
        // takeAt hands over the layout item but not its widget, which stays a child of the bar, so
        // both have to be disposed of.
        delete item;
    }
    QToolButton *root = link(Convert::toQString(browser.storage().displayName()), this);
    connect(root, &QToolButton::clicked, &browser, [browser = &browser] { browser->go(0); });
    pathRow->addWidget(root);
    const BrowserModel::Path &path = browser.path();
    for (std::size_t depth = 0; depth < path.size(); ++depth) {
        auto *chevron = new QLabel(this);
        chevron->setPixmap(Symbol::pixmap(QStringLiteral("chevron.right"), 9, Tint::secondary));
        pathRow->addWidget(chevron);
        QToolButton *step = link(path[depth].name, this);
        // go takes the number of steps to keep, with 0 for the storage itself: in DCIM > Camera,
        // DCIM has depth 0 and calls go(1).
        connect(step, &QToolButton::clicked, &browser,
                [browser = &browser, depth] { browser->go(depth + 1); });
        pathRow->addWidget(step);
    }
}

void StatusBar::showActivity() { spinner->setVisible(browser.isLoading() || browser.isSearching()); }

void StatusBar::showSummary() { summaryLabel->setText(summary()); }

} // namespace corvane
