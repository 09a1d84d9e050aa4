/*
 * Decides for each mouse press in the program whether it belongs to the view, may become a drag,
 * or opens the menu of the empty space. A press on an object is swallowed and kept in `held`. The
 * next events settle it: enough movement clears it and starts a drag, a release clears it and
 * sends the press again ahead of the release. The object comes from `hovered` in the grid layouts
 * and from `items` by row in the list, so the view has to keep these up to date.
 */
#include "app/ui/files/DragOutController.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "app/browser/BrowserModel.h"
#include "app/browser/PrivateCaches.h"
#include "app/browser/UTTypeCache.h"
#include "app/ui/files/PhoneFilesMimeData.h"
#include "app/ui/kit/TitlebarDrag.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvane {

Q_DECLARE_LOGGING_CATEGORY(logDragOut)

using mtpkit::MTPObject;

namespace {

constexpr int iconSide = 32;
constexpr int iconStep = 6;
constexpr std::size_t steppedIcons = 5;

// The list view a widget belongs to: itself, or the view whose viewport it lies in.
// A header is a view of its own kind and never counts.
QAbstractItemView *listViewOf(QWidget *widget) {
    // The walk starts at the widget and goes up through its parents. The header test comes first
    // because QHeaderView is itself a QAbstractItemView and would pass the second one.
    for (QWidget *at = widget; at != nullptr; at = at->parentWidget()) {
        if (qobject_cast<QHeaderView *>(at))
            return nullptr;
        if (auto *view = qobject_cast<QAbstractItemView *>(at))
            return view;
    }
    return nullptr;
}

// The row of an index counted down the whole list, as the person sees it: a grouped list
// shows each group's title row and then, expanded, the group's rows.
int shownRow(const QModelIndex &index) {
    const QAbstractItemModel *model = index.model();
    const QModelIndex parent = index.parent();
    // Children hang under column 0, so the question is put to that column whichever one was hit.
    const bool grouped = parent.isValid() || model->hasChildren(index.siblingAtColumn(0));
    if (!grouped)
        return index.row();
    const int group = parent.isValid() ? parent.row() : index.row();
    // Each earlier group counts its title and its rows. With groups of 3 and 2 rows, the second
    // title is row 4 (1 + 3) and the last row below it is 4 + 1 + 1 = 6.
    int row = 0;
    for (int earlier = 0; earlier < group; ++earlier)
        row += 1 + model->rowCount(model->index(earlier, 0));
    return parent.isValid() ? row + 1 + index.row() : row;
}

// Needs an offset for each object, with the furthest one last, since that one sets the size. Three
// objects at 0, 6 and 12 need 32 + 12 = 44 pixels a side, which is 88 device pixels at a ratio of
// 2.
QPixmap dragPicture(const std::vector<MTPObject> &objects, const std::vector<QPoint> &offsets) {
    const qreal ratio = qApp->devicePixelRatio();
    const QPoint far = offsets.empty() ? QPoint() : offsets.back();
    QPixmap picture(QSize(iconSide + far.x(), iconSide + far.y()) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    // The first object lies on top.
    for (std::size_t k = objects.size(); k-- > 0;)
        UTTypeCache::icon(objects[k]).paint(&painter, QRect(offsets[k], QSize(iconSide, iconSide)));
    return picture;
}

} // namespace

DragOutController::DragOutController(QObject *parent) : QObject(parent) {
    // Only copying is offered, so a drop target is never told that it may move the phone's files.
    // The call blocks until the drag ends.
    runDrag = [](const Drag &drag) { drag.drag->exec(Qt::CopyAction); };
    qApp->installEventFilter(this);
    static bool watchingQuit = false;
    // However many controllers are created, the clean-up runs and is connected to quitting just
    // once. A later controller therefore cannot delete the files of a drag made earlier in the
    // same run.
    if (!watchingQuit) {
        watchingQuit = true;
        removeDragFolders();
        connect(qApp, &QCoreApplication::aboutToQuit, qApp, &DragOutController::removeDragFolders);
    }
}

// The application object may be gone already when a controller is destroyed late.
DragOutController::~DragOutController() {
    if (qApp)
        qApp->removeEventFilter(this);
}

bool DragOutController::isOurs(const QMimeData *data) {
    return data != nullptr && data->hasFormat(QString::fromLatin1(markerType));
}

void DragOutController::removeDragFolders() { PrivateCaches::remove("Drag Out"); }

// Seven objects get 0, 6, 12, 18, 24, 24 and 24, so the picture stops growing after the fifth.
std::vector<QPoint> DragOutController::iconOffsets(std::size_t count) {
    std::vector<QPoint> offsets;
    for (std::size_t k = 0; k < count; ++k) {
        const int step = iconStep * static_cast<int>(std::min(k, steppedIcons - 1));
        offsets.emplace_back(step, step);
    }
    return offsets;
}

void DragOutController::setBrowser(BrowserModel *browser) { this->browser = browser; }

// The handles are compared because the pointer may have entered another object before this leave
// arrives, and that newer one must stay.
void DragOutController::leave(const MTPObject &object) {
    if (hovered && hovered->handle == object.handle)
        hovered.reset();
}

// Returning true keeps an event from its receiver, and false lets it through. While a press is
// being replayed everything passes, or the replayed press would be held again.
bool DragOutController::eventFilter(QObject *watched, QEvent *event) {
    auto *receiver = qobject_cast<QWidget *>(watched);
    if (receiver == nullptr || replaying)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return pressed(receiver, static_cast<QMouseEvent &>(*event));
    case QEvent::ContextMenu:
        // The window system follows a right press with a menu event of its own; the menu
        // of the empty space is on its way already.
        return std::exchange(emptySpaceMenuComing, false);
    case QEvent::MouseMove: {
        if (!held)
            return false;
        const auto &move = static_cast<const QMouseEvent &>(*event);
        const QPointF travel = move.globalPosition() - held->global;
        // The distance is the straight line from the press. A move of 2 and 3 pixels is about 3.6
        // and is swallowed, while 3 and 3 is about 4.2 and starts the drag.
        if (std::hypot(travel.x(), travel.y()) < dragDistance)
            return true;
        qCDebug(logDragOut) << "drag threshold reached, starting drag";
        // The object is copied out and `held` cleared before the drag starts, because running a
        // drag handles further events, which come through this filter and must not find the old
        // press.
        const MTPObject object = held->object;
        held.reset();
        beginDrag(object);
        return true;
    }
    case QEvent::MouseButtonRelease:
        // The press is delivered before this returns false, so the view gets press and release in
        // their usual order.
        if (held)
            replay(*std::exchange(held, std::nullopt));
        return false;
    default:
        return false;
    }
}

bool DragOutController::pressed(QWidget *receiver, QMouseEvent &event) {
    // A press that reaches a widget again on its way up to the parents was decided already.
    if (held)
        return true;
    const QPoint windowPos = receiver->mapTo(receiver->window(), event.position().toPoint());
    if (TitlebarDrag::isOnEmptyToolbar(receiver, windowPos))
        return false;
    const bool wantsMenu =
        event.button() == Qt::RightButton ||
        (event.button() == Qt::LeftButton && event.modifiers().testFlag(Qt::ControlModifier));
    // This is decided before the left button is looked at, so a left press with Control never
    // becomes a drag.
    if (wantsMenu)
        return showEmptySpaceMenuIfNeeded(receiver, event);
    if (event.button() != Qt::LeftButton)
        return false;
    return holdIfOnObject(receiver, event);
}

bool DragOutController::isInHost(QWidget *receiver, const QMouseEvent &event) const {
    // Sharing the window matters because a dialog or popup can lie over the host, and a press
    // there would pass the position test alone.
    if (host == nullptr || !host->isVisible() || receiver->window() != host->window())
        return false;
    return host->rect().contains(host->mapFromGlobal(event.globalPosition()).toPoint());
}

bool DragOutController::showEmptySpaceMenuIfNeeded(QWidget *receiver, const QMouseEvent &event) {
    if (isGrid || !isInHost(receiver, event) || !emptySpaceMenu)
        return false;
    QAbstractItemView *const list = listViewOf(receiver);
    if (list == nullptr)
        return false;
    const QPoint inList = list->viewport()->mapFromGlobal(event.globalPosition()).toPoint();
    // A press on a row gets the row's own menu.
    if (!list->viewport()->rect().contains(inList) || list->indexAt(inList).isValid())
        return false;
    if (browser)
        browser->setSelection({});
    const QPoint at = event.globalPosition().toPoint();
    // Set until the timer fires, so that a ContextMenu event arriving in between is swallowed and
    // no second menu opens.
    emptySpaceMenuComing = true;
    // Popped up once the press has been handled, so the menu does not take it.
    QTimer::singleShot(0, this, [this, at] {
        emptySpaceMenuComing = false;
        // Checked again because the maker may have been replaced since the press.
        if (!emptySpaceMenu)
            return;
        qCDebug(logDragOut) << "showing the empty-space menu below the rows";
        QMenu *menu = emptySpaceMenu();
        if (menu == nullptr)
            return;
        // popup() returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    });
    return true;
}

bool DragOutController::holdIfOnObject(QWidget *receiver, const QMouseEvent &event) {
    if (host == nullptr || host->window() == nullptr) {
        qCDebug(logDragOut) << "mouseDown: no host view in a window";
        return false;
    }
    // With a modifier held, the press goes straight to the view, which can use it to change the
    // selection.
    if (event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (!isInHost(receiver, event))
        return false;
    const std::optional<MTPObject> pressed = object(receiver, event);
    if (!pressed) {
        qCDebug(logDragOut) << "mouseDown: no item under the pointer (grid:" << isGrid << ")";
        return false;
    }
    qCDebug(logDragOut) << "mouseDown on an item, tracking";
    // The values are copied because the event itself does not outlive its delivery.
    held = HeldPress{
        receiver,        event.position(),  event.scenePosition(), event.globalPosition(), event.button(),
        event.buttons(), event.modifiers(), event.timestamp(),     event.pointingDevice(), *pressed};
    return true;
}

std::optional<MTPObject> DragOutController::object(QWidget *receiver, const QMouseEvent &event) const {
    if (isGrid)
        return hovered;
    QAbstractItemView *const list = listViewOf(receiver);
    if (list == nullptr) {
        qCDebug(logDragOut) << "no table under the pointer; hit" << receiver->metaObject()->className();
        return std::nullopt;
    }
    const QModelIndex index =
        list->indexAt(list->viewport()->mapFromGlobal(event.globalPosition()).toPoint());
    const int row = index.isValid() ? shownRow(index) : -1;
    // No index gives -1, which is refused like a row past the end of `items`. A group's title row
    // is in range but holds no object, so it cannot be dragged either.
    if (row < 0 || static_cast<std::size_t>(row) >= items.size()) {
        qCDebug(logDragOut) << "row" << row << "is outside" << items.size() << "items";
        return std::nullopt;
    }
    return items[static_cast<std::size_t>(row)];
}

// The receiver may have been destroyed while the press was held, and then there is nothing to
// send. sendEvent delivers before it returns, so `replaying` covers exactly this one press.
void DragOutController::replay(HeldPress press) {
    if (press.receiver == nullptr)
        return;
    QMouseEvent again(QEvent::MouseButtonPress, press.local, press.scenePosition, press.global, press.button,
                      press.buttons, press.modifiers, press.device);
    again.setTimestamp(press.timestamp);
    replaying = true;
    QCoreApplication::sendEvent(press.receiver, &again);
    replaying = false;
}

void DragOutController::beginDrag(const MTPObject &pressed) {
    if (!browser) {
        qCDebug(logDragOut) << "no browser model; drag not started";
        return;
    }
    std::vector<MTPObject> dragged = browser->selectedObjects();
    // Pressing a selected object drags the whole selection. Pressing any other drags that one
    // alone and selects it, so the selection matches what is carried. Either way at least one
    // object is dragged.
    if (std::ranges::find(dragged, pressed.handle, &MTPObject::handle) == dragged.end()) {
        dragged = {pressed};
        browser->setSelection({pressed.handle});
    }
    Drag drag;
    drag.objects = dragged;
    drag.iconOffsets = iconOffsets(dragged.size());
    auto *qdrag = new QDrag(host.data());
    qdrag->setMimeData(new PhoneFilesMimeData(*browser, dragged));
    qdrag->setPixmap(dragPicture(dragged, drag.iconOffsets));
    // The pointer holds the first icon at its centre, 16 pixels in from the left and top.
    qdrag->setHotSpot(QPoint(iconSide / 2, iconSide / 2));
    drag.drag = qdrag;
    qCDebug(logDragOut) << "drag session started with" << dragged.size() << "item(s)";
    runDrag(drag);
}

} // namespace corvane
