/*
 * Keeps a row of folder columns in step with the browser model. Signals of the model queue a
 * rebuild, which works out the wanted folders from the path and the selection, keeps the columns
 * that still fit and fills them from the shown items or the listing cache. Clicks and keys change
 * the browser model, not the columns, and their effect comes back as a rebuild. A depth counts
 * columns from the root at 0, so the shown folder is at the path's length and the inside of a
 * selected folder is one deeper.
 */
#include "app/ui/files/FileColumnsView.h"

#include "app/browser/MTPObjectDisplay.h"
#include "app/platform/Awaited.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/ui/files/ColumnPreview.h"
#include "app/ui/files/DragOutController.h"
#include "app/ui/files/FileColumn.h"
#include "app/ui/files/FileContextMenu.h"
#include "app/ui/files/FileListModel.h"
#include "app/ui/files/SelectionStep.h"

#include "MTPKit/codec/MTPRootHandle.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>

namespace corvane {

FileColumnsView::FileColumnsView(BrowserModel &browser, ActionsSource actions, QWidget *parent)
    : QScrollArea(parent), browser(&browser), actions(std::move(actions)), row(new QWidget),
      rowLayout(new QHBoxLayout(row)) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    // The stretch stays last, since columns and preview are inserted by index before it. It takes
    // up the spare width and so keeps them at the left.
    rowLayout->addStretch(1);
    row->setBackgroundRole(QPalette::Base);
    row->setAutoFillBackground(true);
    setWidget(row);
    connect(&browser, &BrowserModel::selectionChanged, this, &FileColumnsView::scheduleRebuild);
    connect(&browser, &BrowserModel::listingsChanged, this, &FileColumnsView::scheduleRebuild);
    for (auto changed : {&BrowserModel::thumbnailsChanged, &BrowserModel::documentPreviewsChanged})
        connect(&browser, changed, this, [this] {
            // The pictures changed but not the rows, so a repaint is enough and no column is
            // rebuilt.
            for (FileColumn *column : columns)
                column->list()->viewport()->update();
        });
}

FileColumnsView::~FileColumnsView() = default;

// Rebuilds at once, so the columns match the new items on return. A rebuild queued earlier still
// runs afterwards.
void FileColumnsView::setItems(std::vector<mtpkit::MTPObject> shown, bool hidden) {
    items = std::move(shown);
    showHidden = hidden;
    rebuild();
}

std::vector<FileColumn *> FileColumnsView::shownColumns() const { return columns; }

bool FileColumnsView::showsPreview() const { return preview != nullptr; }

// With the path A, B the depths 0, 1 and 2 give the root, A and B. The depth must not exceed the
// path's length, so the inside column has no folder here.
std::uint32_t FileColumnsView::folderAt(std::size_t depth) const {
    return depth == 0 ? mtpkit::MTPRootHandle : browser->path()[depth - 1].handle;
}

// No value means the folder is not in the cache, which is not the same as an empty list: the first
// leads to a spinner or the failure text, the second to a column without rows.
std::optional<std::vector<mtpkit::MTPObject>> FileColumnsView::listing(std::uint32_t folder) const {
    const auto found = browser->listings().find(folder);
    if (found == browser->listings().end())
        return std::nullopt;
    return browser->arranged(found->second, showHidden);
}

std::optional<mtpkit::MTPObject> FileColumnsView::selected() const {
    if (!browser || browser->selection().size() != 1)
        return std::nullopt;
    const std::uint32_t handle = *browser->selection().begin();
    // The handle is looked up among the shown items, so a selection that is not among them counts
    // as none.
    const auto found = std::ranges::find(items, handle, &mtpkit::MTPObject::handle);
    if (found == items.end())
        return std::nullopt;
    return *found;
}

// Gathers several signals into one rebuild: a click that changes both path and selection costs a
// single pass. The delay also matters because a rebuild may delete the very column whose signal is
// still being handled.
void FileColumnsView::scheduleRebuild() {
    if (rebuildQueued)
        return;
    rebuildQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the rebuild, so that a change reported during it queues another one.
            rebuildQueued = false;
            rebuild();
        },
        Qt::QueuedConnection);
}

void FileColumnsView::rebuild() {
    // Its phone gone, the view waits to be taken away as it is.
    if (!browser)
        return;
    // Emptied while another view is shown: nothing to list, and no column to keep.
    const std::size_t depths = items.empty() && !isVisible() ? 0 : browser->path().size() + 1;
    const std::optional<mtpkit::MTPObject> chosen = selected();
    std::vector<std::uint32_t> wanted;
    for (std::size_t depth = 0; depth < depths; ++depth)
        wanted.push_back(folderAt(depth));
    // With the path A, B and folder C selected, the wanted folders are the root, A, B and C. With
    // a file selected they end at B and the preview follows.
    const bool inside = depths > 0 && chosen && chosen->isFolder();
    if (inside)
        wanted.push_back(chosen->handle);

    // A failed folder whose column went away is listed again when it comes back.
    std::erase_if(failed,
                  [&](std::uint32_t folder) { return std::ranges::find(wanted, folder) == wanted.end(); });

    // Columns are kept while they list the same folder at the same place.
    std::size_t kept = 0;
    // Only a common beginning is kept: if root, A, B, D are shown and root, A, B, C are wanted,
    // three columns stay and D goes.
    while (kept < columns.size() && kept < wanted.size() && columns[kept]->folder() == wanted[kept])
        ++kept;
    for (std::size_t drop = kept; drop < columns.size(); ++drop)
        delete columns[drop];
    columns.resize(kept);
    // The preview is made anew each time, even when the same file stays selected.
    delete preview;
    preview = nullptr;

    QPointer<FileColumnsView> self(this);
    for (std::size_t depth = 0; depth < wanted.size(); ++depth) {
        // Depths are visited in order, so a missing column is always the next one to append and
        // `columns[depth]` exists below.
        if (depth >= columns.size()) {
            auto *column = new FileColumn(wanted[depth], columnWidth, row);
            column->rows().setThumbnails(browser);
            rowLayout->insertWidget(static_cast<int>(depth), column);
            columns.push_back(column);
            connectColumn(column);
        }
        FileColumn *column = columns[depth];
        const bool current = depth == depths - 1 && depth < depths;
        const bool insideColumn = inside && depth == wanted.size() - 1;
        // The shown folder takes the items it was given, which are what the browser displays; the
        // other columns take the cache.
        std::optional<std::vector<mtpkit::MTPObject>> objects =
            current ? std::optional(items) : listing(wanted[depth]);
        if (objects)
            column->showObjects(*objects);
        else if (failed.contains(wanted[depth]))
            column->showFailed();
        else {
            column->showLoading();
            ensureListing(wanted[depth]);
        }
        // The state is set again on each rebuild because a kept column can change its role, for
        // instance from inside column to shown folder. Nothing is highlighted in the inside
        // column.
        if (insideColumn) {
            column->setStateOf({});
        } else if (current) {
            // Reads the selection at paint time, and checks the browser because the column can be
            // painted after it has gone.
            column->setStateOf([this](const mtpkit::MTPObject &object) {
                return browser && browser->selection().contains(object.handle)
                           ? FileColumn::RowState::selected
                           : FileColumn::RowState::plain;
            });
        } else {
            // An ancestor marks the folder that the next column lists: with the path A, B column 0
            // marks A and column 1 marks B. The handle is copied, so painting does not depend on
            // the path later on.
            const std::uint32_t open = browser->path()[depth].handle;
            column->setStateOf([open](const mtpkit::MTPObject &object) {
                return object.handle == open ? FileColumn::RowState::open : FileColumn::RowState::plain;
            });
        }
    }
    if (depths > 0 && chosen && !chosen->isFolder()) {
        auto *pane = new ColumnPreview(*chosen, *browser, previewWidth, row);
        pane->setContextMenuPolicy(Qt::CustomContextMenu);
        // The lambda keeps its own copy of the object, as `chosen` ends with this call.
        connect(pane, &QWidget::customContextMenuRequested, this,
                [this, pane, object = *chosen](const QPoint &at) {
                    contextMenu({object}, pane->mapToGlobal(at));
                });
        rowLayout->insertWidget(static_cast<int>(columns.size()), pane);
        preview = pane;
    }
    // The last column is always in sight.
    QMetaObject::invokeMethod(
        this,
        [self] {
            // Done from the event loop, because the scroll bar's maximum takes in new columns only
            // after the layout has run.
            if (self)
                self->horizontalScrollBar()->setValue(self->horizontalScrollBar()->maximum());
        },
        Qt::QueuedConnection);
}

// A column that is not in the list gives the number of columns.
std::size_t FileColumnsView::depthOf(const FileColumn *column) const {
    return static_cast<std::size_t>(std::ranges::find(columns, column) - columns.begin());
}

// A column kept across a change may have moved from the inside of the selected folder to
// the shown folder: what a click means is decided when it comes.
void FileColumnsView::connectColumn(FileColumn *column) {
    connect(column, &FileColumn::rowClicked, this,
            [this, column](const mtpkit::MTPObject &object, Qt::KeyboardModifiers modifiers) {
                if (!browser)
                    return;
                const std::size_t depth = depthOf(column);
                // Deeper than the path means the inside column. With the path A and folder C
                // selected, C's column has depth 2 and the path length 1, so the click opens C and
                // selects the object in it.
                if (depth > browser->path().size()) {
                    if (const std::optional<mtpkit::MTPObject> folder = selected())
                        openInside(*folder, object);
                    return;
                }
                click(object, depth, modifiers);
            });
    // Drags in this view start on the object of the shown folder under the pointer.
    connect(column, &FileColumn::rowEntered, this, [this, column](const mtpkit::MTPObject &object) {
        if (dragOut && browser && depthOf(column) == browser->path().size())
            dragOut->setHovered(object);
    });
    connect(column, &FileColumn::rowLeft, this, [this](const mtpkit::MTPObject &object) {
        // Passed on from any depth, unlike the entering above, because the column may have changed
        // its role since the pointer came.
        if (dragOut)
            dragOut->leave(object);
    });
    connect(column, &FileColumn::emptyClicked, this, [this, column] {
        // Empty space of the inside column does nothing.
        const std::size_t depth = depthOf(column);
        if (browser && depth <= browser->path().size())
            clickEmpty(depth);
    });
    connect(column, &FileColumn::rowDoubleClicked, this, [this, column](const mtpkit::MTPObject &object) {
        if (!browser || depthOf(column) > browser->path().size())
            return;
        if (object.isFolder())
            browser->open(object);
        else if (const FileActions now = actions(); now.open)
            now.open(object);
    });
    connect(column, &FileColumn::menuRequested, this,
            [this, column](std::optional<mtpkit::MTPObject> object, const QPoint &where) {
                // Only the shown folder's column has a menu.
                if (!browser || depthOf(column) != browser->path().size())
                    return;
                // A right click on a selected row acts on the whole selection. On another row it
                // acts on that object alone and leaves the selection as it is.
                if (!object)
                    contextMenu({}, where);
                else if (browser->selection().contains(object->handle))
                    contextMenu(browser->selectedObjects(), where);
                else
                    contextMenu({*object}, where);
            });
}

void FileColumnsView::ensureListing(std::uint32_t folder) {
    // The insertion doubles as the test for a listing under way, so a folder has one request at a
    // time however often the view rebuilds. A failed folder is not tried again until rebuild drops
    // it from `failed`.
    if (failed.contains(folder) || !listingNow.insert(folder).second)
        return;
    list(this, browser, folder);
}

// Static and with guarded pointers, because the view or the browser may be gone when the listing
// ends. The caller does not keep the task; the coroutine runs on without it.
QCoro::Task<> FileColumnsView::list(QPointer<FileColumnsView> view, QPointer<BrowserModel> browser,
                                    std::uint32_t folder) {
    if (const Awaited<void> loaded = co_await awaited(browser->loadListing(folder)); loaded.failed())
        qCWarning(logWindows).noquote() << "Listing a column failed:" << describe(loaded.error());
    if (!view)
        co_return;
    // Must come before the rebuild: a handle left in here would keep ensureListing from ever
    // asking for this folder again.
    view->listingNow.erase(folder);
    // The browser does not report a column's failure: the folder is simply not listed.
    if (!browser || !browser->listings().contains(folder))
        view->failed.insert(folder);
    // Needed after a failure too, as that is what turns the spinner into the failure text.
    view->scheduleRebuild();
}

void FileColumnsView::click(const mtpkit::MTPObject &object, std::size_t depth,
                            Qt::KeyboardModifiers modifiers) {
    setFocus();
    if (!browser)
        return;
    // Ctrl toggles one object in the shown folder: with 5 and 8 selected, a click on 8 leaves 5,
    // and a click on 9 adds it. In an ancestor column Ctrl makes no difference.
    if (depth == browser->path().size() && (modifiers & Qt::ControlModifier)) {
        BrowserModel::Selection selection = browser->selection();
        if (!selection.erase(object.handle))
            selection.insert(object.handle);
        browser->setSelection(std::move(selection));
        return;
    }
    // Goes to the clicked column's folder first, since the selection is then made among that
    // folder's objects.
    if (depth < browser->path().size())
        browser->go(depth);
    browser->setSelection({object.handle});
}

// In the shown folder this clears the selection; in an ancestor column it makes that folder the
// shown one.
void FileColumnsView::clickEmpty(std::size_t depth) {
    setFocus();
    if (!browser)
        return;
    if (depth == browser->path().size())
        browser->setSelection({});
    else
        browser->go(depth);
}

// The caller has checked the browser. The folder is opened before the selection is set, because
// the child belongs to the opened folder.
void FileColumnsView::openInside(const mtpkit::MTPObject &folder, const mtpkit::MTPObject &child) {
    browser->open(folder);
    browser->setSelection({child.handle});
}

bool FileColumnsView::step(int delta) {
    if (items.empty() || !browser)
        return false;
    if (const std::optional<std::uint32_t> target = selectionStep(items, browser->selection(), delta))
        browser->setSelection({*target});
    // The key counts as used even when there was no target to move to, so the area does not scroll
    // instead.
    return true;
}

bool FileColumnsView::back() {
    if (!browser || browser->path().empty())
        return false;
    // Read before going up, which takes this folder off the path. Selecting it afterwards lets the
    // right arrow key lead back in.
    const std::uint32_t left = browser->path().back().handle;
    browser->goUp();
    browser->setSelection({left});
    return true;
}

// There is no check of the browser because selected() gives nothing without one. If the folder's
// listing is not cached yet, it is opened with no object selected.
bool FileColumnsView::forward() {
    const std::optional<mtpkit::MTPObject> chosen = selected();
    if (!chosen || !chosen->isFolder())
        return false;
    const std::optional<std::vector<mtpkit::MTPObject>> inside = listing(chosen->handle);
    browser->open(*chosen);
    if (inside && !inside->empty())
        browser->setSelection({inside->front().handle});
    return true;
}

void FileColumnsView::keyPressEvent(QKeyEvent *event) {
    bool used = false;
    switch (event->key()) {
    case Qt::Key_Up:
        used = step(-1);
        break;
    case Qt::Key_Down:
        used = step(+1);
        break;
    case Qt::Key_Left:
        used = back();
        break;
    case Qt::Key_Right:
        used = forward();
        break;
    default:
        break;
    }
    // Unused keys, such as the left arrow at the root, go on to the scroll area.
    if (!used)
        QScrollArea::keyPressEvent(event);
}

// The menu is released from its unique_ptr and deletes itself on closing, since popup() returns
// while it is still open.
void FileColumnsView::contextMenu(const FileActions::Objects &objects, const QPoint &at) {
    QMenu *menu = FileContextMenu::make(objects, actions(), this).release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
}

} // namespace corvane
