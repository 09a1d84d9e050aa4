#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "app/transfers/MacDrive.h"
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
struct FolderPlan;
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
        // The drive that a folder here belongs on while it is away; none when it is there, or
        // when the folder belongs on no drive that is known.
        std::function<std::optional<MacDrive>(const std::filesystem::path &folder)> driveAway;
        // Lists the row of a folder download refused as its folder's drive is away.
        std::function<void(const Item &row, const MacDrive &drive)> refuse;
        // Whether the phone with this device ID is still attached.
        std::function<bool(std::uint64_t device)> attached;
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
    // Plans the folder of a folder download's row again, into the folder chosen then: it
    // goes on where the row's planning stopped.
    void enqueueAgain(const Item &row, mtpkit::MTPObject folder, Phone phone);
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

    // Each object goes on from its plan in `plans`.
    static QCoro::Task<> planDownloads(QPointer<CopyPlanner> self, std::vector<mtpkit::MTPObject> objects,
                                       std::vector<QString> folders, Phone phone, std::filesystem::path into,
                                       std::vector<std::shared_ptr<FolderPlan>> plans);
    // Plans one object the user chose; one that cannot be planned is listed as failed.
    QCoro::Task<> planChosen(mtpkit::MTPObject object, Phone phone, std::filesystem::path into,
                             QString phoneFolder, std::shared_ptr<FolderPlan> plan);
    QCoro::Task<PlannedDownload> planDownload(mtpkit::MTPObject object, Phone phone,
                                              std::filesystem::path into, QString phoneFolder,
                                              std::shared_ptr<FolderPlan> plan);
    // One object of a folder tree being planned, `depth` folders below its top; the
    // folders already planned are passed over.
    QCoro::Task<PlannedDownload> planDownload(mtpkit::MTPObject object, Phone phone,
                                              std::filesystem::path into, QString phoneFolder,
                                              std::shared_ptr<FolderPlan> plan,
                                              std::shared_ptr<std::set<std::uint32_t>> seenFolders,
                                              int depth);
    // The folder made here for the phone folder at `phonePath`: the one made for it before,
    // else a new one in `into`.
    static std::filesystem::path madeFolder(FolderPlan &plan, const QString &phonePath,
                                            const std::filesystem::path &into, const QString &name,
                                            int depth);
    // The row of a folder download that could not be planned whole, not yet listed.
    static Item folderRow(const mtpkit::MTPObject &folder, const Phone &phone,
                          const std::filesystem::path &into, const QString &phoneFolder,
                          std::shared_ptr<FolderPlan> plan);
    // Lists the row of a folder download whose planning failed with `error`.
    QCoro::Task<> listFolderRow(Item row, Phone phone, std::exception_ptr error);
    static QCoro::Task<> planUploads(QPointer<CopyPlanner> self, std::vector<std::filesystem::path> urls,
                                     Phone phone, std::uint32_t storage, std::uint32_t parent,
                                     QString phoneFolder, std::set<QString> taken);
    // `pace` is the whole plan's, which every entry of it steps.
    QCoro::Task<> planUpload(std::filesystem::path url, QString name, Phone phone, std::uint32_t storage,
                             std::uint32_t parent, QString phoneFolder, PlanningPace &pace);
    void addFailed(TransferItem::Direction direction, const Phone &phone, const QString &name,
                   std::exception_ptr error);
    // A row not yet listed, with nothing in it but its phone.
    static Item rowOf(TransferItem::Direction direction, const Phone &phone, const QString &name);

    const Listing listing;
};

} // namespace corvane
