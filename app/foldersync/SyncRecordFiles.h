#pragma once

#include <QUuid>

#include <nlohmann/json.hpp>

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace mtpkit {
class SerialQueue;
}

namespace corvane {

// The folder pairs' record files, one per pair in "Corvane/Folder Sync" of the data
// folder, named only by the pair's UUID. Writes and deletions run in order on a queue of
// their own, so a slow disk never holds up the main thread and a deletion always comes
// after any write of the same file.
class SyncRecordFiles {
public:
    SyncRecordFiles();

    static std::filesystem::path folder();
    static std::filesystem::path fileOf(const QUuid &id);

    // The file's content when it is there and is JSON. Main thread.
    static std::optional<nlohmann::json> read(const QUuid &id);
    // Replaces the file with `bytes` atomically, making its folder when missing; a failure
    // is left for the next write.
    QCoro::Task<> write(QUuid id, std::string bytes) const;
    // Deletes the file after every write already asked for; a failure is ignored.
    void remove(const QUuid &id) const;

private:
    std::shared_ptr<mtpkit::SerialQueue> queue;
};

} // namespace corvane
