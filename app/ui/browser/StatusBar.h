#pragma once

#include <QWidget>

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

    void setItemCount(int count);
    // "12 items, 3 selected, 24.5 GB available".
    QString summary() const;
    StatusPath *path() const { return path_; }

private:
    void showActivity();
    void showSummary();

    BrowserModel &browser;
    int itemCount = 0;
    StatusPath *path_;
    QProgressBar *spinner;
    QLabel *summaryLabel;
};

} // namespace corvane
