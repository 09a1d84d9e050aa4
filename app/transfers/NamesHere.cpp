#include "app/transfers/NamesHere.h"

#include "app/platform/Convert.h"
#include "app/transfers/LocalName.h"

#include <algorithm>
#include <iterator>
#include <map>

namespace corvane {

namespace {

bool inCodePointOrder(const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); }

// A name of printable ASCII without "/", longer than "..", that fits is its own safe name:
// most names are, and a folder of fifty thousand is named here at once.
QString safeName(const QString &name) {
    const bool plain =
        name.size() > 2 && name.size() <= LocalName::nameLimit && std::ranges::all_of(name, [](QChar c) {
            return c.unicode() >= 0x20 && c.unicode() < 0x7F && c != QLatin1Char('/');
        });
    return plain ? name : LocalName::safe(name);
}

} // namespace

NamesHere::NamesHere(const std::vector<QString> &phoneNames) { keepEarlierNames(giveNames(phoneNames)); }

QSet<QString> NamesHere::giveNames(const std::vector<QString> &phoneNames) {
    std::map<QString, std::vector<QString>> bySafeName;
    for (const QString &name : phoneNames)
        bySafeName[safeName(name)].push_back(name);
    QSet<QString> taken;
    for (const auto &[safe, alike] : bySafeName)
        taken.insert(safe);
    for (auto &[safe, alike] : bySafeName) {
        std::ranges::sort(alike, inCodePointOrder);
        alike.erase(std::unique(alike.begin(), alike.end()), alike.end());
        here.insert(alike.front(), safe);
        const LocalName::Parts parts = LocalName::split(safe);
        long long number = 0;
        for (auto other = alike.begin() + 1; other != alike.end(); ++other) {
            QString numbered;
            do
                numbered =
                    LocalName::numbered(parts.stem, ++number, parts.ext, LocalName::Side::thisComputer);
            while (taken.contains(numbered));
            taken.insert(numbered);
            here.insert(*other, numbered);
        }
    }
    return taken;
}

void NamesHere::keepEarlierNames(const QSet<QString> &namesHere) {
    QHash<QString, int> claims;
    for (auto entry = here.cbegin(); entry != here.cend(); ++entry) {
        // A name that is its own safe name was so then too, and that is an entry's name here.
        if (safeName(entry.key()) == entry.key())
            continue;
        if (const QString then = LocalName::earlierSafe(entry.key()); then != entry.value()) {
            before.insert(entry.key(), then);
            ++claims[then];
        }
    }
    // An earlier name is an entry's own only when no other entry has any claim on it.
    for (auto entry = before.begin(); entry != before.end();)
        entry =
            namesHere.contains(*entry) || claims.value(*entry) > 1 ? before.erase(entry) : std::next(entry);
    all = namesHere;
}

bool NamesHere::holds(const QString &name) const { return all.contains(name); }

NamesHere::NamesHere(const std::vector<mtpkit::MTPObject> &listing) : NamesHere(namesOf(listing)) {}

std::vector<QString> NamesHere::namesOf(const std::vector<mtpkit::MTPObject> &listing) {
    std::vector<QString> names;
    names.reserve(listing.size());
    for (const mtpkit::MTPObject &entry : listing)
        names.push_back(Convert::toQString(entry.name));
    return names;
}

QString NamesHere::of(const QString &phoneName) const {
    const auto found = here.constFind(phoneName);
    return found == here.cend() ? LocalName::safe(phoneName) : *found;
}

std::optional<QString> NamesHere::earlier(const QString &phoneName) const {
    const auto found = before.constFind(phoneName);
    return found == before.cend() ? std::nullopt : std::optional(*found);
}

std::filesystem::path NamesHere::savedCopy(const std::filesystem::path &folder,
                                           const QString &phoneName) const {
    return savedCopy(folder, of(phoneName), earlier(phoneName));
}

std::filesystem::path NamesHere::savedCopy(const std::filesystem::path &folder, const QString &name,
                                           const std::optional<QString> &then) {
    const std::filesystem::path copy = folder / Convert::toPath(name);
    if (!then)
        return copy;
    // Anything at the name here, a link too, is what is there: the earlier name is looked at
    // only when that one is free.
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(copy, error)))
        return copy;
    const std::filesystem::path savedThen = folder / Convert::toPath(*then);
    return std::filesystem::exists(std::filesystem::symlink_status(savedThen, error)) ? savedThen : copy;
}

} // namespace corvane
