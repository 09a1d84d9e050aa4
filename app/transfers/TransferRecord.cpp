/*
 * Takes a snapshot of a transfer item as a plain record and writes that record as a history
 * element. The record holds its own values, so later changes to the item do not reach it. Both
 * date conversions use the same reference date, so seconds written by one are read back by the
 * other.
 */
#include "app/transfers/TransferRecord.h"

#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/transfers/TransferItem.h"

#include <cmath>

namespace corvane {

using nlohmann::json;

namespace {

// 2001-01-01 00:00:00 UTC.
const mtpkit::Date referenceDate{std::chrono::seconds(978307200)};
// In seconds, about 253 years either side of the reference date.
constexpr double farthestDate = 8e9;

} // namespace

double TransferRecord::secondsSinceReference(mtpkit::Date date) {
    // Negative for a date before the reference; one minute after it gives 60.
    return mtpkit::Seconds(date - referenceDate).count();
}

std::optional<mtpkit::Date> TransferRecord::dateFrom(double seconds) {
    // NaN compares false with any limit, so it needs the finite test. The range is checked before
    // the cast, which could overflow: 1e10 gives no date, 0 gives the reference date itself.
    if (!std::isfinite(seconds) || std::abs(seconds) > farthestDate)
        return std::nullopt;
    return referenceDate + std::chrono::duration_cast<mtpkit::Date::duration>(mtpkit::Seconds(seconds));
}

TransferRecord TransferRecord::of(const TransferItem &item) {
    TransferRecord record;
    record.id = item.id;
    record.isDownload = item.direction == TransferItem::Direction::download;
    record.name = item.listedName();
    record.deviceName = item.deviceName();
    record.phonePath = item.phonePath();
    if (const std::optional<std::filesystem::path> url = item.macURL())
        record.macPath = Convert::fromPath(*url);
    record.size = item.totalBytes();
    switch (item.state().kind) {
    case TransferItem::State::Kind::cancelled:
        record.outcome = Outcome::cancelled();
        break;
    case TransferItem::State::Kind::failed:
        record.outcome = Outcome::failed(item.state().message);
        break;
    // Every other state lands here, so the item must have finished: one still queued or running
    // would be recorded as completed.
    default:
        record.outcome = Outcome::completed();
        break;
    }
    // A copy that ran again after a pause or an unplug started when it first ran.
    record.startedAt = item.firstStartedAt();
    record.finishedAt = item.finishedAt().value_or(Clock::shared().now());
    record.bytesPerSecond = item.bytesPerSecond();
    if (item.activeSeconds() > 0)
        record.duration = item.activeSeconds();
    return record;
}

json TransferRecord::toJSON() const {
    // The object gets a single key that names the outcome. Only a failure carries a value, its
    // message under "_0"; the other two hold an empty object.
    json outcomeJSON = json::object();
    switch (outcome.kind) {
    case Outcome::Kind::completed:
        outcomeJSON["completed"] = json::object();
        break;
    case Outcome::Kind::cancelled:
        outcomeJSON["cancelled"] = json::object();
        break;
    case Outcome::Kind::failed:
        outcomeJSON["failed"] = {{"_0", outcome.message}};
        break;
    }
    json object = {{"id", id.toString(QUuid::WithoutBraces).toUpper()},
                   {"isDownload", isDownload},
                   {"name", name},
                   {"deviceName", deviceName},
                   {"phonePath", phonePath},
                   {"macPath", macPath},
                   {"size", size},
                   {"outcome", std::move(outcomeJSON)},
                   {"finishedAt", secondsSinceReference(finishedAt)},
                   {"bytesPerSecond", bytesPerSecond}};
    if (startedAt)
        object["startedAt"] = secondsSinceReference(*startedAt);
    if (duration)
        object["duration"] = *duration;
    return object;
}

} // namespace corvane
