#pragma once

#include <QPointer>
#include <QScrollArea>

#include "app/browser/BrowserModel.h"
#include "app/ui/files/DragOutController.h"
#include "app/ui/files/FileActions.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

class QHBoxLayout;

namespace corvane {

class FileColumn;

// The column mode of the browser: one column per folder from the storage's root down to
// the shown one, then the inside of the selected folder or the details of the selected
// file. Ancestor columns come from the browser's listing cache and are listed on demand; a
// folder that cannot be listed says so instead of waiting for ever, and is listed again
// when its column comes back. Arrow keys move through the columns.
class FileColumnsView : public QScrollArea {
    Q_OBJECT

public:
    using ActionsSource = std::function<FileActions()>;

    static constexpr int columnWidth = 230;
    static constexpr int previewWidth = 260;

    FileColumnsView(BrowserModel &browser, ActionsSource actions, QWidget *parent = nullptr);
    ~FileColumnsView() override;

    // The shown folder's objects as the browser displays them.
    void setItems(std::vector<mtpkit::MTPObject> items, bool showHidden);

    // Told which object of the shown folder's column the pointer is over.
    void setDragOut(DragOutController *controller) { dragOut = controller; }

    // The columns in order; the last may be the inside of the selected folder.
    std::vector<FileColumn *> shownColumns() const;
    // Whether the details of a selected file are shown after the columns.
    bool showsPreview() const;
    // The selected object of the shown folder, when exactly one is selected.
    std::optional<mtpkit::MTPObject> selected() const;

    // The click rules of a row of the column at `depth` (the inside column is one deeper
    // than the shown folder).
    void click(const mtpkit::MTPObject &object, std::size_t depth, Qt::KeyboardModifiers modifiers);
    void clickEmpty(std::size_t depth);
    // Arrow keys; each says whether it used the key.
    bool step(int delta);
    bool back();
    bool forward();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // A column's folder: MTPRootHandle for the storage's root.
    std::uint32_t folderAt(std::size_t depth) const;
    std::optional<std::vector<mtpkit::MTPObject>> listing(std::uint32_t folder) const;
    void rebuild();
    void connectColumn(FileColumn *column);
    std::size_t depthOf(const FileColumn *column) const;
    void scheduleRebuild();
    // Lists a folder for a column unless it is cached, being listed or failed.
    void ensureListing(std::uint32_t folder);
    static QCoro::Task<> list(QPointer<FileColumnsView> view, QPointer<BrowserModel> browser,
                              std::uint32_t folder);
    void openInside(const mtpkit::MTPObject &folder, const mtpkit::MTPObject &child);
    void contextMenu(const FileActions::Objects &objects, const QPoint &at);

    // Goes with its phone, possibly before this view: a view still on screen then keeps
    // its columns and does nothing.
    QPointer<BrowserModel> browser;
    ActionsSource actions;
    std::vector<mtpkit::MTPObject> items;
    bool showHidden = false;
    QWidget *row;
    QHBoxLayout *rowLayout;
    std::vector<FileColumn *> columns;
    QWidget *preview = nullptr;
    std::set<std::uint32_t> listingNow;
    std::set<std::uint32_t> failed;
    bool rebuildQueued = false;
    QPointer<DragOutController> dragOut;
};

} // namespace corvane
