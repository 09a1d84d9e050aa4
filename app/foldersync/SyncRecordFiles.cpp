/*
 * Maps a pair's id to its record file and does the disk work on it. read() runs directly on the
 * caller's thread, while write() and remove() hand their work to one serial queue, which keeps
 * them in the order they were asked for. Disk failures end here, in the log or ignored, so callers
 * get no error to handle.
 */
#include "app/foldersync/SyncRecordFiles.h"

#include "app/platform/AtomicFile.h"
#include "app/platform/Convert.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/Folders.h"

#include "MTPKit/runtime/SerialQueue.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;

SyncRecordFiles::SyncRecordFiles() : queue(std::make_shared<mtpkit::SerialQueue>("Corvane.FolderSync")) {}

fs::path SyncRecordFiles::folder() { return Folders::applicationSupport() / "Corvane" / "Folder Sync"; }

fs::path SyncRecordFiles::fileOf(const QUuid &id) {
    return folder() / Convert::toStdString(id.toString(QUuid::WithoutBraces).toUpper() + ".json");
}

std::optional<nlohmann::json> SyncRecordFiles::read(const QUuid &id) {
    std::ifstream file(fileOf(id), std::ios::binary);
    if (!file)
        return std::nullopt;
    // The final false turns parse exceptions off: bad JSON comes back as a discarded value, tested
    // below.
    nlohmann::json value = nlohmann::json::parse(std::istreambuf_iterator<char>(file),
                                                 std::istreambuf_iterator<char>(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

QCoro::Task<> SyncRecordFiles::write(QUuid id, std::string bytes) const {
    // The path and the bytes move into the queued call, so it refers to nothing of the caller's
    // while it waits.
    co_await queueCall(queue, {}, [file = fileOf(id), bytes = std::move(bytes)] {
        // Caught inside the queued call, so a full disk ends in a log line; the file is replaced
        // whole or keeps its earlier content.
        try {
            fs::create_directories(file.parent_path());
            writeFileAtomically(file, bytes);
        } catch (const std::exception &error) {
            qCWarning(logFolderSync) << "A folder copy record could not be written:" << error.what();
        }
    });
}

void SyncRecordFiles::remove(const QUuid &id) const {
    // A coroutine started on the spot, its task dropped, so remove() does not wait. The queue and
    // path are parameters and not captures: parameters are copied into the coroutine's frame,
    // while the lambda object is gone once this statement ends.
    [](std::shared_ptr<mtpkit::SerialQueue> queue, fs::path file) -> QCoro::Task<> {
        co_await queueCall(std::move(queue), {}, [file] {
            std::error_code ignored;
            // A file that was never written is no error here, so a pair removed before its first
            // save needs no special case.
            fs::remove(file, ignored);
        });
    }(queue, fileOf(id));
}

} // namespace corvane
