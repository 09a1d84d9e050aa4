#pragma once

#include <QListView>
#include <QWidget>

#include "MTPKit/codec/MTPObject.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

class QLabel;
class QStackedLayout;

namespace corvane {

class FileListModel;

// One column of the column view: the rows of one folder, a spinner while it is listed, or
// "Couldn't read this folder" when listing it failed. Rows are painted with their icon,
// name and a chevron for folders, highlighted when selected or open.
class FileColumn : public QWidget {
    Q_OBJECT

public:
    enum class RowState { plain, selected, open };
    using StateOf = std::function<RowState(const mtpkit::MTPObject &)>;

    FileColumn(std::uint32_t folder, int width, QWidget *parent = nullptr);

    std::uint32_t folder() const { return folder_; }
    void showObjects(const std::vector<mtpkit::MTPObject> &objects);
    void showLoading();
    void showFailed();
    bool isLoading() const;
    bool hasFailed() const;
    void setStateOf(StateOf state);
    FileListModel &rows() const { return *model; }
    // Where an object's row is, in the column's coordinates; empty when it is not listed.
    QRect rowRect(std::uint32_t handle) const;
    QListView *list() const { return view; }

signals:
    void rowClicked(const mtpkit::MTPObject &object, Qt::KeyboardModifiers modifiers);
    void rowDoubleClicked(const mtpkit::MTPObject &object);
    void emptyClicked();
    // The pointer came onto a row, or left it.
    void rowEntered(const mtpkit::MTPObject &object);
    void rowLeft(const mtpkit::MTPObject &object);
    // A right click on a row (none: on empty space), at a global position.
    void menuRequested(std::optional<mtpkit::MTPObject> object, const QPoint &at);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class Rows;

    std::uint32_t folder_;
    FileListModel *model;
    QListView *view;
    QStackedLayout *pages;
    QWidget *loading;
    QLabel *failure;
    StateOf stateOf;
};

} // namespace corvane
