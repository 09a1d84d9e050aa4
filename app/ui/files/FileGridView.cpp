/*
 * Lays objects out as rows of cells or as titled groups, paints them, and turns mouse input into
 * selection, opening, menus and scrolling. setItems flattens the objects into `items`, and layOut
 * cuts that list into `bands`, sorted from top to bottom in content coordinates. Painting and hit
 * testing find a band by binary search, then count columns; cellRectOf subtracts the scroll
 * offsets to reach viewport coordinates. Painting a cell also starts its thumbnail request,
 * tracked in `inFlight` by handle. A change of `items`, `expanded` or the width needs layOut
 * before the next paint or lookup.
 */
#include "app/ui/files/FileGridView.h"

#include "app/browser/DocumentPreview.h"
#include "app/platform/Awaited.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/ui/files/DragOutController.h"
#include "app/ui/files/FileContextMenu.h"
#include "app/ui/files/FileIcon.h"
#include "app/ui/files/IconLabel.h"
#include "app/ui/files/ObjectTexts.h"
#include "app/ui/files/SelectionStep.h"
#include "app/ui/kit/Tint.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>

namespace corvane {

namespace {

constexpr int iconSize = 64;
constexpr int iconPadding = 5;
// One cell and the gap after it, 106 pixels; a distance divided by it gives a column.
constexpr int stride = FileGridView::cellWidth + FileGridView::columnSpacing;

} // namespace

FileGridView::FileGridView(BrowserModel &browser, ActionsSource actions, QWidget *parent)
    : QAbstractScrollArea(parent), browser(&browser), actions(std::move(actions)),
      thumbnailRequest([&browser](mtpkit::MTPObject object, std::stop_token stop) {
          // Runs from a paint, after paintEvent has checked that the model still exists; the
          // captured reference must not be used later than that.
          return browser.thumbnail(std::move(object), std::move(stop));
      }) {
    setFrameShape(QFrame::NoFrame);
    // Takes the keyboard when clicked, as the list does, so that the preview finds it.
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(24);
    // Without tracking, move events come only while a button is held, and hover would miss the
    // pointer passing over cells.
    viewport()->setMouseTracking(true);
    for (auto changed : {&BrowserModel::selectionChanged, &BrowserModel::documentPreviewsChanged})
        connect(&browser, changed, viewport(), qOverload<>(&QWidget::update));
    connect(&browser, &BrowserModel::thumbnailsChanged, this, &FileGridView::repaintArrivedPictures);
}

// An `inFlight` entry whose handle is now in the cache is a picture that has come, and its stored
// position tells which cell to repaint. With nothing matched, the whole viewport is repainted.
void FileGridView::repaintArrivedPictures() {
    if (!browser)
        return;
    const std::size_t cached = browser->thumbnails().size();
    const bool emptied = cached < picturesSeen;
    picturesSeen = cached;
    bool arrived = false;
    if (!emptied)
        for (const auto &[handle, fetch] : inFlight)
            if (browser->thumbnails().contains(handle)) {
                viewport()->update(cellRectAt(fetch.position));
                arrived = true;
            }
    // The cache emptied, or a picture another view asked for: any cell may have changed.
    if (!arrived)
        viewport()->update();
}

// The fetch coroutines can outlive the view, so they are told to stop; fetchThumbnail then finds
// its QPointer null and leaves the members alone.
FileGridView::~FileGridView() {
    for (auto &[handle, fetch] : inFlight)
        fetch.stop.request_stop();
}

// n cells need n * 106 - 6 + 28 pixels, hence the spacing added back before the division. Six need
// 658: that width gives 636 / 106 = 6, while 657 gives 5. The minimum of 1 keeps layOut's row loop
// advancing.
int FileGridView::columnsFor(int width) {
    return std::max(1, (width - 2 * padding + columnSpacing) / stride);
}

// Replaces the content but keeps `expanded`, which goes by title, so an opened group stays open
// when the objects are refreshed.
void FileGridView::setItems(std::vector<mtpkit::MTPObject> shown,
                            std::optional<std::vector<FileGroup>> grouped) {
    items = std::move(shown);
    groups = std::move(grouped);
    groupStarts.clear();
    if (groups) {
        // The browser hands in the displayed objects; the visual order is the groups'.
        items.clear();
        for (const FileGroup &group : *groups) {
            groupStarts.push_back(static_cast<int>(items.size()));
            items.insert(items.end(), group.items.begin(), group.items.end());
        }
    }
    // Offsets are stored by group index, which may now mean another group.
    sideways.clear();
    // `hovered` is a copy of the object, so the drag controller can still be told which one was
    // left although `items` has changed.
    hover(std::nullopt);
    // Requests follow their objects to their new places; those of objects gone stop.
    std::unordered_map<std::uint32_t, Fetch> kept;
    for (int position = 0; position < static_cast<int>(items.size()) && !inFlight.empty(); ++position) {
        const auto found = inFlight.find(items[static_cast<std::size_t>(position)].handle);
        if (found == inFlight.end())
            continue;
        found->second.position = position;
        // extract moves the map node together with its stop source, so the running request still
        // recognises its entry in fetchThumbnail.
        kept.insert(inFlight.extract(found));
    }
    for (auto &[handle, fetch] : inFlight)
        fetch.stop.request_stop();
    inFlight = std::move(kept);
    layOut();
    viewport()->update();
}

void FileGridView::layOut() {
    columns = columnsFor(viewport()->width());
    bands.clear();
    int y = 0;
    // Adds the rows of one run of objects. In a plain grid, twelve objects in five columns become
    // rows at 14, 136 and 258 with 5, 5 and 2 cells, and y ends at 258 + 112 + 14 = 384.
    auto gridRows = [&](int group, int first, int count) {
        y += padding;
        for (int start = 0; start < count; start += columns) {
            if (start > 0)
                y += rowSpacing;
            bands.push_back(
                {y, cellHeight, group, false, false, first + start, std::min(columns, count - start)});
            y += cellHeight;
        }
        y += padding;
    };
    if (!groups) {
        if (!items.empty())
            gridRows(-1, 0, static_cast<int>(items.size()));
    } else {
        for (int group = 0; group < static_cast<int>(groups->size()); ++group) {
            const FileGroup &shown = (*groups)[static_cast<std::size_t>(group)];
            const int count = static_cast<int>(shown.items.size());
            // The header carries the group's start too, which keeps `first` ascending over the
            // bands, as the search in cellRectAt requires.
            bands.push_back(
                {y, headerHeight, group, true, false, groupStarts[static_cast<std::size_t>(group)], count});
            y += headerHeight;
            if (expanded.contains(shown.title)) {
                gridRows(group, groupStarts[static_cast<std::size_t>(group)], count);
            } else {
                y += padding;
                bands.push_back(
                    {y, cellHeight, group, false, true, groupStarts[static_cast<std::size_t>(group)], count});
                y += cellHeight + padding;
            }
        }
    }
    contentHeight = y;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, contentHeight - viewport()->height()));
}

int FileGridView::gridLeft() const {
    const int used = columns * cellWidth + (columns - 1) * columnSpacing;
    return std::max(padding, (viewport()->width() - used) / 2);
}

QRect FileGridView::cellRectOf(const Band &band, int column) const {
    const int top = band.top - verticalScrollBar()->value();
    if (band.sideways) {
        const auto offset = sideways.find(band.group);
        const int shift = offset == sideways.end() ? 0 : offset->second;
        return {padding + column * stride - shift, top, cellWidth, cellHeight};
    }
    return {gridLeft() + column * stride, top, cellWidth, cellHeight};
}

QRect FileGridView::cellRectAt(int position) const {
    // Finds the first band that starts past the position and steps back. With rows starting at 0,
    // 5 and 10, position 7 finds 10 and steps back to 5, column 2. A header shares its start with
    // the row below it, and the step back meets the row first.
    auto after = std::ranges::upper_bound(bands, position, {}, &Band::first);
    while (after != bands.begin()) {
        const Band &band = *--after;
        if (band.header)
            continue;
        if (position < band.first + band.count)
            return cellRectOf(band, position - band.first);
        break;
    }
    return {};
}

// Takes content coordinates. Gaps belong to no band: with rows at 14 and 136, a y of 130 lies past
// 14 + 112 and gives null.
const FileGridView::Band *FileGridView::bandAt(int y) const {
    const auto after = std::ranges::upper_bound(bands, y, {}, &Band::top);
    if (after == bands.begin())
        return nullptr;
    const Band &band = *std::prev(after);
    return y < band.top + band.height ? &band : nullptr;
}

std::optional<int> FileGridView::itemAt(const QPoint &point) const {
    const Band *band = bandAt(point.y() + verticalScrollBar()->value());
    if (band == nullptr || band->header)
        return std::nullopt;
    // Skips ahead in long rows, starting one column early. At 250 pixels from the first cell's
    // left edge it starts at 250 / 106 - 1 = 1, and column 2, from 212 to 311, contains the point.
    const int skipped = std::max(0, (point.x() - cellRectOf(*band, 0).left()) / stride - 1);
    for (int column = skipped; column < band->count; ++column) {
        const QRect cell = cellRectOf(*band, column);
        if (cell.contains(point))
            return band->first + column;
        if (cell.left() > point.x())
            break;
    }
    return std::nullopt;
}

QRect FileGridView::cellRect(std::uint32_t handle) const {
    const auto found = std::ranges::find(items, handle, &mtpkit::MTPObject::handle);
    if (found == items.end())
        return {};
    const int position = static_cast<int>(found - items.begin());
    for (const Band &band : bands)
        if (!band.header && position >= band.first && position < band.first + band.count)
            return cellRectOf(band, position - band.first);
    return {};
}

QString FileGridView::groupButtonTitle(const QString &group) const {
    if (!groups)
        return {};
    for (const FileGroup &shown : *groups) {
        if (shown.title != group)
            continue;
        if (static_cast<int>(shown.items.size()) <= columns)
            return {};
        if (expanded.contains(group))
            return QStringLiteral("Show Less");
        return QStringLiteral("Show All (%1)").arg(shown.items.size());
    }
    return {};
}

void FileGridView::toggleGroup(const QString &group) {
    // erase returns 0 when the title was not there, which makes this a toggle. Groups with equal
    // titles open and close together.
    if (!expanded.erase(group))
        expanded.insert(group);
    layOut();
    viewport()->update();
}

// Needs `groups` to be set, so pass a header band. Painting and mousePressEvent share this
// rectangle, which keeps the drawn button and the clickable area the same.
QRect FileGridView::buttonRect(const Band &band) const {
    const QString title = groupButtonTitle((*groups)[static_cast<std::size_t>(band.group)].title);
    if (title.isEmpty())
        return {};
    const int width = fontMetrics().horizontalAdvance(title) + 8;
    return {viewport()->width() - 18 - width, band.top - verticalScrollBar()->value() + 8, width,
            headerHeight - 16};
}

void FileGridView::select(const mtpkit::MTPObject &object, Qt::KeyboardModifiers modifiers) {
    if (!browser)
        return;
    BrowserModel::Selection selection = browser->selection();
    if (modifiers & Qt::ControlModifier) {
        if (!selection.erase(object.handle))
            selection.insert(object.handle);
        anchor = object.handle;
        browser->setSelection(std::move(selection));
        return;
    }
    // The range replaces the selection and the anchor stays, so further Shift-clicks turn around
    // the same object: with the anchor at 2, clicking 5 selects 2 to 5, and then 0 selects 0 to 2.
    // If the anchor's object is no longer in `items`, the click counts as a plain one.
    if ((modifiers & Qt::ShiftModifier) && anchor) {
        const auto from = std::ranges::find(items, *anchor, &mtpkit::MTPObject::handle);
        const auto to = std::ranges::find(items, object.handle, &mtpkit::MTPObject::handle);
        if (from != items.end() && to != items.end()) {
            BrowserModel::Selection range;
            for (auto at = std::min(from, to); at <= std::max(from, to); ++at)
                range.insert(at->handle);
            browser->setSelection(std::move(range));
            return;
        }
    }
    browser->setSelection({object.handle});
    anchor = object.handle;
}

void FileGridView::step(int delta) {
    if (!browser)
        return;
    const std::optional<std::uint32_t> target = selectionStep(items, browser->selection(), delta);
    if (!target)
        return;
    browser->setSelection({*target});
    anchor = *target;
    scrollToCell(
        static_cast<int>(std::ranges::find(items, *target, &mtpkit::MTPObject::handle) - items.begin()));
}

void FileGridView::scrollToCell(int position) {
    QRect cell = cellRectAt(position);
    if (cell.isEmpty())
        return;
    const Band *band = bandAt(cell.top() + verticalScrollBar()->value());
    if (band != nullptr && band->sideways) {
        // Moves the row just far enough. In a viewport 640 wide, a cell whose right edge is at 855
        // adds 855 - 626 = 229, which brings that edge to 626.
        int &shift = sideways[band->group];
        if (cell.left() < padding)
            shift -= padding - cell.left();
        else if (cell.right() > viewport()->width() - padding)
            shift += cell.right() - (viewport()->width() - padding);
        cell = cellRectAt(position);
    }
    QScrollBar *bar = verticalScrollBar();
    if (cell.top() < 0)
        bar->setValue(bar->value() + cell.top() - rowSpacing);
    else if (cell.bottom() > viewport()->height())
        bar->setValue(bar->value() + cell.bottom() - viewport()->height() + rowSpacing);
    // A change of the sideways offset alone moves no scroll bar, so the repaint has to be asked
    // for.
    viewport()->update();
}

void FileGridView::askThumbnail(const mtpkit::MTPObject &object, int position) {
    // Only what the browser would fetch: anything else has its type icon for good.
    if (!thumbnailRequest || !(object.mayHaveThumbnail() || DocumentPreview::applies(object)))
        return;
    // Repaints of a cell come through here again and again, so a picture that is cached, listed as
    // failed or still running must not be requested anew.
    if (browser->thumbnails().contains(object.handle) ||
        browser->failedThumbnails().contains(object.handle) || inFlight.contains(object.handle))
        return;
    std::stop_source stop;
    // The entry goes in before the coroutine starts: a QCoro task runs at once up to its first
    // suspension, and one that finished there would otherwise leave an entry behind. Copies of a
    // stop_source share one state and compare equal, which fetchThumbnail relies on.
    inFlight.emplace(object.handle, Fetch{stop, position});
    fetchThumbnail(this, thumbnailRequest, object, stop);
}

// Static, with its parameters by value, because the view may be destroyed while the request is
// awaited; the QPointer shows whether it still exists.
QCoro::Task<> FileGridView::fetchThumbnail(QPointer<FileGridView> self, ThumbnailRequest request,
                                           mtpkit::MTPObject object, std::stop_source stop) {
    if (const Awaited<void> requested = co_await awaited(request(object, stop.get_token()));
        requested.failed())
        qCWarning(logWindows).noquote() << "A thumbnail request failed:" << describe(requested.error());
    if (!self)
        co_return;
    // A request stopped and asked again meanwhile is the newer one's.
    const auto found = self->inFlight.find(object.handle);
    // stopThumbnailsOutOfSight may have dropped this request's entry and a repaint added another
    // for the same handle. Removing that one would let a third request start beside it.
    if (found != self->inFlight.end() && found->second.stop == stop)
        self->inFlight.erase(found);
}

void FileGridView::stopThumbnailsOutOfSight() {
    const QRect sight = viewport()->rect();
    // A position in no band gives an empty rectangle, which intersects nothing, so its request
    // stops too. So does that of a cell scrolled off sideways.
    std::erase_if(inFlight, [&](auto &entry) {
        if (cellRectAt(entry.second.position).intersects(sight))
            return false;
        // Stopped before its turn on the phone, it costs nothing; it is asked again when
        // the cell comes back.
        entry.second.stop.request_stop();
        return true;
    });
}

void FileGridView::paintEvent(QPaintEvent *event) {
    stopThumbnailsOutOfSight();
    // Its phone gone, the view waits to be taken away with nothing drawn.
    if (!browser)
        return;
    QPainter painter(viewport());
    const int scroll = verticalScrollBar()->value();
    const QRect area = event->rect();
    // The band found starts below the area's top, so painting begins one earlier: with bands at 14
    // and 136 and the area starting at 100, the row at 14 still reaches to 126.
    const auto first = std::ranges::upper_bound(bands, area.top() + scroll, {}, &Band::top);
    for (auto band = first == bands.begin() ? first : std::prev(first); band != bands.end(); ++band) {
        if (band->top - scroll > area.bottom())
            break;
        if (band->header) {
            paintHeader(painter, *band, area);
            continue;
        }
        // Only the cells in sight: a collapsed row may hold a whole folder.
        const int skipped = std::max(0, (area.left() - cellRectOf(*band, 0).left()) / stride);
        // With a row scrolled sideways by 1000 pixels, its first cell is at -986 and 986 / 106 = 9
        // columns are skipped; column 9 starts at -32 and is partly in sight.
        for (int column = skipped; column < band->count; ++column) {
            const QRect cell = cellRectOf(*band, column);
            if (cell.right() < area.left())
                continue;
            if (cell.left() > area.right())
                break;
            const int position = band->first + column;
            askThumbnail(items[static_cast<std::size_t>(position)], position);
            paintCell(painter, items[static_cast<std::size_t>(position)], cell);
        }
    }
}

void FileGridView::paintHeader(QPainter &painter, const Band &band, const QRect &) {
    const FileGroup &group = (*groups)[static_cast<std::size_t>(band.group)];
    const int top = band.top - verticalScrollBar()->value();
    painter.setPen(palette().color(QPalette::Mid));
    if (band.group > 0)
        painter.drawLine(0, top, viewport()->width(), top);
    painter.drawLine(0, top + headerHeight - 1, viewport()->width(), top + headerHeight - 1);
    QFont title = font();
    title.setPointSizeF(title.pointSizeF() * 1.15);
    title.setWeight(QFont::DemiBold);
    painter.setFont(title);
    painter.setPen(colorOf(Tint::secondary));
    painter.drawText(QRect(18, top + 8, viewport()->width() - 36, headerHeight - 16),
                     Qt::AlignVCenter | Qt::AlignLeft, group.title);
    const QRect button = buttonRect(band);
    if (!button.isEmpty()) {
        painter.setFont(font());
        painter.drawText(button, Qt::AlignCenter, groupButtonTitle(group.title));
    }
}

void FileGridView::paintCell(QPainter &painter, const mtpkit::MTPObject &object, const QRect &cell) {
    const bool selected = browser->selection().contains(object.handle);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect iconBox(cell.left() + (cell.width() - iconSize) / 2 - iconPadding, cell.top(),
                        iconSize + 2 * iconPadding, iconSize + 2 * iconPadding);
    if (selected) {
        QColor shade = colorOf(Tint::secondary);
        shade.setAlphaF(0.2);
        QPainterPath box;
        box.addRoundedRect(iconBox, 6, 6);
        painter.fillPath(box, shade);
    }
    FileIcon::paint(painter, iconBox.adjusted(iconPadding, iconPadding, -iconPadding, -iconPadding), object,
                    *browser);

    QFont nameFont = font();
    nameFont.setPixelSize(12);
    painter.setFont(nameFont);
    const QFontMetrics metrics(nameFont);
    // Wrapping at 92 pixels leaves 4 on each side for the pill drawn behind a selected name.
    const QStringList lines = IconLabel::lines(
        ObjectTexts::name(object),
        [&metrics](QStringView text) { return metrics.horizontalAdvance(text.toString()); },
        cell.width() - 8);
    int widest = 0;
    for (const QString &line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const int textTop = iconBox.bottom() + 1 + 4;
    const QRect textBox(cell.left() + (cell.width() - widest) / 2 - 4, textTop, widest + 8,
                        static_cast<int>(lines.size()) * metrics.height() + 2);
    if (selected) {
        QPainterPath pill;
        pill.addRoundedRect(textBox, 4, 4);
        painter.fillPath(pill, colorOf(Tint::accent));
    }
    painter.setPen(selected ? QColor(Qt::white) : palette().color(QPalette::Text));
    painter.drawText(textBox.adjusted(4, 1, -4, -1), Qt::AlignHCenter | Qt::AlignTop,
                     lines.join(QLatin1Char('\n')));
}

void FileGridView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    layOut();
}

void FileGridView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    // A press on a header leaves the selection alone, whether or not it hits the button.
    // toggleGroup rebuilds `bands`, so `band` must not be used after that call.
    if (const Band *band = bandAt(point.y() + verticalScrollBar()->value());
        band != nullptr && band->header) {
        if (buttonRect(*band).contains(point))
            toggleGroup((*groups)[static_cast<std::size_t>(band->group)].title);
        return;
    }
    if (const std::optional<int> position = itemAt(point)) {
        select(items[static_cast<std::size_t>(*position)], event->modifiers());
        return;
    }
    if (browser)
        browser->setSelection({});
}

// Qt sends the second press of a double click here instead of to mousePressEvent. The actions are
// fetched at this moment, and `open` may be unset.
void FileGridView::mouseDoubleClickEvent(QMouseEvent *event) {
    const std::optional<int> position = itemAt(event->position().toPoint());
    if (!position)
        return;
    if (const FileActions now = actions(); now.open)
        now.open(items[static_cast<std::size_t>(*position)]);
}

void FileGridView::contextMenuEvent(QContextMenuEvent *event) {
    if (!browser)
        return;
    FileActions::Objects concerned;
    if (const std::optional<int> position = itemAt(viewport()->mapFromGlobal(event->globalPos()))) {
        const mtpkit::MTPObject &object = items[static_cast<std::size_t>(*position)];
        // A right click inside the selection concerns all of it; one outside concerns that object
        // alone and leaves the selection as it is. On empty space the list stays empty.
        concerned = browser->selection().contains(object.handle) ? browser->selectedObjects()
                                                                 : FileActions::Objects{object};
    }
    // popup returns at once, so a unique_ptr would destroy the menu as soon as it opened.
    // Ownership is released, and WA_DeleteOnClose deletes the menu when it closes.
    QMenu *menu = FileContextMenu::make(concerned, actions(), this).release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void FileGridView::hover(std::optional<int> position) {
    std::optional<mtpkit::MTPObject> now;
    if (position)
        now = items[static_cast<std::size_t>(*position)];
    auto handleOf = [](const std::optional<mtpkit::MTPObject> &object) {
        return object ? std::optional(object->handle) : std::nullopt;
    };
    // Compared by handle, so moves within one cell end here and the controller hears of changes
    // alone.
    if (handleOf(now) == handleOf(hovered))
        return;
    if (dragOut && hovered)
        dragOut->leave(*hovered);
    hovered = now;
    if (dragOut && now)
        dragOut->setHovered(now);
}

void FileGridView::mouseMoveEvent(QMouseEvent *event) {
    hover(itemAt(event->position().toPoint()));
    QAbstractScrollArea::mouseMoveEvent(event);
}

void FileGridView::leaveEvent(QEvent *event) {
    hover(std::nullopt);
    QAbstractScrollArea::leaveEvent(event);
}

void FileGridView::wheelEvent(QWheelEvent *event) {
    // A sideways scroll over a collapsed group's row moves that row alone.
    const QPoint point = event->position().toPoint();
    const Band *band = bandAt(point.y() + verticalScrollBar()->value());
    const int dx = event->angleDelta().x() != 0               ? event->angleDelta().x()
                   : (event->modifiers() & Qt::ShiftModifier) ? event->angleDelta().y()
                                                              : 0;
    if (band != nullptr && band->sideways && dx != 0) {
        // The offset that leaves the last cell 14 pixels from the right edge: ten objects in a
        // viewport 640 wide give 28 + 1060 - 6 - 640 = 442. A row that fits gives 0 and stays
        // still.
        const int widest =
            std::max(0, padding * 2 + band->count * stride - columnSpacing - viewport()->width());
        int &shift = sideways[band->group];
        // A usual wheel notch reports 120, so it moves the row by 60 pixels.
        shift = std::clamp(shift - dx / 2, 0, widest);
        viewport()->update();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

} // namespace corvane
