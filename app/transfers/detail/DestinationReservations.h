#pragma once

#include <QString>
#include <QUuid>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class TransferItem;

// Which item is writing to which destination on this computer, and the items waiting
// for one to be let go: two downloads of the same name never write the same file.
class DestinationReservations {
public:
    using Item = std::shared_ptr<TransferItem>;

    // A destination as reservations hold it: one key for names that differ only in letter
    // case or Unicode composition, which not every file system tells apart.
    static QString key(const std::filesystem::path &path);

    std::optional<QUuid> holder(const std::filesystem::path &path) const;
    bool isHeldByOther(const std::filesystem::path &path, const QUuid &item) const;
    void reserve(const std::filesystem::path &path, const QUuid &item);
    // The item waits for the destination until its holder lets it go.
    void hold(const std::filesystem::path &path, const Item &item);
    std::vector<Item> heldFor(const std::filesystem::path &path) const;
    // Lets go of the item's destination; gives the items that waited for it.
    std::vector<Item> release(const QUuid &item);
    // The item's destination is now at `to`; the items waiting for it wait there.
    void move(const std::filesystem::path &from, const std::filesystem::path &to, const QUuid &item);

private:
    std::map<QString, QUuid> reservedBy;
    std::map<QString, std::vector<Item>> held;
};

} // namespace corvane
