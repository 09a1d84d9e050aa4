/*
 * Settles every clash in the constructor, by grouping the folder's names under the key TakenNames
 * gives them; twin() then only looks up the result.
 */
#include "app/appbackup/NamesOnPhone.h"

#include "app/transfers/TakenNames.h"
#include "app/transfers/TransferManager.h"

#include <algorithm>

namespace corvane {

NamesOnPhone::NamesOnPhone(const std::vector<QString> &names) {
    // Each name is folded once, into the names taken, which then answer every pick.
    TakenNames taken;
    std::map<QString, std::vector<QString>> byKey;
    for (const QString &name : names)
        byKey[taken.add(name)].push_back(name);
    for (auto &[key, alike] : byKey) {
        if (alike.size() < 2)
            continue;
        // Sorting makes the outcome independent of the listing order. QString's own < compares
        // UTF-16 units, which differs from code-point order above U+FFFF.
        std::ranges::sort(alike, [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
        twins[alike.front()] = alike.front();
        for (auto other = alike.begin() + 1; other != alike.end(); ++other) {
            const QString free = TransferManager::uniqueName(*other, taken);
            // Taken at once, so a third alike name cannot be given the same numbered name.
            taken.add(free);
            twins[*other] = free;
        }
    }
}

std::optional<QString> NamesOnPhone::twin(const QString &name) const {
    const auto found = twins.find(name);
    return found == twins.end() ? std::nullopt : std::optional(found->second);
}

} // namespace corvane
