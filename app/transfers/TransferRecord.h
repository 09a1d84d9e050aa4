#pragma once

#include <QString>
#include <QUuid>

#include "MTPKit/codec/Date.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace corvane {

class TransferItem;

// What the transfer history keeps of one finished item. Stored in a phone's history file
// as a JSON object: dates as seconds since 2001-01-01 00:00:00 UTC, the ID in upper case,
// absent values left out.
struct TransferRecord {
    struct Outcome {
        enum class Kind { completed, cancelled, failed };

        Kind kind = Kind::completed;
        QString message; // failed: the text the user saw

        static Outcome completed() { return {Kind::completed, {}}; }
        static Outcome cancelled() { return {Kind::cancelled, {}}; }
        static Outcome failed(QString message) { return {Kind::failed, std::move(message)}; }

        bool operator==(const Outcome &) const = default;
    };

    QUuid id;
    bool isDownload = true;
    QString name;
    QString deviceName;
    QString phonePath;
    // The path of the file on this computer; empty when the item had none.
    QString macPath;
    std::uint64_t size = 0;
    Outcome outcome;
    std::optional<mtpkit::Date> startedAt;
    mtpkit::Date finishedAt;
    double bytesPerSecond = 0;
    // Seconds spent running; none when that was 0.
    std::optional<double> duration;

    // The record of an item; an item that has no finishing time yet finishes now.
    static TransferRecord of(const TransferItem &item);

    // The element of a history file (HistoryFileReader reads it back).
    nlohmann::json toJSON() const;

    // Dates in history files: seconds since 2001-01-01 00:00:00 UTC. A number of seconds
    // too far from it to be held (about 250 years), or not finite, is no date.
    static double secondsSinceReference(mtpkit::Date date);
    static std::optional<mtpkit::Date> dateFrom(double secondsSinceReference);

    bool operator==(const TransferRecord &) const = default;
};

} // namespace corvane
