#pragma once

#include <QHash>
#include <QString>
#include <QUuid>

#include "app/platform/StoredTask.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>

namespace corvane {

class SyncRecordFiles;

// What a folder pair last copied: for each source file, by its path below the pair's
// root, its size and date when it was copied or taken over. Planning compares the source
// with it to tell a changed file from an unchanged one. Written whole to the pair's file
// 2 s after the first change that follows a save. Shared by the store, a planning and the
// pair's transfer items. Main thread only.
class SyncRecord : public std::enable_shared_from_this<SyncRecord> {
public:
    struct Entry {
        std::uint64_t size = 0;
        std::optional<long long> modified; // seconds since 1970, rounded; none without a date
        // A phone file's date as the phone wrote it ("YYYYMMDDThhmmss", in the phone's own
        // zone): it stays the same when only a time zone changed. None for a computer file.
        std::optional<QString> dateText;
        bool operator==(const Entry &) const = default;
    };

    // The pair's record as its file holds it; empty when the file is missing or does not
    // hold an object of such entries.
    static std::shared_ptr<SyncRecord> load(const QUuid &id, std::shared_ptr<const SyncRecordFiles> files);

    SyncRecord(QUuid id, std::shared_ptr<const SyncRecordFiles> files);

    const QUuid id;

    const Entry *find(const QString &path) const;
    // Stores the entry and schedules a save.
    void store(const QString &path, Entry entry);
    const QHash<QString, Entry> &entries() const { return entries_; }

    // Schedules one write of the whole record in 2 s, unless one is already scheduled
    // (later changes never postpone it) or the record was discarded.
    void saveSoon();
    bool isSaveScheduled() const { return saveScheduled; }
    // The pair was removed: no save happens any more, the scheduled one included.
    void discard();
    bool isDiscarded() const { return discarded; }

    // The record as its file holds it; none for content that is not an object of entries.
    static std::optional<QHash<QString, Entry>> decode(const nlohmann::json &value);
    nlohmann::json encode() const;

private:
    static QCoro::Task<> save(std::weak_ptr<SyncRecord> record, std::stop_token stop);

    std::shared_ptr<const SyncRecordFiles> files;
    QHash<QString, Entry> entries_;
    StoredTask saveTask;
    bool saveScheduled = false;
    bool discarded = false;
};

} // namespace corvane
