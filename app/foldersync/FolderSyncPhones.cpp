/*
 * Merges the attached phones and the stored ones into one picker list, then checks a remembered
 * choice against such a list. Neither function keeps state.
 */
#include "app/foldersync/FolderSyncPhones.h"

#include "app/platform/NameOrder.h"

#include <algorithm>

namespace corvane {

std::vector<FolderSyncPhones::Entry>
FolderSyncPhones::listed(const std::vector<Attached> &attached,
                         const std::map<QString, FolderSync::Phone> &stored) {
    std::vector<Entry> entries;
    for (const Attached &phone : attached)
        if (phone.ready)
            entries.push_back({phone.key, phone.name});
    // Held apart so that only these are sorted and the ready phones keep their order.
    std::vector<Entry> others;
    for (const auto &entry : stored) {
        const QString &key = entry.first;
        // Only ready phones are in the list so far, so an attached phone that isn't ready gets in
        // through its stored entry or not at all.
        if (std::ranges::none_of(entries, [&key](const Entry &listed) { return listed.key == key; }))
            others.push_back({key, entry.second.name});
    }
    // Code points of the composed names, as stored: "Alpha" before "alpha".
    std::ranges::stable_sort(
        others, [](const Entry &a, const Entry &b) { return NameOrder::before(a.label, b.label); });
    for (Entry &entry : others) {
        // Added after the sort, so the suffix has no effect on the order.
        if (std::ranges::none_of(attached,
                                 [&entry](const Attached &phone) { return phone.key == entry.key; }))
            entry.label += QStringLiteral(" (not connected)");
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<QString> FolderSyncPhones::selected(const std::vector<Entry> &listed,
                                                  const std::optional<QString> &choice) {
    if (listed.empty())
        return std::nullopt;
    if (choice && std::ranges::any_of(listed, [&choice](const Entry &entry) { return entry.key == *choice; }))
        return *choice;
    return listed.front().key;
}

} // namespace corvane
