#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "app/transfers/TransferItem.h"

#include "MTPKit/codec/MTPObject.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace mtpkit {
class MTPDevice;
}

namespace corvane {

class ConnectedDevice;
class PlanningPace;

// Turns what the user chose into items: a phone folder into a folder here with its files
// queued as downloads depth first, a folder here into phone folders and queued uploads. An
// object that cannot be planned is listed as a failed item. Main thread only.
class CopyPlanner : public QObject {
public:
    using Item = std::shared_ptr<TransferItem>;

    // What planning needs of a phone, taken when the planning starts.
    struct Phone {
        std::uint64_t id = 0;
        QString historyKey;
        QString displayName;
        std::shared_ptr<mtpkit::MTPDevice> mtp;
    };
    // What the planner hands on: items to queue, items that have failed already, and a
    // folder it made on a phone.
    struct Listing {
        std::function<void(const Item &)> add;
        std::function<void(const Item &)> addFinished;
        std::function<void(std::uint64_t device, std::uint32_t storage, std::uint32_t parent,
                           const std::optional<mtpkit::MTPObject> &made)>
            madeOnPhone;
        // Shows `to` (none: no line) as the phone's progress line in place of `from` (none:
        // when no line is shown); false when another line stands there.
        std::function<bool(const std::optional<QString> &from, const std::optional<QString> &to,
                           std::uint64_t device)>
            swapLine;
    };

    explicit CopyPlanner(Listing listing);

    static Phone phoneOf(const ConnectedDevice &device);
    // An item that has already finished with the outcome of `error`.
    static Item failedItem(TransferItem::Direction direction, const Phone &phone, const QString &name,
                           std::exception_ptr error);

    // Plans the objects one after the other in a task of its own and returns at once. While
    // it lists a folder, the progress line says so, unless another line is shown.
    void enqueueDownloads(std::vector<mtpkit::MTPObject> objects, std::vector<QString> folders, Phone phone,
                          std::filesystem::path into);
    // Plans the files and folders one after the other in a task of its own and returns at
    // once. Each gets a name free among `taken` and the names picked before it.
    void enqueueUploads(std::vector<std::filesystem::path> urls, Phone phone, std::uint32_t storage,
                        std::uint32_t parent, QString phoneFolder, std::set<QString> taken);
    // Plans one object and waits until its files have finished: the downloaded file, or the
    // folder made for a phone folder. Throws TransferError with the first failed file's
    // text, or the cancellation error when one was cancelled or `stop` was stopped.
    QCoro::Task<std::filesystem::path> download(mtpkit::MTPObject object, Phone phone,
                                                std::filesystem::path into, QString phoneFolder,
                                                std::stop_token stop);

private:
    struct PlannedDownload {
        std::vector<Item> items;
        std::optional<std::filesystem::path> folder;
    };

    static QCoro::Task<> planDownloads(QPointer<CopyPlanner> self, std::vector<mtpkit::MTPObject> objects,
                                       std::vector<QString> folders, Phone phone, std::filesystem::path into);
    QCoro::Task<PlannedDownload> planDownload(mtpkit::MTPObject object, Phone phone,
                                              std::filesystem::path into, QString phoneFolder);
    // One object of a folder tree being planned, `depth` folders below its top; the
    // folders already planned are passed over.
    QCoro::Task<PlannedDownload> planDownload(mtpkit::MTPObject object, Phone phone,
                                              std::filesystem::path into, QString phoneFolder,
                                              std::shared_ptr<std::set<std::uint32_t>> seenFolders,
                                              int depth);
    static QCoro::Task<> planUploads(QPointer<CopyPlanner> self, std::vector<std::filesystem::path> urls,
                                     Phone phone, std::uint32_t storage, std::uint32_t parent,
                                     QString phoneFolder, std::set<QString> taken);
    // `pace` is the whole plan's, which every entry of it steps.
    QCoro::Task<> planUpload(std::filesystem::path url, QString name, Phone phone, std::uint32_t storage,
                             std::uint32_t parent, QString phoneFolder, PlanningPace &pace);
    void addFailed(TransferItem::Direction direction, const Phone &phone, const QString &name,
                   std::exception_ptr error);

    const Listing listing;
};

} // namespace corvane
