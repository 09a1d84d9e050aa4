/*
 * Shows one folder as a narrow list and turns pointer events into signals, leaving what they mean
 * to the receiver. A stacked layout holds the rows, a spinner and a failure text, and the page in
 * front is itself the loading or failed state. The rows come from a list model, while their
 * highlight comes from a function the owner sets and the painter asks at each paint. A change of
 * selection therefore needs a repaint but no change to the model.
 */
#include "app/ui/files/FileColumn.h"
#include "app/ui/kit/BusyIndicator.h"
#include "app/ui/kit/MarkedText.h"

#include "app/ui/files/FileListModel.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/Symbol.h"
#include "app/ui/kit/Tint.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int rowHeight = 24;
constexpr int iconSize = 16;

// Paints a row as the column view shows it: icon, name cut in the middle, a chevron for
// folders, on a rounded highlight when selected or open.
class RowPainter : public QStyledItemDelegate {
public:
    // Both references point at members of the column, whose list is this delegate's parent. As
    // `state` refers to the column's function and not to a copy, a function set later is used at
    // the next paint.
    RowPainter(const FileListModel &rows, const FileColumn::StateOf &state, QObject *parent)
        : QStyledItemDelegate(parent), rows(rows), state(state) {}

    // The width can be 0 because the list stretches its rows to the viewport. The fixed height is
    // what allows setUniformItemSizes below.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override {
        return {0, rowHeight};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        const mtpkit::MTPObject *object = rows.object(index);
        if (object == nullptr)
            return;
        const FileColumn::RowState shown = state ? state(*object) : FileColumn::RowState::plain;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect highlight = option.rect.adjusted(6, 0, -6, 0);
        if (shown != FileColumn::RowState::plain) {
            QColor fill = colorOf(Tint::accent);
            if (shown == FileColumn::RowState::open) {
                fill = colorOf(Tint::secondary);
                fill.setAlphaF(0.25);
            }
            QPainterPath shape;
            shape.addRoundedRect(highlight, 5, 5);
            painter->fillPath(shape, fill);
        }
        const QColor ink = shown == FileColumn::RowState::selected ? QColor(Qt::white)
                                                                   : option.palette.color(QPalette::Text);
        // Across, a row from x 0 to 228 has its highlight from 6 to 222 and its content from 14 to
        // 214. Down, a row from y 0 to 23 has its content from 3 to 20 with the centre rounded to
        // 11, so the added 1 puts the icon at 4 to 19, four pixels from either edge.
        const QRect content = highlight.adjusted(8, 3, -8, -3);
        const QRect icon(content.left(), content.center().y() - iconSize / 2 + 1, iconSize, iconSize);
        // On the accent highlight the icon takes the selection's colours, as the text does.
        index.data(Qt::DecorationRole)
            .value<QIcon>()
            .paint(painter, icon, Qt::AlignCenter,
                   shown == FileColumn::RowState::selected ? QIcon::Selected : QIcon::Normal);
        int right = content.right();
        if (object->isFolder()) {
            const QPixmap chevron =
                Symbol::pixmap(QStringLiteral("chevron.right"), 10,
                               shown == FileColumn::RowState::selected ? ink : colorOf(Tint::secondary));
            painter->drawPixmap(right - 10, content.center().y() - 4, chevron);
            // The name gives way to the chevron and a gap of 4: with a right edge of 214 the
            // chevron starts at 204 and the name ends at 199.
            right -= 10 + 4;
        }
        const QRect text(icon.right() + 7, content.top(), right - icon.right() - 7, content.height());
        painter->setPen(ink);
        painter->drawText(
            text, Qt::AlignVCenter | Qt::AlignLeft,
            MarkedText::elided(index.data().toString(), Qt::ElideMiddle, option.fontMetrics, text.width()));
        painter->restore();
    }

private:
    const FileListModel &rows;
    const FileColumn::StateOf &state;
};

} // namespace

// The list of a column: clicks go to the column's signals, the view itself selects nothing.
class FileColumn::Rows : public QListView {
public:
    explicit Rows(FileColumn &column) : column(column) {
        setSelectionMode(QAbstractItemView::NoSelection);
        // Keyboard focus stays out of the list, so the arrow keys are left to the view around the
        // columns.
        setFocusPolicy(Qt::NoFocus);
        setUniformItemSizes(true);
        setFrameShape(QFrame::NoFrame);
        setDragEnabled(false);
        setViewportMargins(0, 4, 0, 4);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Without tracking, move events come only while a button is held, and hovering would go
        // unnoticed.
        viewport()->setMouseTracking(true);
    }

protected:
    // The base class is not called, so the list starts no selection or drag of its own. Other
    // buttons end here; a right click is answered in contextMenuEvent.
    void mousePressEvent(QMouseEvent *event) override {
        if (event->button() != Qt::LeftButton)
            return;
        if (const mtpkit::MTPObject *object = column.model->object(indexAt(event->position().toPoint())))
            emit column.rowClicked(*object, event->modifiers());
        else
            emit column.emptyClicked();
    }
    // Qt delivers the first press of a double click as an ordinary press, so rowClicked has
    // already been emitted for it.
    void mouseDoubleClickEvent(QMouseEvent *event) override {
        if (const mtpkit::MTPObject *object = column.model->object(indexAt(event->position().toPoint())))
            emit column.rowDoubleClicked(*object);
    }
    void mouseMoveEvent(QMouseEvent *event) override {
        const mtpkit::MTPObject *object = column.model->object(indexAt(event->position().toPoint()));
        hover(object ? std::optional(*object) : std::nullopt);
    }
    void leaveEvent(QEvent *) override { hover(std::nullopt); }
    void contextMenuEvent(QContextMenuEvent *event) override {
        const mtpkit::MTPObject *object =
            column.model->object(indexAt(viewport()->mapFromGlobal(event->globalPos())));
        emit column.menuRequested(object ? std::optional(*object) : std::nullopt, event->globalPos());
    }

private:
    // Compares handles, so moving within one row emits nothing. Going straight from one row to
    // another emits rowLeft for the old one before rowEntered for the new one.
    void hover(std::optional<mtpkit::MTPObject> now) {
        if ((hovered ? std::optional(hovered->handle) : std::nullopt) ==
            (now ? std::optional(now->handle) : std::nullopt))
            return;
        if (hovered)
            emit column.rowLeft(*hovered);
        hovered = std::move(now);
        if (hovered)
            emit column.rowEntered(*hovered);
    }

    FileColumn &column;
    // A copy and not a pointer into the model, so rowLeft can still name the object after the rows
    // were replaced.
    std::optional<mtpkit::MTPObject> hovered;
};

// The list, spinner and label are made without a parent and get this widget as theirs when they
// are added to the stacked layout. The first page added is the current one, so a new column begins
// as an empty list, neither loading nor failed.
FileColumn::FileColumn(std::uint32_t folder, int width, QWidget *parent)
    : QWidget(parent), folder_(folder), model(new FileListModel(this)), view(new Rows(*this)),
      pages(new QStackedLayout(this)), loading(new QWidget), failure(PlainText::label({})) {
    setFixedWidth(width);
    // The last pixel is the divider after the column.
    pages->setContentsMargins(0, 0, 1, 0);
    view->setModel(model);
    view->setIconSize(QSize(iconSize, iconSize));
    view->setItemDelegate(new RowPainter(*model, stateOf, view));
    pages->addWidget(view);

    auto *spin = new QVBoxLayout(loading);
    spin->addWidget(new BusyIndicator(BusyIndicator::Size::small), 0, Qt::AlignCenter);
    pages->addWidget(loading);

    failure->setText(QStringLiteral("Couldn't read this folder"));
    failure->setAlignment(Qt::AlignCenter);
    failure->setWordWrap(true);
    failure->setForegroundRole(QPalette::PlaceholderText);
    pages->addWidget(failure);
    // Empty space below the rows takes clicks too.
    view->viewport()->setAutoFillBackground(false);
}

// Leaves the model alone when the same rows are already in front. Coming from the spinner or the
// failure text it is filled in any case, and before the page turns, so that older rows do not show
// up first.
void FileColumn::showObjects(const std::vector<mtpkit::MTPObject> &objects) {
    if (pages->currentWidget() != view || model->items() != objects)
        model->setContent(objects, std::nullopt);
    pages->setCurrentWidget(view);
}

void FileColumn::showLoading() { pages->setCurrentWidget(loading); }

void FileColumn::showFailed() { pages->setCurrentWidget(failure); }

bool FileColumn::isLoading() const { return pages->currentWidget() == loading; }

bool FileColumn::hasFailed() const { return pages->currentWidget() == failure; }

void FileColumn::setStateOf(StateOf state) {
    stateOf = std::move(state);
    // The model knows nothing of the states and reports no change, so the repaint has to be asked
    // for.
    view->viewport()->update();
}

// Draws in the pixel that the layout's right margin leaves free, x 229 in a column 230 wide;
// further left the pages would cover the line.
void FileColumn::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(width() - 1, 0, width() - 1, height());
}

// visualRect answers in the viewport's coordinates, so the corner is mapped to the column. A row
// scrolled out of sight still gives a rectangle, which may lie outside the column.
QRect FileColumn::rowRect(std::uint32_t handle) const {
    const QModelIndex index = model->indexOf(handle);
    if (!index.isValid())
        return {};
    return QRect(view->viewport()->mapTo(this, view->visualRect(index).topLeft()),
                 view->visualRect(index).size());
}

} // namespace corvane
