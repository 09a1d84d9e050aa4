#pragma once

#include <QString>

#include "MTPKit/codec/MTPObject.h"

#include <optional>
#include <vector>

namespace corvane {

// Where a top folder of a move stands on the new phone, found in its storage's root as the
// entries of any folder are found when copying to the phone: a name alike to no other of
// the move's "Files" is the phone's folder of that name in any letter case; of names alike
// to each other, each is the phone's folder of its own exact name, else of the name
// NamesOnPhone gives it, which the phone holding in other letters is a clash. Copying to
// the phone and checking it find a top folder alike, so the check never finds missing what
// copying counts as there, nor one folder's files in its twin's.
struct TopOnPhone {
    std::optional<mtpkit::MTPObject> object; // the phone's object for it
    QString name;                            // the name it has or goes under on the phone
    bool clash = false;                      // the phone holds that name for something else

    // `root`: the storage root's listing; `twin`: the name the folder goes under on the
    // phone when it lacks its own, for a name alike to another.
    static TopOnPhone in(const std::vector<mtpkit::MTPObject> &root, const QString &name,
                         const std::optional<QString> &twin);
};

} // namespace corvane
