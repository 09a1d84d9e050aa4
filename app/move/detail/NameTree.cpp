/*
 * Holds the files of one place on the phone as a tree of folders and answers how big the file at a
 * path is. add and find both walk down from the root one path part at a time. Each folder groups
 * its entries under a folded key, so names that differ in case or Unicode form share a group, and
 * the exact names in the group then settle which entry is meant.
 */
#include "app/move/detail/NameTree.h"

#include <algorithm>

namespace corvane {

QString NameTree::keyOf(const QString &name) {
    // Composing comes last, so an accented capital stored as one character or as a letter plus a
    // combining mark ends in the same key.
    return name.toLower().normalized(QString::NormalizationForm_C);
}

void NameTree::add(const QStringList &path, std::uint64_t size) {
    Node *node = &root;
    for (qsizetype index = 0; index < path.size(); ++index) {
        const QString &name = path[index];
        const bool isFile = index + 1 == path.size();
        std::vector<Entry> &entries = node->byKey[keyOf(name)];
        auto entry = std::ranges::find(entries, name, &Entry::name);
        if (entry == entries.end())
            entry = entries.insert(entries.end(), Entry{name, 0, nullptr});
        // The whole entry is replaced: a file added twice keeps the later size, and a folder of
        // the same exact name goes with what was below it.
        if (isFile) {
            *entry = Entry{name, size, nullptr};
            return;
        }
        if (!entry->folder)
            entry->folder = std::make_shared<Node>();
        node = entry->folder.get();
    }
}

const NameTree::Entry *NameTree::exactly(const Node &node, const QString &name) {
    const auto found = node.byKey.find(keyOf(name));
    if (found == node.byKey.end())
        return nullptr;
    const auto exact = std::ranges::find(found->second, name, &Entry::name);
    return exact == found->second.end() ? nullptr : &*exact;
}

const NameTree::Entry *NameTree::match(const Node &node, const QString &name,
                                       const std::optional<QString> &twin) {
    if (twin) {
        const Entry *own = exactly(node, name);
        // Without a fallback to names merely alike, which could belong to the twin.
        return own ? own : exactly(node, *twin);
    }
    const auto found = node.byKey.find(keyOf(name));
    if (found == node.byKey.end())
        return nullptr;
    const std::vector<Entry> &entries = found->second;
    // A lone entry matches in whatever case or Unicode form the phone has it.
    if (entries.size() == 1)
        return &entries.front();
    if (const Entry *exact = exactly(node, name))
        return exact;
    // No exact namesake: the one that copying to the phone takes for it, equal ignoring case.
    const auto same = std::ranges::find_if(entries, [&](const Entry &entry) {
        return QString::compare(entry.name, name, Qt::CaseInsensitive) == 0;
    });
    return same == entries.end() ? nullptr : &*same;
}

std::optional<std::uint64_t> NameTree::find(const QStringList &path,
                                            const std::vector<std::optional<QString>> &twins) const {
    const Node *node = &root;
    for (qsizetype index = 0; index < path.size(); ++index) {
        const std::size_t at = static_cast<std::size_t>(index);
        const Entry *entry = match(*node, path[index], at < twins.size() ? twins[at] : std::nullopt);
        const bool isFile = index + 1 == path.size();
        // The last part has to be a file and the parts before it folders.
        if (!entry || isFile != !entry->folder)
            return std::nullopt;
        if (isFile)
            return entry->size;
        node = entry->folder.get();
    }
    // Reached only for an empty path.
    return std::nullopt;
}

} // namespace corvane
