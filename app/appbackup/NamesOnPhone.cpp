#include "app/appbackup/NamesOnPhone.h"

#include "app/transfers/LocalName.h"
#include "app/transfers/TransferManager.h"

#include <algorithm>
#include <set>

namespace corvane {

NamesOnPhone::NamesOnPhone(const std::vector<QString> &names) {
    std::map<QString, std::vector<QString>> byKey;
    for (const QString &name : names)
        byKey[LocalName::caseless(name)].push_back(name);
    std::set<QString> taken(names.begin(), names.end());
    for (auto &[key, alike] : byKey) {
        if (alike.size() < 2)
            continue;
        std::ranges::sort(alike, [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
        twins[alike.front()] = alike.front();
        for (auto other = alike.begin() + 1; other != alike.end(); ++other) {
            const QString free = TransferManager::uniqueName(*other, taken);
            taken.insert(free);
            twins[*other] = free;
        }
    }
}

std::optional<QString> NamesOnPhone::twin(const QString &name) const {
    const auto found = twins.find(name);
    return found == twins.end() ? std::nullopt : std::optional(found->second);
}

} // namespace corvane
