#pragma once

#include <QWidget>

#include "MTPKit/codec/MTPObject.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

class QLabel;
class QProgressBar;

namespace corvane {

class BrowserModel;
class StatusPath;

// The bar under every file view: the path from the storage's root to the shown folder,
// each step a link back to it, a spinner while the folder loads or a search runs, and a
// summary of the items shown, the selection and the storage's free space.
class StatusBar : public QWidget {
    Q_OBJECT

public:
    explicit StatusBar(BrowserModel &browser, QWidget *parent = nullptr);

    // The objects the view above shows: they are counted, and only the selected ones among
    // them count as selected (a selection the search hides is not the person's to see).
    void setShown(const std::vector<mtpkit::MTPObject> &objects);
    // "12 items, 3 selected, 24.5 GB available".
    QString summary() const;
    StatusPath *path() const { return path_; }

private:
    void showActivity();
    void showSummary();

    BrowserModel &browser;
    int itemCount = 0;
    std::unordered_set<std::uint32_t> shownHandles;
    StatusPath *path_;
    QProgressBar *spinner;
    QLabel *summaryLabel;
};

} // namespace corvane
