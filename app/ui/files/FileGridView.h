#pragma once

#include <QAbstractScrollArea>

#include "app/browser/BrowserModel.h"
#include "app/browser/FileGroup.h"
#include "app/ui/files/DragOutController.h"
#include "app/ui/files/FileActions.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <unordered_map>
#include <vector>

namespace corvane {

// The icon mode of the browser: a grid of 100-point cells, a 64-point icon over a name of
// at most two lines, or titled groups that each show one row, scrolled sideways, until
// "Show All (n)" opens the whole group. It paints only the cells in sight and asks for the
// thumbnails of those alone, stopping a request whose cell went out of sight. Click,
// Ctrl-click and Shift-click select as a file manager's icon view does; the selection is
// the browser's.
class FileGridView : public QAbstractScrollArea {
    Q_OBJECT

public:
    using ActionsSource = std::function<FileActions()>;
    // Asked for an object whose cell is in sight and has no picture yet; stopped when the
    // cell leaves the sight. The browser's own by default.
    using ThumbnailRequest = std::function<QCoro::Task<>(mtpkit::MTPObject, std::stop_token)>;

    static constexpr int cellWidth = 100;
    static constexpr int cellHeight = 112;
    static constexpr int columnSpacing = 6;
    static constexpr int rowSpacing = 10;
    static constexpr int padding = 14;
    static constexpr int headerHeight = 40;

    FileGridView(BrowserModel &browser, ActionsSource actions, QWidget *parent = nullptr);
    ~FileGridView() override;

    // The objects in display order; with groups, the groups' objects one group after the
    // other, which is also the order of a Shift-click range.
    void setItems(std::vector<mtpkit::MTPObject> items, std::optional<std::vector<FileGroup>> groups);
    void setThumbnailRequest(ThumbnailRequest request) { thumbnailRequest = std::move(request); }
    // Told which object the pointer is over, for drags that start in this view.
    void setDragOut(DragOutController *controller) { dragOut = controller; }
    // The thumbnail requests still running, by handle.
    std::size_t thumbnailsInFlight() const { return inFlight.size(); }

    // Cells that fit across `width`, beside the paddings, at least one.
    static int columnsFor(int width);
    // The title of a group's button: "Show All (n)", "Show Less", or empty when the whole
    // group fits in one row.
    QString groupButtonTitle(const QString &group) const;
    void toggleGroup(const QString &group);
    // Where a cell is drawn, in viewport coordinates; empty when the object is not shown.
    QRect cellRect(std::uint32_t handle) const;
    // The click rules of one object, with the keyboard modifiers of the click.
    void select(const mtpkit::MTPObject &object, Qt::KeyboardModifiers modifiers);
    std::optional<std::uint32_t> anchorHandle() const { return anchor; }
    // Selects the object `delta` places from the first selected one, in display order, and
    // scrolls it into sight: how the preview steps through the icons as through a list.
    void step(int delta);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // One horizontal band of the layout: a group's header, or one row of cells.
    struct Band {
        int top = 0;
        int height = 0;
        int group = -1; // -1 in a plain grid
        bool header = false;
        bool sideways = false; // a collapsed group's single row
        int first = 0;         // position in `items` of the band's first cell
        int count = 0;
    };

    void layOut();
    const Band *bandAt(int y) const;
    // The position in `items` of the cell under a viewport point.
    std::optional<int> itemAt(const QPoint &point) const;
    QRect cellRectOf(const Band &band, int column) const;
    // Where the cell at a position in `items` is drawn; empty when it is in no band.
    QRect cellRectAt(int position) const;
    int gridLeft() const;
    QRect buttonRect(const Band &band) const;
    void paintCell(QPainter &painter, const mtpkit::MTPObject &object, const QRect &cell);
    void paintHeader(QPainter &painter, const Band &band, const QRect &area);
    void askThumbnail(const mtpkit::MTPObject &object, int position);
    // Pictures arrive one at a time: each repaints the cell it was asked for alone, as a
    // whole grid painted again for every picture would cost the main thread more than the
    // picture itself.
    void repaintArrivedPictures();
    void stopThumbnailsOutOfSight();
    static QCoro::Task<> fetchThumbnail(QPointer<FileGridView> self, ThumbnailRequest request,
                                        mtpkit::MTPObject object, std::stop_source stop);
    void hover(std::optional<int> position);
    void scrollToCell(int position);

    // Goes with its phone, possibly before this view: a view still on screen then draws
    // nothing and does nothing.
    QPointer<BrowserModel> browser;
    ActionsSource actions;
    ThumbnailRequest thumbnailRequest;
    std::vector<mtpkit::MTPObject> items;
    std::optional<std::vector<FileGroup>> groups;
    std::vector<int> groupStarts; // position in `items` of each group's first object
    std::vector<Band> bands;
    int columns = 1;
    int contentHeight = 0;
    std::optional<std::uint32_t> anchor;
    std::set<QString> expanded;
    std::map<int, int> sideways; // group -> pixels scrolled sideways
    // A running thumbnail request and where its object stands in `items`.
    struct Fetch {
        std::stop_source stop;
        int position = 0;
    };
    std::unordered_map<std::uint32_t, Fetch> inFlight;
    // How many pictures the browser held when the last one arrived.
    std::size_t picturesSeen = 0;
    QPointer<DragOutController> dragOut;
    std::optional<mtpkit::MTPObject> hovered;
};

} // namespace corvane
