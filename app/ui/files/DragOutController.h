#pragma once

#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include "MTPKit/codec/MTPObject.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDrag;
class QMimeData;
class QMouseEvent;
class QPointingDevice;

namespace corvane {

class BrowserModel;

// Lets the user drag phone files and folders out of a browser view onto a file manager
// or any program that takes a list of files, and gives the list layout its menu for the
// empty space below its rows. One per browser view; it watches the program's presses as
// an application event filter and never blocks: a single plain press on an object is held
// back until the pointer moves 4 pixels (a drag) or the button is released (the press and
// the release then go on to the view, an ordinary click). The objects are downloaded only
// when a drop target asks for the files, into a fresh private folder.
class DragOutController : public QObject {
    Q_OBJECT

public:
    // Marks our own drags; the program's drop targets refuse what carries it.
    static constexpr const char *markerType = "application/x-corvane-phone-objects";
    // How far the pointer travels, in pixels, before a press becomes a drag.
    static constexpr double dragDistance = 4.0;

    // One drag as it is about to start: the QDrag, the objects it carries and where each
    // object's icon lies from the first.
    struct Drag {
        QDrag *drag = nullptr;
        std::vector<mtpkit::MTPObject> objects;
        std::vector<QPoint> iconOffsets;
    };
    // Runs a drag; tests record it instead.
    using DragRunner = std::function<void(const Drag &)>;
    // A new menu, deleted when it closes; none when there is nothing to show it for.
    using MenuMaker = std::function<QMenu *()>;

    explicit DragOutController(QObject *parent = nullptr);
    ~DragOutController() override;

    // Whether a drag is one of ours, which the program's own drop targets refuse.
    static bool isOurs(const QMimeData *data);
    // Removes the files of earlier drags; at start and at quit.
    static void removeDragFolders();
    // Offsets of the icons of `count` dragged objects: 6 pixels right and down from each
    // other for the first five, the rest on the fifth.
    static std::vector<QPoint> iconOffsets(std::size_t count);

    // What the browser view shows, refreshed whenever it changes. `items` are the rows of
    // the list layout (none for a group's header row); `isGrid` is set for the icon and
    // column layouts, where the object under the pointer is `hovered`.
    void setHost(QWidget *host) { this->host = host; }
    void setBrowser(BrowserModel *browser);
    void setItems(std::vector<std::optional<mtpkit::MTPObject>> items) { this->items = std::move(items); }
    void setGrid(bool isGrid) { this->isGrid = isGrid; }
    void setEmptySpaceMenu(MenuMaker maker) { emptySpaceMenu = std::move(maker); }
    void setDragRunner(DragRunner runner) { runDrag = std::move(runner); }
    // The icon views set the object the pointer is over, and clear it when the pointer
    // leaves the object still recorded.
    void setHovered(std::optional<mtpkit::MTPObject> object) { hovered = std::move(object); }
    void leave(const mtpkit::MTPObject &object);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A press held back until it is known to be a click or a drag.
    struct HeldPress {
        QPointer<QWidget> receiver;
        QPointF local;
        QPointF scenePosition;
        QPointF global;
        Qt::MouseButton button;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
        // Replayed with the press's own time and device, so that a second press soon
        // after still makes a double click.
        quint64 timestamp;
        const QPointingDevice *device;
        mtpkit::MTPObject object;
    };

    bool pressed(QWidget *receiver, QMouseEvent &event);
    bool showEmptySpaceMenuIfNeeded(QWidget *receiver, const QMouseEvent &event);
    bool holdIfOnObject(QWidget *receiver, const QMouseEvent &event);
    bool isInHost(QWidget *receiver, const QMouseEvent &event) const;
    std::optional<mtpkit::MTPObject> object(QWidget *receiver, const QMouseEvent &event) const;
    void replay(HeldPress press);
    void beginDrag(const mtpkit::MTPObject &pressed);

    QPointer<QWidget> host;
    QPointer<BrowserModel> browser;
    std::vector<std::optional<mtpkit::MTPObject>> items;
    bool isGrid = false;
    std::optional<mtpkit::MTPObject> hovered;
    MenuMaker emptySpaceMenu;
    DragRunner runDrag;
    std::optional<HeldPress> held;
    bool replaying = false;
    // Between a right press on the empty space and its menu.
    bool emptySpaceMenuComing = false;
};

} // namespace corvane
