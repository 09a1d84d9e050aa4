#include "app/move/detail/NameTree.h"

#include <algorithm>

namespace corvane {

QString NameTree::keyOf(const QString &name) {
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
        if (isFile) {
            *entry = Entry{name, size, nullptr};
            return;
        }
        if (!entry->folder)
            entry->folder = std::make_shared<Node>();
        node = entry->folder.get();
    }
}

const NameTree::Entry *NameTree::match(const Node &phone, const Node *mac, const QString &name) {
    const auto found = phone.byKey.find(keyOf(name));
    if (found == phone.byKey.end())
        return nullptr;
    const std::vector<Entry> &entries = found->second;
    bool alike = entries.size() > 1;
    if (mac) {
        const auto ours = mac->byKey.find(found->first);
        alike = alike || (ours != mac->byKey.end() && ours->second.size() > 1);
    }
    if (!alike)
        return &entries.front();
    if (const auto exact = std::ranges::find(entries, name, &Entry::name); exact != entries.end())
        return &*exact;
    // No exact namesake: the one that copying to the phone takes for it, equal ignoring case.
    const auto same = std::ranges::find_if(entries, [&](const Entry &entry) {
        return QString::compare(entry.name, name, Qt::CaseInsensitive) == 0;
    });
    return same == entries.end() ? nullptr : &*same;
}

const NameTree::Node *NameTree::folderNamed(const Node &node, const QString &name) {
    const auto entries = node.byKey.find(keyOf(name));
    if (entries == node.byKey.end())
        return nullptr;
    const auto exact = std::ranges::find(entries->second, name, &Entry::name);
    return exact != entries->second.end() ? exact->folder.get() : nullptr;
}

std::optional<std::uint64_t> NameTree::find(const NameTree &phone, const NameTree &mac,
                                            const QStringList &path) {
    const Node *phoneNode = &phone.root;
    const Node *macNode = &mac.root;
    for (qsizetype index = 0; index < path.size(); ++index) {
        const Entry *entry = match(*phoneNode, macNode, path[index]);
        const bool isFile = index + 1 == path.size();
        if (!entry || isFile != !entry->folder)
            return std::nullopt;
        if (isFile)
            return entry->size;
        phoneNode = entry->folder.get();
        macNode = macNode ? folderNamed(*macNode, path[index]) : nullptr;
    }
    return std::nullopt;
}

} // namespace corvane
