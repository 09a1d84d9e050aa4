/*
 * Holds the table of a pair's copied files in memory and brings it to and from the pair's file.
 * load() fills the table through decode(); store() changes it and asks saveSoon() for a delayed
 * save. That save encodes the table as it stands when the delay ends, so changes made while it
 * waits go out in the same write. discard() ends saving for good, while the table itself stays
 * readable.
 */
#include "app/foldersync/SyncRecord.h"

#include "app/foldersync/SyncRecordFiles.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/DeveloperLog.h"

#include <limits>

namespace corvane {

namespace {

using nlohmann::json;

constexpr mtpkit::Seconds saveDelay{2.0};

std::optional<SyncRecord::Entry> entryOf(const json &value) {
    if (!value.is_object())
        return std::nullopt;
    // A missing or bad size refuses the entry, and decode() then refuses the whole record with it.
    const auto size = value.find("size");
    // Unsigned integers only: a negative, fractional or oversized size is no size.
    if (size == value.end() || !size->is_number_unsigned())
        return std::nullopt;
    SyncRecord::Entry entry{size->get<std::uint64_t>(), std::nullopt, std::nullopt};
    // Only a help across time zones: an unreadable one is no reason to forget the entry.
    if (const auto text = value.find("dateText"); text != value.end() && text->is_string())
        entry.dateText = text->get<QString>();
    const auto modified = value.find("modified");
    // No date at all is a valid entry, but one that is present and unusable refuses it, unlike
    // "dateText" above.
    if (modified == value.end())
        return entry;
    // is_number_integer() is true for unsigned numbers too, so one above the largest long long has
    // to be caught here, or the conversion would change its value. Negative numbers, dates before
    // 1970, pass.
    if (!modified->is_number_integer() ||
        (modified->is_number_unsigned() &&
         modified->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())))
        return std::nullopt;
    entry.modified = modified->get<long long>();
    return entry;
}

} // namespace

SyncRecord::SyncRecord(QUuid id, std::shared_ptr<const SyncRecordFiles> files)
    : id(id), files(std::move(files)) {}

std::shared_ptr<SyncRecord> SyncRecord::load(const QUuid &id, std::shared_ptr<const SyncRecordFiles> files) {
    auto record = std::make_shared<SyncRecord>(id, std::move(files));
    // Sets the table directly and not through store(), so that loading schedules no save.
    if (const std::optional<json> stored = SyncRecordFiles::read(id))
        record->entries_ = decode(*stored).value_or(QHash<QString, Entry>{});
    return record;
}

const SyncRecord::Entry *SyncRecord::find(const QString &path) const {
    // The pointer leads into the table: a later store() can move or overwrite the entry, so use it
    // before the next change and do not keep it.
    const auto found = entries_.constFind(path);
    return found == entries_.constEnd() ? nullptr : &found.value();
}

void SyncRecord::store(const QString &path, Entry entry) {
    entries_.insert(path, entry);
    saveSoon();
}

void SyncRecord::saveSoon() {
    if (saveScheduled || discarded)
        return;
    saveScheduled = true;
    // The waiting save holds the record only weakly, so it does not keep alive a record that
    // everyone else has let go.
    saveTask.start(
        [record = weak_from_this()](std::stop_token stop) { return save(record, std::move(stop)); });
}

void SyncRecord::discard() {
    // A store() after this still changes the table, but saveSoon() returns at once because of this
    // flag.
    discarded = true;
    saveTask.cancel();
    saveScheduled = false;
}

// Static, with its arguments by value: they live in the coroutine's own frame, where `this` could
// dangle after the wait.
QCoro::Task<> SyncRecord::save(std::weak_ptr<SyncRecord> weak, std::stop_token stop) {
    try {
        const bool slept = co_await Clock::shared().sleep(saveDelay, stop);
        // From here the strong reference keeps the record alive until its write is done.
        const std::shared_ptr<SyncRecord> record = weak.lock();
        if (!slept || !record || stop.stop_requested())
            co_return;
        // Cleared before the write and not after it: a store() that comes while the write is under
        // way then schedules a save of its own. Otherwise that change would stay unsaved until a
        // later one.
        record->saveScheduled = false;
        co_await record->files->write(record->id, record->encode().dump());
    } catch (const std::exception &error) {
        qCWarning(logFolderSync) << "Saving a folder copy record failed:" << error.what();
    }
}

std::optional<QHash<QString, SyncRecord::Entry>> SyncRecord::decode(const json &value) {
    if (!value.is_object())
        return std::nullopt;
    // All or nothing: one unreadable entry gives none for the whole object, and load() then starts
    // with an empty table.
    QHash<QString, Entry> entries;
    entries.reserve(static_cast<qsizetype>(value.size()));
    for (auto member = value.begin(); member != value.end(); ++member) {
        const std::optional<Entry> entry = entryOf(member.value());
        if (!entry)
            return std::nullopt;
        entries.insert(Convert::toQString(member.key()), *entry);
    }
    return entries;
}

json SyncRecord::encode() const {
    // Starts as an object because a default json is null, which decode() refuses; an empty record
    // is thus written as {}.
    json value = json::object();
    for (auto entry = entries_.constBegin(); entry != entries_.constEnd(); ++entry) {
        json member{{"size", entry->size}};
        // Left out when there is none: entryOf() takes a missing "modified" as no date but refuses
        // a null.
        if (entry->modified)
            member["modified"] = *entry->modified;
        if (entry->dateText)
            member["dateText"] = *entry->dateText;
        value[Convert::toStdString(entry.key())] = std::move(member);
    }
    return value;
}

} // namespace corvane
