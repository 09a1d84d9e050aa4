/*
 * Presents one batch of phone objects to Qt's views, either as a flat list or as title rows with
 * object rows below them. setContent swaps in the whole batch within one model reset and rebuilds
 * what depends on it: the column set, the map from handle to row and the cached texts. Views then
 * walk the rows through index, parent and rowCount, with the group encoded in an index's internal
 * ID, and data turns an index back into its object before choosing what to show.
 */
#include "app/ui/files/FileListModel.h"

#include "app/browser/MTPObjectDisplay.h"
#include "app/transfers/LocalName.h"
#include "app/ui/files/FileIcon.h"
#include "app/ui/files/ObjectTexts.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPalette>

namespace corvane {

namespace {

// Internal IDs: 0 for a group's row and for every row of a flat list, else the group's
// position plus one.
constexpr quintptr topLevel = 0;

} // namespace

FileListModel::FileListModel(QObject *parent) : QAbstractItemModel(parent) {
    columns = {Column::name, Column::modified, Column::size, Column::kind};
}

void FileListModel::setContent(std::vector<mtpkit::MTPObject> items,
                               std::optional<std::vector<FileGroup>> groups,
                               std::optional<BrowserModel::SearchLocations> searchLocations) {
    beginResetModel();
    items_ = std::move(items);
    groups_ = std::move(groups);
    locations = std::move(searchLocations);
    // The location column comes and goes with the locations map: text() dereferences that map
    // unchecked when asked for this column.
    columns = locations
                  ? std::vector{Column::name, Column::location, Column::modified, Column::size, Column::kind}
                  : std::vector{Column::name, Column::modified, Column::size, Column::kind};
    places.clear();
    // Texts are cached by handle alone, so they must go with the old objects; otherwise an object
    // whose date changed would keep showing the former one.
    texts.clear();
    if (groups_) {
        for (int group = 0; group < static_cast<int>(groups_->size()); ++group) {
            const std::vector<mtpkit::MTPObject> &members = (*groups_)[static_cast<std::size_t>(group)].items;
            // try_emplace keeps the first place of a handle, so an object listed in two groups is
            // found in the earlier one.
            for (int row = 0; row < static_cast<int>(members.size()); ++row)
                places.try_emplace(members[static_cast<std::size_t>(row)].handle, Place{group, row});
        }
    } else {
        places.reserve(items_.size());
        for (int row = 0; row < static_cast<int>(items_.size()); ++row)
            places.try_emplace(items_[static_cast<std::size_t>(row)].handle, Place{-1, row});
    }
    endResetModel();
}

// The result points into the vectors held here and is good only until the next setContent. With
// groups, the row counts within the group's own list, not within items_: row 4 with internal ID 3
// is the fifth object of the group at position 2.
const mtpkit::MTPObject *FileListModel::object(const QModelIndex &index) const {
    if (!index.isValid() || index.model() != this)
        return nullptr;
    const auto row = static_cast<std::size_t>(index.row());
    if (!groups_)
        return row < items_.size() ? &items_[row] : nullptr;
    if (index.internalId() == topLevel)
        return nullptr;
    const std::vector<mtpkit::MTPObject> &members = (*groups_)[index.internalId() - 1].items;
    return row < members.size() ? &members[row] : nullptr;
}

QModelIndex FileListModel::indexOf(std::uint32_t handle) const {
    const auto found = places.find(handle);
    if (found == places.end())
        return {};
    const Place place = found->second;
    if (place.group < 0)
        return createIndex(place.row, 0, topLevel);
    return createIndex(place.row, 0, static_cast<quintptr>(place.group) + 1);
}

bool FileListModel::isGroupRow(const QModelIndex &index) const {
    return groups_ && index.isValid() && index.internalId() == topLevel;
}

QModelIndex FileListModel::index(int row, int column, const QModelIndex &parent) const {
    // columnCount ignores its parent, so it is rowCount that refuses children below an object: it
    // gives 0 there and no row passes.
    if (row < 0 || column < 0 || column >= columnCount(parent) || row >= rowCount(parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, topLevel);
    // The added one keeps the first group's children apart from topLevel. Below the title row 2
    // each index carries ID 3, which parent() turns back into row 2.
    return createIndex(row, column, static_cast<quintptr>(parent.row()) + 1);
}

QModelIndex FileListModel::parent(const QModelIndex &child) const {
    if (!groups_ || !child.isValid() || child.internalId() == topLevel)
        return {};
    // The parent is named in column 0 whatever the child's column, matching rowCount, which gives
    // children to a title row's first column only.
    return createIndex(static_cast<int>(child.internalId() - 1), 0, topLevel);
}

int FileListModel::rowCount(const QModelIndex &parent) const {
    if (!parent.isValid())
        return static_cast<int>(groups_ ? groups_->size() : items_.size());
    if (parent.column() != 0 || !isGroupRow(parent))
        return 0;
    return static_cast<int>((*groups_)[static_cast<std::size_t>(parent.row())].items.size());
}

int FileListModel::columnCount(const QModelIndex &) const { return static_cast<int>(columns.size()); }

QVariant FileListModel::text(const mtpkit::MTPObject &object, Column column) const {
    switch (column) {
    case Column::name:
        return ObjectTexts::name(object);
    case Column::location: {
        const auto found = locations->find(object.handle);
        return found == locations->end() ? QString() : LocalName::shown(found->second);
    }
    case Column::modified:
        return textsOf(object).modified;
    case Column::size:
        return ObjectTexts::size(object);
    case Column::kind:
        return textsOf(object).kind;
    }
    return {};
}

// Paints the picture once for each of two logical sizes, at the screen's density: with a ratio of
// 2, the 18 pixel picture holds 36 by 36 real pixels. The caller must have checked that
// `thumbnails` is still set, since it is dereferenced here.
QIcon FileListModel::thumbnailIcon(const mtpkit::MTPObject &object) const {
    QIcon icon;
    for (const int side : {16, 18}) {
        const qreal ratio = qApp->devicePixelRatio();
        QPixmap picture(QSize(side, side) * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        FileIcon::paint(painter, QRect(0, 0, side, side), object, *thumbnails);
        // Painting has to end before the pixmap is handed to the icon, as a pixmap should not be
        // copied while a painter is active on it.
        painter.end();
        icon.addPixmap(picture);
    }
    return icon;
}

// Fills the cache on first use, which is why `texts` is mutable. The returned reference survives
// later insertions, because an unordered_map does not move its elements when it grows, but not the
// clearing in setContent.
const FileListModel::Texts &FileListModel::textsOf(const mtpkit::MTPObject &object) const {
    auto found = texts.find(object.handle);
    if (found == texts.end())
        found =
            texts.emplace(object.handle, Texts{ObjectTexts::modified(object), kindDescription(object)}).first;
    return found->second;
}

QVariant FileListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid())
        return {};
    const Column column = columns[static_cast<std::size_t>(index.column())];
    const mtpkit::MTPObject *shown = object(index);
    if (shown == nullptr) {
        if (isGroupRow(index) && index.column() == 0 && role == Qt::DisplayRole)
            return (*groups_)[static_cast<std::size_t>(index.row())].title;
        // Given for every column of a title row, while the title itself is in the first column
        // only.
        if (role == Qt::FontRole) {
            QFont font = QApplication::font();
            font.setBold(true);
            return font;
        }
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return text(*shown, column);
    case Qt::DecorationRole:
        if (column != Column::name)
            return {};
        // The pointer turns null when the browser is destroyed; rows then fall back to their type
        // icons.
        if (thumbnails && thumbnails->thumbnails().contains(shown->handle))
            return thumbnailIcon(*shown);
        return FileIcon::typeIcon(*shown);
    case Qt::ForegroundRole:
        if (column == Column::name)
            return {};
        return QApplication::palette().brush(QPalette::PlaceholderText);
    case Qt::TextAlignmentRole:
        if (column == Column::size)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case handleRole:
        return shown->handle;
    case folderRole:
        return shown->isFolder();
    default:
        return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(columns.size()))
        return {};
    switch (columns[static_cast<std::size_t>(section)]) {
    case Column::name:
        return QStringLiteral("Name");
    case Column::location:
        return QStringLiteral("Location");
    case Column::modified:
        return QStringLiteral("Date Modified");
    case Column::size:
        return QStringLiteral("Size");
    case Column::kind:
        return QStringLiteral("Kind");
    }
    return {};
}

Qt::ItemFlags FileListModel::flags(const QModelIndex &index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (isGroupRow(index))
        return Qt::ItemIsEnabled;
    // ItemNeverHasChildren agrees with rowCount's 0 for objects and spares views the question.
    // Title rows lack ItemIsSelectable, so a click cannot select them.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace corvane
