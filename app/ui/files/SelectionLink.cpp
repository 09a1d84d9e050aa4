/*
 * Carries selection changes between a view's selection model and the browser, translating rows to
 * object handles and back. takeViewSelection() gathers the handles of the selected rows for the
 * browser; showBrowserSelection() finds the rows of the browser's handles and selects them as
 * ranges. Both set `applying` while they write, so the signal that a write sets off does not start
 * the opposite copy.
 */
#include "app/ui/files/SelectionLink.h"

#include "app/browser/BrowserModel.h"
#include "app/ui/files/FileListModel.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

#include <map>
#include <vector>

namespace corvane {

SelectionLink::SelectionLink(BrowserModel &browser, FileListModel &rows, QAbstractItemView &view)
    : QObject(&view), browser(&browser), rows(rows), selection(view.selectionModel()) {
    connect(selection, &QItemSelectionModel::selectionChanged, this, &SelectionLink::takeViewSelection);
    connect(&browser, &BrowserModel::selectionChanged, this, &SelectionLink::showBrowserSelection);
    connect(&rows, &QAbstractItemModel::modelReset, this, &SelectionLink::showBrowserSelection);
}

void SelectionLink::showBrowserSelection() {
    if (applying || selection.isNull() || !browser)
        return;
    // Runs of neighbouring rows become one range: a whole folder selected stays cheap.
    std::map<std::pair<int, int>, QModelIndex> byRow; // (group row, row) -> index
    // Handles that have no row in this model are skipped; they stay in the browser's selection.
    for (const std::uint32_t handle : browser->selection()) {
        const QModelIndex index = rows.indexOf(handle);
        if (index.isValid())
            byRow.emplace(std::pair(index.parent().row(), index.row()), index);
    }
    QItemSelection wanted;
    const int lastColumn = rows.columnCount() - 1;
    QModelIndex first;
    QModelIndex last;
    // Ends the current run and adds it over all columns, so whole rows are selected. Before the
    // first run `first` is invalid and nothing is added.
    auto close = [&] {
        if (first.isValid())
            wanted.select(first, rows.index(last.row(), lastColumn, last.parent()));
    };
    // The map is sorted by group and row, so neighbours follow each other: rows 2, 3, 4 and 7 of
    // one group give the ranges 2 to 4 and 7 alone.
    for (const auto &[key, index] : byRow) {
        if (first.isValid() && index.parent() == last.parent() && index.row() == last.row() + 1) {
            last = index;
            continue;
        }
        close();
        first = last = index;
    }
    // The loop closes a run only when the next one starts, so the last is still open here.
    close();
    applying = true;
    selection->select(wanted, QItemSelectionModel::ClearAndSelect);
    applying = false;
}

void SelectionLink::takeViewSelection() {
    if (applying || selection.isNull() || !browser)
        return;
    BrowserModel::Selection handles;
    // Only column 0 of a row is asked for its object; rows without one add nothing.
    for (const QItemSelectionRange &range : selection->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            if (const mtpkit::MTPObject *object = rows.object(rows.index(row, 0, range.parent())))
                handles.insert(object->handle);
    applying = true;
    browser->setSelection(std::move(handles));
    applying = false;
}

} // namespace corvane
