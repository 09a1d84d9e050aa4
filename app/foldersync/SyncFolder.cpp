/*
 * Converts a folder pair to and from its stored JSON object. Reading is all or nothing: a pair
 * with one unusable member is refused as a whole, never filled up with defaults. fromJSON() and
 * toJSON() share the member names and the two direction words, so a change to one needs the same
 * change in the other.
 */
#include "app/foldersync/SyncFolder.h"

#include "app/platform/Convert.h"
#include "app/transfers/TransferRecord.h"

namespace corvane {

namespace {

using nlohmann::json;

// The type has to match exactly: a 1 is no boolean. The pointer leads into `object` and is good
// only while that lives unchanged.
const json *member(const json &object, const char *name, json::value_t type) {
    const auto found = object.find(name);
    if (found == object.end() || found->type() != type)
        return nullptr;
    return &*found;
}

// The match is case-sensitive and has no fallback, since a guessed direction would copy the wrong
// way.
std::optional<SyncFolder::Direction> directionOf(const std::string &raw) {
    if (raw == "toMac")
        return SyncFolder::Direction::toMac;
    if (raw == "toPhone")
        return SyncFolder::Direction::toPhone;
    return std::nullopt;
}

} // namespace

std::optional<SyncFolder> SyncFolder::fromJSON(const json &value) {
    if (!value.is_object())
        return std::nullopt;
    const json *id = member(value, "id", json::value_t::string);
    const json *phonePath = member(value, "phonePath", json::value_t::string);
    const json *macPath = member(value, "macPath", json::value_t::string);
    const json *direction = member(value, "direction", json::value_t::string);
    const json *syncOnConnect = member(value, "syncOnConnect", json::value_t::boolean);
    if (!id || !phonePath || !macPath || !direction || !syncOnConnect)
        return std::nullopt;
    SyncFolder folder;
    folder.id = QUuid::fromString(id->get<QString>());
    const std::optional<Direction> way = directionOf(direction->get_ref<const std::string &>());
    // QUuid::fromString() reports malformed text as a null id, which is why the id is tested here
    // and not with the members above.
    if (folder.id.isNull() || !way)
        return std::nullopt;
    folder.phonePath = phonePath->get<QString>();
    folder.macPath = macPath->get<QString>();
    folder.direction = *way;
    folder.syncOnConnect = syncOnConnect->get<bool>();
    // The one optional member: absent means no date, but a present one must be a number. A JSON
    // null therefore refuses the pair, and toJSON() leaves the member out instead of writing null.
    const auto lastSynced = value.find("lastSynced");
    if (lastSynced != value.end()) {
        if (!lastSynced->is_number())
            return std::nullopt;
        folder.lastSynced = TransferRecord::dateFrom(lastSynced->get<double>());
    }
    return folder;
}

json SyncFolder::toJSON() const {
    // SyncRecordFiles::fileOf() spells the id the same way, so a stored pair and its record file
    // can be matched by eye.
    json value{{"id", Convert::toStdString(id.toString(QUuid::WithoutBraces).toUpper())},
               {"phonePath", Convert::toStdString(phonePath)},
               {"macPath", Convert::toStdString(macPath)},
               {"direction", direction == Direction::toMac ? "toMac" : "toPhone"},
               {"syncOnConnect", syncOnConnect}};
    if (lastSynced)
        value["lastSynced"] = TransferRecord::secondsSinceReference(*lastSynced);
    return value;
}

} // namespace corvane
