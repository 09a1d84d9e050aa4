#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// The files of a place of a move on the phone, by the exact names of their paths below the
// place, for the check that every file of the move is on the phone. A name here matches
// the phone's name without regard to case or Unicode form, as the phone and this computer
// may store one name differently; where the phone holds two names alike so, the exact one
// is taken. A name here alike to another of its folder (which NamesOnPhone gives a name of
// its own on the phone) matches only its own name or that one: a file copying could not
// put on the phone under its name is never found under its twin's.
class NameTree {
public:
    // The file at `path`; a later file at the same exact path takes its place.
    void add(const QStringList &path, std::uint64_t size);
    // The size of the phone's file that matches the file at `path` here, each of whose names
    // alike to another of its folder comes with the name it goes under on the phone; none
    // when the phone has no such file.
    std::optional<std::uint64_t> find(const QStringList &path,
                                      const std::vector<std::optional<QString>> &twins) const;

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
    // The entry of `node` for `name`, or with a twin name, for exactly `name` or the twin.
    static const Entry *match(const Node &node, const QString &name, const std::optional<QString> &twin);
    static const Entry *exactly(const Node &node, const QString &name);

    Node root;
};

} // namespace corvane
