#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include "MTPKit/codec/MTPObject.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace corvane {

// The names under which the entries of one phone folder are saved in a folder here, and
// where the copy of each is found. Names the phone holds apart may become one name here
// ("a<TAB>b.jpg", "a<U+200B>b.jpg" and "a_b.jpg" are all saved as "a_b.jpg"): of such
// twins, the first in code-point order keeps the saved name and each other takes a
// numbered name free among the folder's names ("a_b (1).jpg"), so that every entry has a
// name here of its own and a copy is only ever the copy of the entry it was made from. The
// names depend on the phone folder's names alone, so copying and looking for a copy later
// agree on where each one is, whatever the order the phone lists them in.
class NamesHere {
public:
    // `phoneNames`: every entry of the phone folder, files and folders, hidden ones too.
    explicit NamesHere(const std::vector<QString> &phoneNames);
    explicit NamesHere(const std::vector<mtpkit::MTPObject> &listing);

    // The name here of the entry `phoneName`; a name the folder does not hold gets its safe
    // name.
    QString of(const QString &phoneName) const;

    // Whether `name` is the name here of an entry of the folder.
    bool holds(const QString &name) const;

    // The name an earlier build saved the entry `phoneName` under, where that is another
    // than its name here (the earlier build kept some hidden characters): none when it is
    // the same, or when it is also another entry's name here or another entry's earlier name,
    // as a copy there may then be another entry's.
    std::optional<QString> earlier(const QString &phoneName) const;

    // Where the copy of the entry `phoneName` is in `folder`, the phone folder's copy: at its
    // name here, or, when nothing is there, under its earlier name if a copy saved then holds
    // it. New copies are made at the name here. Reads the file system.
    std::filesystem::path savedCopy(const std::filesystem::path &folder, const QString &phoneName) const;
    // The same for an entry whose name here and earlier name were taken when its folder was
    // listed.
    static std::filesystem::path savedCopy(const std::filesystem::path &folder, const QString &name,
                                           const std::optional<QString> &earlier);

private:
    static std::vector<QString> namesOf(const std::vector<mtpkit::MTPObject> &listing);
    // Gives each entry its name here; returns them all.
    QSet<QString> giveNames(const std::vector<QString> &phoneNames);
    // Keeps the earlier names that differ from the entries' names here and are each one's alone.
    void keepEarlierNames(const QSet<QString> &namesHere);

    QHash<QString, QString> here;   // each entry's name here
    QHash<QString, QString> before; // an entry's earlier name, where it is its own alone
    QSet<QString> all;              // every entry's name here
};

} // namespace corvane
