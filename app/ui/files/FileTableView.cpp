#include "app/ui/files/FileTableView.h"

#include "app/browser/BrowserModel.h"
#include "app/browser/MTPObjectDisplay.h"
#include "app/ui/files/FileContextMenu.h"
#include "app/ui/files/FileListModel.h"
#include "app/ui/files/ObjectTexts.h"
#include "app/ui/files/SelectionLink.h"
#include "app/ui/kit/MarkedText.h"
#include "app/ui/kit/WindowWidener.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QStyledItemDelegate>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <utility>

namespace corvane {

namespace {

using ColumnWidth = FileTableView::ColumnWidth;

// A kind this wide or wider is cut rather than given more room.
constexpr int widestKindRoom = 200;

ColumnWidth widthOf(FileListModel::Column column) {
    switch (column) {
    case FileListModel::Column::name:
        return {180, 320};
    case FileListModel::Column::location:
        return {100, 180};
    case FileListModel::Column::modified:
        return {120, 170};
    case FileListModel::Column::size:
        return {60, 90};
    case FileListModel::Column::kind:
        return {80, 130};
    }
    return {60, 100};
}

// The narrowest a name or a place may become when the texts that show whole need its room:
// cut in the middle, such a name still shows its start and its extension.
constexpr int narrowestName = 90;
constexpr int narrowestPlace = 60;

// A column at least as wide as the text it must show whole, narrowing no further.
ColumnWidth atLeast(ColumnWidth width, int room) {
    return {std::max(width.minimum, room), std::max(width.ideal, room)};
}

// The width a cell needs to show `text` whole: the text and the view's margins beside it.
int roomFor(const QWidget &view, const QString &text) {
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    return view.fontMetrics().horizontalAdvance(text) + 2 * margin;
}

// The widest date this locale writes: the 28th of each month, late in the evening.
int dateRoom(const QWidget &view) {
    int widest = 0;
    const int year = QDate::currentDate().year();
    for (int month = 1; month <= 12; ++month) {
        mtpkit::MTPObject object;
        object.modified = mtpkit::Date(std::chrono::milliseconds(
            QDateTime(QDate(year, month, 28), QTime(23, 58, 58)).toMSecsSinceEpoch()));
        widest = std::max(widest, roomFor(view, ObjectTexts::modified(object)));
    }
    return widest;
}

// The widest kind among the objects, one object per extension.
int kindRoom(const QWidget &view, const std::vector<mtpkit::MTPObject> &objects) {
    std::set<std::pair<bool, std::string>> seen;
    int widest = 0;
    for (const mtpkit::MTPObject &object : objects)
        if (seen.emplace(object.isFolder(), object.fileExtension()).second)
            widest = std::max(widest, roomFor(view, kindDescription(object)));
    return std::min(widest, widestKindRoom);
}

// Rows measure as if each had an icon: the list takes one height for all rows from the first,
// which with groups is a title row without an icon, and the objects' icons then got cut.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        QStyleOptionViewItem measured = option;
        initStyleOption(&measured, index);
        measured.features |= QStyleOptionViewItem::HasDecoration;
        const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
        return style->sizeFromContents(QStyle::CT_ItemViewItem, &measured, QSize(), option.widget);
    }

    // The text comes already shortened to the room the style gives it: the style's own cut
    // tears a hidden character's mark.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        QStyleOptionViewItem shown = option;
        initStyleOption(&shown, index);
        const QWidget *view = option.widget;
        const QStyle *style = view ? view->style() : QApplication::style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &shown, view);
        shown.text =
            MarkedText::elided(shown.text, shown.textElideMode, shown.fontMetrics, room.width() - 2 * margin);
        // The style lays text out a pixel or two narrower than it measures: left to cut
        // too, it would cut again, inside a mark.
        shown.textElideMode = Qt::ElideNone;
        style->drawControl(QStyle::CE_ItemViewItem, &shown, painter, view);
    }
};

std::optional<SortComparator::Key> sortKeyOf(FileListModel::Column column) {
    switch (column) {
    case FileListModel::Column::name:
        return SortComparator::Key::name;
    case FileListModel::Column::modified:
        return SortComparator::Key::modified;
    case FileListModel::Column::size:
        return SortComparator::Key::size;
    default:
        return std::nullopt;
    }
}

} // namespace

FileTableView::FileTableView(BrowserModel &browser, ActionsSource actions, QWidget *parent)
    : QTreeView(parent), browser(&browser), actions(std::move(actions)), model_(new FileListModel(this)) {
    setModel(model_);
    new SelectionLink(browser, *model_, *this);
    setUniformRowHeights(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setAlternatingRowColors(true);
    setTextElideMode(Qt::ElideMiddle);
    setIconSize(QSize(18, 18));
    setItemDelegate(new RowDelegate(this));
    // Dragging files out is the drag-out controller's; the view starts no drag itself.
    setDragEnabled(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    header()->setStretchLastSection(true);
    connect(header(), &QHeaderView::sectionClicked, this, &FileTableView::sortBy);
    connect(&browser, &BrowserModel::sortOrderChanged, this, &FileTableView::showSortOrder);
    // Thumbnails loaded by the other views show in the rows too.
    model_->setThumbnails(&browser);
    for (auto changed : {&BrowserModel::thumbnailsChanged, &BrowserModel::documentPreviewsChanged})
        connect(&browser, changed, viewport(), qOverload<>(&QWidget::update));
    fitColumns();
    showSortOrder();
    // The columns' ideal widths want this much room; a narrower window grows once.
    WindowWidener::install(this, 780);
}

void FileTableView::setItems(std::vector<mtpkit::MTPObject> items,
                             std::optional<std::vector<FileGroup>> groups) {
    std::optional<BrowserModel::SearchLocations> locations;
    if (browser && browser->searchResults())
        locations = browser->searchLocations();
    const bool columnsChange = locations.has_value() != showsLocation;
    showsLocation = locations.has_value();
    const int kinds = kindRoom(*this, items);
    const bool kindsWiden = kinds > kindWidth && isAsFitted();
    kindWidth = kinds;
    const bool grouped = groups.has_value();
    model_->setContent(std::move(items), std::move(groups), std::move(locations));
    if (grouped) {
        for (int group = 0; group < model_->rowCount(); ++group)
            setFirstColumnSpanned(group, {}, true);
        expandAll();
    }
    if (columnsChange || kindsWiden)
        fitColumns();
    showSortOrder();
}

std::vector<int> FileTableView::fittedWidths(const std::vector<ColumnWidth> &columns, int available) {
    int ideal = 0;
    int slack = 0;
    for (const ColumnWidth &column : columns) {
        ideal += column.ideal;
        slack += column.ideal - column.minimum;
    }
    const int excess = std::clamp(ideal - available, 0, slack);
    std::vector<int> widths;
    int given = 0;
    for (const ColumnWidth &column : columns) {
        const int room = column.ideal - column.minimum;
        const int narrowed = slack == 0 ? 0 : static_cast<int>(static_cast<long long>(excess) * room / slack);
        widths.push_back(column.ideal - narrowed);
        given += narrowed;
    }
    // What the rounding left goes from the first column that can still give.
    for (std::size_t column = 0; column < columns.size() && given < excess; ++column) {
        const int more = std::min(excess - given, widths[column] - columns[column].minimum);
        widths[column] -= more;
        given += more;
    }
    return widths;
}

void FileTableView::fitColumns() {
    const std::vector<FileListModel::Column> &columns = model_->shownColumns();
    // Dates and kinds show whole: the names and places give way first, cut in the middle.
    if (dateWidth == 0)
        dateWidth = dateRoom(*this);
    std::vector<ColumnWidth> wanted;
    for (const FileListModel::Column column : columns) {
        if (column == FileListModel::Column::modified)
            wanted.push_back(atLeast(widthOf(column), dateWidth));
        else if (column == FileListModel::Column::kind)
            wanted.push_back(atLeast(widthOf(column), kindWidth));
        else
            wanted.push_back(widthOf(column));
    }
    // Too narrow for every column at its least (a window at its opening size with Transfers
    // beside it): the names and places narrow further, so that the last column, which the
    // view would otherwise cut, still shows its texts whole.
    int least = 0;
    for (const ColumnWidth &width : wanted)
        least += width.minimum;
    for (std::size_t at = 0; at < columns.size() && least > viewport()->width(); ++at) {
        const int floor = columns[at] == FileListModel::Column::name       ? narrowestName
                          : columns[at] == FileListModel::Column::location ? narrowestPlace
                                                                           : wanted[at].minimum;
        const int given = std::min(least - viewport()->width(), wanted[at].minimum - floor);
        wanted[at].minimum -= std::max(given, 0);
        least -= std::max(given, 0);
    }
    fitted = fittedWidths(wanted, viewport()->width());
    for (int section = 0; section < static_cast<int>(fitted.size()); ++section)
        header()->resizeSection(section, fitted[static_cast<std::size_t>(section)]);
    header()->setMinimumSectionSize(widthOf(FileListModel::Column::size).minimum);
}

bool FileTableView::viewportEvent(QEvent *event) {
    const bool handled = QTreeView::viewportEvent(event);
    // Only a change of width: a sideways bar that a person's widening of a column brings
    // changes the height alone, and must not undo that widening.
    if (event->type() != QEvent::Resize ||
        static_cast<QResizeEvent *>(event)->oldSize().width() == viewport()->width())
        return handled;
    if (isAsFitted() || header()->length() > viewport()->width())
        fitColumns();
    return handled;
}

bool FileTableView::isAsFitted() const {
    // The last column stretches: only the others tell whether a person has sized them.
    bool asFitted = fitted.size() == static_cast<std::size_t>(header()->count());
    for (int section = 0; asFitted && section + 1 < header()->count(); ++section)
        asFitted = header()->sectionSize(section) == fitted[static_cast<std::size_t>(section)];
    return asFitted;
}

void FileTableView::sortBy(int section) {
    const std::vector<FileListModel::Column> &columns = model_->shownColumns();
    if (section < 0 || section >= static_cast<int>(columns.size()))
        return;
    const std::optional<SortComparator::Key> key = sortKeyOf(columns[static_cast<std::size_t>(section)]);
    if (!key || !browser) {
        showSortOrder();
        return;
    }
    SortComparator chosen{*key, SortComparator::Order::ascending};
    const SortOrder &current = browser->sortOrder();
    if (!current.empty() && current.front().key == *key &&
        current.front().order == SortComparator::Order::ascending)
        chosen.order = SortComparator::Order::descending;
    SortOrder order{chosen};
    for (const SortComparator &earlier : current)
        if (earlier.key != *key)
            order.push_back(earlier);
    browser->setSortOrder(std::move(order));
    showSortOrder();
}

void FileTableView::showSortOrder() {
    if (!browser)
        return;
    const SortOrder &order = browser->sortOrder();
    const std::vector<FileListModel::Column> &columns = model_->shownColumns();
    for (int section = 0; section < static_cast<int>(columns.size()); ++section) {
        const std::optional<SortComparator::Key> key = sortKeyOf(columns[static_cast<std::size_t>(section)]);
        if (key && !order.empty() && order.front().key == *key) {
            header()->setSortIndicator(section, order.front().order == SortComparator::Order::ascending
                                                    ? Qt::AscendingOrder
                                                    : Qt::DescendingOrder);
            return;
        }
    }
    header()->setSortIndicator(-1, Qt::AscendingOrder);
}

FileActions::Objects FileTableView::objects(const BrowserModel::Selection &handles) const {
    FileActions::Objects found;
    auto collect = [&](const std::vector<mtpkit::MTPObject> &shown) {
        for (const mtpkit::MTPObject &object : shown)
            if (handles.contains(object.handle))
                found.push_back(object);
    };
    collect(model_->items());
    return found;
}

FileActions::Objects FileTableView::contextObjects(const QModelIndex &index) const {
    const mtpkit::MTPObject *object = model_->object(index);
    if (object == nullptr || !browser)
        return {};
    if (browser->selection().contains(object->handle))
        return objects(browser->selection());
    return {*object};
}

void FileTableView::mousePressEvent(QMouseEvent *event) {
    // A right press only asks for the menu: the selection stays as it was.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void FileTableView::contextMenuEvent(QContextMenuEvent *event) {
    if (!browser)
        return;
    // Where the menu is shown: the event reaches the view from its viewport or, from the
    // keyboard, from the view itself.
    const QPoint at = viewport()->mapFromGlobal(event->globalPos());
    const FileActions::Objects concerned = contextObjects(indexAt(at));
    QMenu *menu = FileContextMenu::make(concerned, actions(), this).release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void FileTableView::mouseDoubleClickEvent(QMouseEvent *event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const mtpkit::MTPObject *object = model_->object(index);
    if (object == nullptr || !browser) {
        QTreeView::mouseDoubleClickEvent(event);
        return;
    }
    primaryAction(browser->selection().contains(object->handle) ? browser->selection()
                                                                : BrowserModel::Selection{object->handle});
}

void FileTableView::keyPressEvent(QKeyEvent *event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && browser &&
        !browser->selection().empty()) {
        primaryAction(browser->selection());
        return;
    }
    QTreeView::keyPressEvent(event);
}

void FileTableView::primaryAction(const BrowserModel::Selection &handles) {
    const FileActions::Objects concerned = objects(handles);
    if (concerned.empty())
        return;
    const FileActions now = actions();
    if (handles.size() == 1) {
        if (now.open)
            now.open(concerned.front());
        return;
    }
    if (now.download)
        now.download(concerned);
}

} // namespace corvane
