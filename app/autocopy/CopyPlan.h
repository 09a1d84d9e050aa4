#pragma once

#include <QString>
#include <QUuid>

#include "app/autocopy/PlannedCopy.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace corvane {

// What one phone tool wants copied in one hand-over to the copy runs.
struct CopyPlan {
    // The tool that made the plan; a folder pair's plan carries the pair's ID.
    struct Source {
        enum class Kind { folder, photos, apps, appRestore, move };

        Kind kind = Kind::photos;
        QUuid folder; // the pair, for `folder` only

        static Source folderPair(QUuid id) { return {Kind::folder, id}; }
        static Source photos() { return {Kind::photos, {}}; }
        static Source apps() { return {Kind::apps, {}}; }
        static Source appRestore() { return {Kind::appRestore, {}}; }
        static Source move() { return {Kind::move, {}}; }

        bool operator==(const Source &) const = default;
    };

    Source source;
    QString title;
    QString symbol;
    QString destination;                            // as the user is shown it
    std::optional<std::filesystem::path> macFolder; // the folder whose drive is checked
    std::vector<PlannedCopy> copies;                // in the planner's order
    int upToDate = 0;                               // already copied
    int conflicts = 0;                              // left out: the name is taken by something else
    std::optional<QString> error;                   // a note shown with the plan
};

} // namespace corvane
