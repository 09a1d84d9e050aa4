#pragma once

#include <QAbstractItemView>
#include <QObject>
#include <QPointer>

namespace corvane {

class BrowserModel;
class FileListModel;

// Keeps a view's selection model and the browser's selection in step both ways: a change
// in the view replaces the browser's selection, a change of the browser's selection (from
// another view, a deletion) selects the same objects in the view, and after a reset of
// the rows the view selects again by handle what the browser holds.
class SelectionLink : public QObject {
    Q_OBJECT

public:
    // Belongs to `view` and goes with it.
    SelectionLink(BrowserModel &browser, FileListModel &rows, QAbstractItemView &view);

    // Selects in the view what the browser holds.
    void showBrowserSelection();

private:
    void takeViewSelection();

    QPointer<BrowserModel> browser;
    FileListModel &rows;
    QPointer<QItemSelectionModel> selection;
    bool applying = false;
};

} // namespace corvane
