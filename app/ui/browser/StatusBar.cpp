/*
 * Keeps a one-line footer in step with a browser and with the view above it. The browser's signals
 * refresh either the spinner or the summary text, while the view reports its objects through
 * setShown; summary joins both sources. The path on the left follows the browser by itself.
 */
#include "app/ui/browser/StatusBar.h"
#include "app/ui/kit/BusyIndicator.h"

#include "app/browser/BrowserModel.h"
#include "app/platform/Format.h"
#include "app/ui/browser/StatusPath.h"
#include "app/ui/kit/PanelText.h"
#include "app/ui/kit/PlainText.h"

#include "MTPKit/codec/MTPStorage.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace corvane {

StatusBar::StatusBar(BrowserModel &browser, QWidget *parent)
    : QWidget(parent), browser(browser), path_(new StatusPath(browser, this)),
      spinner(new BusyIndicator(BusyIndicator::Size::mini, this)), summaryLabel(PlainText::label({}, this)) {
    setAutoFillBackground(true);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    setFont(caption);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(4);
    row->addWidget(path_, 1);
    row->addWidget(spinner);
    PanelText::makeSecondary(summaryLabel);
    row->addWidget(summaryLabel);

    connect(&browser, &BrowserModel::storageChanged, this, &StatusBar::showSummary);
    connect(&browser, &BrowserModel::selectionChanged, this, &StatusBar::showSummary);
    connect(&browser, &BrowserModel::isLoadingChanged, this, &StatusBar::showActivity);
    connect(&browser, &BrowserModel::isSearchingChanged, this, &StatusBar::showActivity);
    // The signals report later changes, so the present state is drawn once by hand.
    showActivity();
    showSummary();
}

void StatusBar::setShown(const std::vector<mtpkit::MTPObject> &objects) {
    itemCount = static_cast<int>(objects.size());
    // Handles are kept as a set so that summary can look up each selected one quickly, even in a
    // large folder.
    shownHandles.clear();
    for (const mtpkit::MTPObject &object : objects)
        shownHandles.insert(object.handle);
    showSummary();
}

QString StatusBar::summary() const {
    QStringList parts;
    parts << QString::number(itemCount) +
                 (itemCount == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
    // With handles 1, 2 and 3 shown and 2 and 9 selected, this gives 1, as 9 is not in the view.
    const auto selected = std::ranges::count_if(
        browser.selection(), [this](std::uint32_t handle) { return shownHandles.contains(handle); });
    if (selected > 0)
        parts << QString::number(selected) + QStringLiteral(" selected");
    const mtpkit::MTPStorage &storage = browser.storage();
    // With a capacity of 0 the free space is left out.
    if (storage.capacity != 0)
        parts << Format::bytes(storage.freeSpace) + QStringLiteral(" available");
    return parts.join(QStringLiteral(", "));
}

void StatusBar::showActivity() { spinner->setVisible(browser.isLoading() || browser.isSearching()); }

void StatusBar::showSummary() { summaryLabel->setText(summary()); }

} // namespace corvane
