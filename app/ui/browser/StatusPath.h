#pragma once

#include <QWidget>

#include <vector>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace corvane {

class BrowserModel;

// The path of the status bar: the storage's name, then each folder down to the shown one,
// each a link back to it, chevrons between. When the bar is too narrow, the steps nearest
// the root give way to "…" (its tooltip the whole path) and the shown folder stays whole.
class StatusPath : public QWidget {
    Q_OBJECT

public:
    explicit StatusPath(BrowserModel &browser, QWidget *parent = nullptr);

    // The first step shown of steps as wide as `widths` (the root first), each after the
    // first preceded by a `separator`, in `available`: 0 when all fit, else the first of
    // the most steps that fit after an `ellipsis` and a separator. The last step is always
    // shown, even when it does not fit.
    static int firstShown(const std::vector<int> &widths, int separator, int ellipsis, int available);

    // The links shown, from the root down; hidden ones left out.
    std::vector<QToolButton *> shownSteps() const;
    bool isShortened() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showPath();
    void arrange();

    BrowserModel &browser;
    QHBoxLayout *row;
    QLabel *ellipsis;
    // steps[i] is preceded by chevrons[i - 1].
    std::vector<QToolButton *> steps;
    std::vector<QLabel *> chevrons;
};

} // namespace corvane
