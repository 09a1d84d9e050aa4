#pragma once

#include <QString>

#include "MTPKit/codec/Date.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// One move to a new phone: which phone it came from, when it was made and last copied
// into, and what was chosen then. It lives as "Corvane Move.json" in its move folder,
// and the settings list every folder a move was saved into under "phoneMoves". Dates are
// kept to the whole second, as the file holds them.
struct PhoneMove {
    QString phoneName; // the old phone's shown name at the last copy from it
    QString phoneKey;  // the old phone's history key
    mtpkit::Date created;
    mtpkit::Date updated;
    QString folder; // the move folder; after reading, where the file was found
    std::optional<std::vector<QString>> chosenFolders;
    std::optional<std::vector<QString>> chosenApps; // BackupApp ids

    // What the latest copy from the old phone has brought here: whether it compared every
    // chosen folder and app, and how many of the files it found to copy are not here (yet).
    // Until it compared everything and that count is 0, the move is not whole here.
    struct FromOld {
        bool compared = false;
        long long notCopied = 0;
        bool isWhole() const { return compared && notCopied == 0; }
        bool operator==(const FromOld &) const = default;
    };
    // Absent in a move saved before this was kept: nothing is known against it.
    std::optional<FromOld> fromOld = std::nullopt;

    bool operator==(const PhoneMove &) const = default;

    static const QString fileName;
    static const QString listKey;

    // The move file's bytes: one key a line in name order, two-space indentation, " : "
    // between key and value, "/" written as "\/", whole-second UTC dates; "compared" and
    // "notCopied" only when `fromOld` is known.
    std::string encoded() const;
    // A move from the bytes of a move file; none when a required key is missing, a value
    // has another type or a date another form. Unknown keys are ignored.
    static std::optional<PhoneMove> decoded(std::string_view bytes);
    // The move in `folder`, with `folder` as its folder; none when there is no readable
    // move file there. Only a regular file of modest size is read, never through a link.
    static std::optional<PhoneMove> read(const std::filesystem::path &folder);

    // Makes the folder, replaces its move file whole and lists the folder in the settings.
    // Errors are not reported: the folder is listed all the same.
    void save() const;
    // The moves of every listed folder that holds one, newest update first; moves updated
    // at the same moment keep the order of the list.
    static std::vector<PhoneMove> all();

    // Whole-second UTC text, "2026-12-15T09:30:00Z", and back; none for any other form.
    static std::string dateText(mtpkit::Date date);
    static std::optional<mtpkit::Date> parseDate(std::string_view text);
};

} // namespace corvane
