#pragma once

#include <QAbstractItemModel>
#include <QPointer>
// Rows are drawn in the application's font and palette.
#include <QApplication>

#include "app/browser/BrowserModel.h"
#include "app/browser/FileGroup.h"

#include "MTPKit/codec/MTPObject.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace corvane {

// The objects a browser shows, as an item model for the list, icon and column views. It
// keeps the order it is given (the browser model filters and sorts) and never sorts
// itself. Flat, or two levels when grouped: a row per group titled by the group, holding a
// row per object. Rows are found by object handle.
class FileListModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum class Column { name, location, modified, size, kind };
    enum Role { handleRole = Qt::UserRole + 1, folderRole };

    explicit FileListModel(QObject *parent = nullptr);

    // Rows show the thumbnails this browser has loaded already; they never ask for one.
    void setThumbnails(const BrowserModel *browser) { thumbnails = browser; }

    // Replaces everything in one reset. With `locations` the "Location" column is shown.
    void setContent(std::vector<mtpkit::MTPObject> items, std::optional<std::vector<FileGroup>> groups,
                    std::optional<BrowserModel::SearchLocations> locations = std::nullopt);

    const std::vector<mtpkit::MTPObject> &items() const { return items_; }
    bool isGrouped() const { return groups_.has_value(); }
    const std::vector<Column> &shownColumns() const { return columns; }
    // The object of a row; none for a group's row.
    const mtpkit::MTPObject *object(const QModelIndex &index) const;
    // The row of an object (first column), invalid when it is not shown.
    QModelIndex indexOf(std::uint32_t handle) const;
    // Groups' rows first-level, the objects below them; flat without groups.
    bool isGroupRow(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Place {
        int group = -1; // -1 without groups
        int row = 0;
    };

    // The texts of a row's date and kind, made when the row is first drawn: converting a
    // date to local time asks the system's time zone each time.
    struct Texts {
        QString modified;
        QString kind;
    };

    QVariant text(const mtpkit::MTPObject &object, Column column) const;
    const Texts &textsOf(const mtpkit::MTPObject &object) const;
    QIcon thumbnailIcon(const mtpkit::MTPObject &object) const;

    std::vector<mtpkit::MTPObject> items_;
    std::optional<std::vector<FileGroup>> groups_;
    std::optional<BrowserModel::SearchLocations> locations;
    QPointer<const BrowserModel> thumbnails;
    std::vector<Column> columns;
    std::unordered_map<std::uint32_t, Place> places;
    mutable std::unordered_map<std::uint32_t, Texts> texts;
};

} // namespace corvane
