#pragma once

#include <QPointer>
#include <QTreeView>

#include "app/browser/BrowserModel.h"
#include "app/browser/FileGroup.h"
#include "app/ui/files/FileActions.h"

#include <functional>
#include <optional>
#include <vector>

namespace corvane {

class FileListModel;

// The list mode of the browser: one uniform row per object, columns Name, (Location while
// subfolder search results are shown), Date Modified, Size and Kind, titled sections when
// grouped. It never sorts: a header click writes the browser's sort order, and the browser
// hands the new order in. Its selection is the browser's.
class FileTableView : public QTreeView {
    Q_OBJECT

public:
    using ActionsSource = std::function<FileActions()>;
    struct ColumnWidth {
        int minimum;
        int ideal;
    };

    // The widths of columns in `available`: their ideal widths when those fit, else each
    // narrowed towards its minimum in proportion to the room it can give, never below it.
    static std::vector<int> fittedWidths(const std::vector<ColumnWidth> &columns, int available);

    FileTableView(BrowserModel &browser, ActionsSource actions, QWidget *parent = nullptr);

    // The objects to show, in display order, and their groups when grouped.
    void setItems(std::vector<mtpkit::MTPObject> items, std::optional<std::vector<FileGroup>> groups);
    FileListModel &rows() const { return *model_; }

    // The objects a right click at `index` concerns: the whole selection when the row is
    // selected, the row alone when it is not, none on empty space.
    FileActions::Objects contextObjects(const QModelIndex &index) const;
    // The objects of a set of handles, in the order shown.
    FileActions::Objects objects(const BrowserModel::Selection &handles) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    // Opens one object, downloads several.
    void primaryAction(const BrowserModel::Selection &handles);
    void sortBy(int section);
    void showSortOrder();
    // Fits the columns to the list's width, unless the person has sized them and they fit.
    void fitColumns();
    // Whether the columns still have the widths they were fitted to.
    bool isAsFitted() const;

    // Goes with its phone, possibly before this view: a view still on screen then shows
    // what it had and does nothing.
    QPointer<BrowserModel> browser;
    ActionsSource actions;
    FileListModel *model_;
    bool showsLocation = false;
    // The widths the columns were last fitted to; a person's resizing makes them differ.
    std::vector<int> fitted;
    // What a date and the widest kind shown need to show whole; 0 until measured.
    int dateWidth = 0;
    int kindWidth = 0;
};

} // namespace corvane
