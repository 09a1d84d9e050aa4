#pragma once

#include <QString>
#include <QUuid>

#include "MTPKit/codec/Date.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace corvane {

// One folder pair: a phone folder and a folder on this computer, copied one way.
struct SyncFolder {
    enum class Direction { toMac, toPhone };

    QUuid id;
    QString phonePath; // the storage's name, then the folder names, joined by "/"
    QString macPath;   // absolute
    Direction direction = Direction::toMac;
    bool syncOnConnect = false;
    std::optional<mtpkit::Date> lastSynced; // when its copies were last started

    // A stored pair; none when a member it needs is missing or of another type.
    static std::optional<SyncFolder> fromJSON(const nlohmann::json &value);
    // The stored form: the id upper-case, no "lastSynced" without a date.
    nlohmann::json toJSON() const;

    bool operator==(const SyncFolder &) const = default;
};

} // namespace corvane
