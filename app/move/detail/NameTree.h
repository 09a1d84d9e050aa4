#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// The files of one side of a place of a move (this computer's folder, or the phone's), by
// the exact names of their paths below the place, for the check that every file of the move
// is on the phone. Names match without regard to case or Unicode form, as a phone's storage
// and this computer may store one name differently; but where one folder of either side
// holds two names that are alike so (an NFC and an NFD "Ångström.txt" side by side, both
// copied), those are told apart by their exact names, else one of them could never be
// found while copying finds nothing missing.
class NameTree {
public:
    // The file at `path`; a later file at the same exact path takes its place.
    void add(const QStringList &path, std::uint64_t size);
    // The size of the file of `phone` that matches the file at `path` of `mac`; none when the
    // phone has no such file.
    static std::optional<std::uint64_t> find(const NameTree &phone, const NameTree &mac,
                                             const QStringList &path);

private:
    struct Node;
    struct Entry {
        QString name;
        std::uint64_t size = 0;
        std::shared_ptr<Node> folder; // none for a file
    };
    struct Node {
        // The entries of one folder by the key of their names, each exact name once.
        std::map<QString, std::vector<Entry>> byKey;
    };

    static QString keyOf(const QString &name);
    // The entry of `phone` for `name`, told apart by exact name where `phone` or `mac` holds
    // two names of its key.
    static const Entry *match(const Node &phone, const Node *mac, const QString &name);
    // The subfolder of `node` with exactly this name.
    static const Node *folderNamed(const Node &node, const QString &name);

    Node root;
};

} // namespace corvane
