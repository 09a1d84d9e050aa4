/*
 * Two maps share one normalized key: one names the item holding a destination, the other lists the
 * items waiting for it in order of arrival. Neither reserving nor holding checks the other map, so
 * callers must ask who holds a path first. Releasing or moving a reservation takes its waiting
 * list along.
 */
#include "app/transfers/detail/DestinationReservations.h"

#include "app/platform/Convert.h"

#include <algorithm>

namespace corvane {

QString DestinationReservations::key(const std::filesystem::path &path) {
    // “É.TXT” gives one key whether É is a single code point or E plus an accent.
    return Convert::fromPath(path).normalized(QString::NormalizationForm_D).toLower();
}

std::optional<QUuid> DestinationReservations::holder(const std::filesystem::path &path) const {
    const auto found = reservedBy.find(key(path));
    return found == reservedBy.end() ? std::nullopt : std::optional(found->second);
}

bool DestinationReservations::isHeldByOther(const std::filesystem::path &path, const QUuid &item) const {
    const std::optional<QUuid> found = holder(path);
    // False for a free destination as well as for one the item holds itself.
    return found && *found != item;
}

void DestinationReservations::reserve(const std::filesystem::path &path, const QUuid &item) {
    reservedBy[key(path)] = item;
}

void DestinationReservations::hold(const std::filesystem::path &path, const Item &item) {
    held[key(path)].push_back(item);
}

std::vector<DestinationReservations::Item>
DestinationReservations::heldFor(const std::filesystem::path &path) const {
    const auto found = held.find(key(path));
    return found == held.end() ? std::vector<Item>{} : found->second;
}

std::vector<DestinationReservations::Item> DestinationReservations::release(const QUuid &item) {
    const auto reservation = std::find_if(reservedBy.begin(), reservedBy.end(),
                                          [&](const auto &entry) { return entry.second == item; });
    if (reservation == reservedBy.end())
        return {};
    // Copied, as the erase destroys the key that the waiting list is found by.
    const QString released = reservation->first;
    reservedBy.erase(reservation);
    std::vector<Item> waiting;
    // The items given back hold no reservation yet.
    if (auto found = held.extract(released))
        waiting = std::move(found.mapped());
    return waiting;
}

void DestinationReservations::move(const std::filesystem::path &from, const std::filesystem::path &to,
                                   const QUuid &item) {
    const QString oldKey = key(from);
    const auto reserved = reservedBy.find(oldKey);
    // Another item's reservation, and its waiting items, stay untouched.
    if (reserved == reservedBy.end() || reserved->second != item)
        return;
    reservedBy.erase(reserved);
    const QString newKey = key(to);
    reservedBy[newKey] = item;
    // Left under the old key, the release would never reach the items waiting there.
    if (auto waiting = held.extract(oldKey)) {
        // Items already waiting at the new destination stay ahead of those moved there.
        std::vector<Item> &there = held[newKey];
        there.insert(there.end(), waiting.mapped().begin(), waiting.mapped().end());
    }
}

} // namespace corvane
