#include "app/transfers/TransferRecord.h"

#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/transfers/TransferItem.h"

#include <cctype>
#include <cmath>

namespace corvane {

using nlohmann::json;

namespace {

// 2001-01-01 00:00:00 UTC, the epoch of the dates in history files.
const mtpkit::Date referenceDate{std::chrono::seconds(978307200)};
// Dates further from it than this (about 250 years) cannot be held and are refused.
constexpr double farthestDate = 8e9;

double secondsSinceReference(mtpkit::Date date) { return mtpkit::Seconds(date - referenceDate).count(); }

std::optional<mtpkit::Date> dateFrom(double seconds) {
    if (!std::isfinite(seconds) || std::abs(seconds) > farthestDate)
        return std::nullopt;
    return referenceDate + std::chrono::duration_cast<mtpkit::Date::duration>(mtpkit::Seconds(seconds));
}

// 8-4-4-4-12 hexadecimal digits, in either case.
bool isUUIDText(const std::string &text) {
    if (text.size() != 36)
        return false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const bool dash = index == 8 || index == 13 || index == 18 || index == 23;
        if (dash ? text[index] != '-' : !std::isxdigit(static_cast<unsigned char>(text[index])))
            return false;
    }
    return true;
}

const json *member(const json &object, const char *key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<QString> string(const json &object, const char *key) {
    const json *value = member(object, key);
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    return Convert::toQString(value->get_ref<const std::string &>());
}

// An absent or null value is none; a present one must be a number.
bool optionalNumber(const json &object, const char *key, std::optional<double> &into) {
    const json *value = member(object, key);
    if (value == nullptr || value->is_null())
        return true;
    if (!value->is_number())
        return false;
    into = value->get<double>();
    return true;
}

std::optional<TransferRecord::Outcome> outcomeFrom(const json &value) {
    if (!value.is_object())
        return std::nullopt;
    const json *completed = member(value, "completed");
    const json *cancelled = member(value, "cancelled");
    const json *failed = member(value, "failed");
    if ((completed != nullptr) + (cancelled != nullptr) + (failed != nullptr) != 1)
        return std::nullopt;
    if (completed != nullptr)
        return completed->is_object() ? std::optional(TransferRecord::Outcome::completed()) : std::nullopt;
    if (cancelled != nullptr)
        return cancelled->is_object() ? std::optional(TransferRecord::Outcome::cancelled()) : std::nullopt;
    if (!failed->is_object())
        return std::nullopt;
    const std::optional<QString> message = string(*failed, "_0");
    if (!message)
        return std::nullopt;
    return TransferRecord::Outcome::failed(*message);
}

} // namespace

TransferRecord TransferRecord::of(const TransferItem &item) {
    TransferRecord record;
    record.id = item.id;
    record.isDownload = item.direction == TransferItem::Direction::download;
    record.name = item.name;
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
    default:
        record.outcome = Outcome::completed();
        break;
    }
    record.startedAt = item.startedAt();
    record.finishedAt = item.finishedAt().value_or(Clock::shared().now());
    record.bytesPerSecond = item.bytesPerSecond();
    if (item.activeSeconds() > 0)
        record.duration = item.activeSeconds();
    return record;
}

json TransferRecord::toJSON() const {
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

std::optional<TransferRecord> TransferRecord::fromJSON(const json &element) {
    if (!element.is_object())
        return std::nullopt;
    TransferRecord record;

    const json *id = member(element, "id");
    if (id == nullptr || !id->is_string() || !isUUIDText(id->get_ref<const std::string &>()))
        return std::nullopt;
    record.id = QUuid::fromString(QLatin1String(id->get_ref<const std::string &>().c_str()));

    const json *isDownload = member(element, "isDownload");
    if (isDownload == nullptr || !isDownload->is_boolean())
        return std::nullopt;
    record.isDownload = isDownload->get<bool>();

    const std::optional<QString> name = string(element, "name");
    const std::optional<QString> deviceName = string(element, "deviceName");
    const std::optional<QString> phonePath = string(element, "phonePath");
    const std::optional<QString> macPath = string(element, "macPath");
    if (!name || !deviceName || !phonePath || !macPath)
        return std::nullopt;
    record.name = *name;
    record.deviceName = *deviceName;
    record.phonePath = *phonePath;
    record.macPath = *macPath;

    // A size is a whole number from 0 to 2^64 - 1: a negative, fractional or larger one is
    // not a size.
    const json *size = member(element, "size");
    if (size == nullptr || !size->is_number_unsigned())
        return std::nullopt;
    record.size = size->get<std::uint64_t>();

    const json *outcome = member(element, "outcome");
    std::optional<Outcome> readOutcome = outcome ? outcomeFrom(*outcome) : std::nullopt;
    if (!readOutcome)
        return std::nullopt;
    record.outcome = std::move(*readOutcome);

    const json *finishedAt = member(element, "finishedAt");
    if (finishedAt == nullptr || !finishedAt->is_number())
        return std::nullopt;
    const std::optional<mtpkit::Date> finished = dateFrom(finishedAt->get<double>());
    if (!finished)
        return std::nullopt;
    record.finishedAt = *finished;

    std::optional<double> startedAt;
    if (!optionalNumber(element, "startedAt", startedAt))
        return std::nullopt;
    if (startedAt) {
        record.startedAt = dateFrom(*startedAt);
        if (!record.startedAt)
            return std::nullopt;
    }

    const json *bytesPerSecond = member(element, "bytesPerSecond");
    if (bytesPerSecond == nullptr || !bytesPerSecond->is_number())
        return std::nullopt;
    record.bytesPerSecond = bytesPerSecond->get<double>();

    if (!optionalNumber(element, "duration", record.duration))
        return std::nullopt;
    return record;
}

} // namespace corvane
