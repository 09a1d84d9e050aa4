#pragma once

#include <QObject>
#include <QUuid>

#include "app/transfers/TransferItem.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace mtpkit {
class MTPDevice;
}

namespace corvane {

class ConnectedDevice;
class DestinationReservations;
class DriveWatch;
class FileDownload;
struct MadePartial;
class PartialFiles;
class ProgressReporter;
class TransferAttempt;
class TransferQueue;

// Takes one item through one attempt of its copy, and decides what becomes of it after:
// finished, queued again, set aside for its destination's holder or its drive's return.
// Main thread only.
class TransferRunner : public QObject {
public:
    using Item = std::shared_ptr<TransferItem>;

    // What a run asks of the application about phones and finished items.
    struct Host {
        // The attached phone with this device ID, or none.
        std::function<ConnectedDevice *(std::uint64_t device)> phone;
        // The item has finished.
        std::function<void(const Item &)> finished;
        // An upload has made an object in this phone folder: `made`, when the upload knows it.
        std::function<void(std::uint64_t device, std::uint32_t storage, std::uint32_t parent,
                           const std::optional<mtpkit::MTPObject> &made)>
            uploaded;
        // Lets go of the item's destination.
        std::function<void(const Item &)> release;
    };
    // The parts a run works with; they outlive the runner.
    struct Parts {
        TransferQueue &queue;
        DestinationReservations &reservations;
        DriveWatch &drives;
        PartialFiles &partials;
        FileDownload &download;
    };

    TransferRunner(Host host, Parts parts);

    // A copy every run performs in place of the download and upload.
    void setAttempt(std::shared_ptr<TransferAttempt> attempt) { this->attempt = std::move(attempt); }

    // Takes an item a lane has just taken through one attempt; returns when it has left
    // the running state or was set aside. Never throws.
    QCoro::Task<> run(Item item, std::stop_token laneStop);

private:
    // The copy of one attempt: the installed attempt, else the download or upload itself.
    QCoro::Task<> perform(Item item, std::shared_ptr<mtpkit::MTPDevice> mtp,
                          std::shared_ptr<ProgressReporter> reporter, std::shared_ptr<MadePartial> made,
                          std::stop_token stop);
    // Decides what becomes of an item whose attempt threw; may wait for a phone or drive
    // loss to be reported first. Returns false when the run must skip its clean-up.
    QCoro::Task<bool> settleFailure(Item item, std::exception_ptr error, QUuid token,
                                    std::shared_ptr<MadePartial> made, std::stop_token laneStop);
    QCoro::Task<> waitForDriveLoss(Item item, std::stop_token laneStop);
    // Whether the item may still be waiting for its destination's holder: it is set aside
    // until then. Reserves the destination otherwise.
    bool setAsideForDestination(const Item &item);
    bool restartsAfterDrive(const TransferItem &item, std::exception_ptr error) const;
    // Sets the finished state (none: a disconnect has set and reported it already), runs
    // the callbacks and stamps the time and speed.
    void finish(const Item &item, const std::optional<TransferItem::State> &state);
    void cleanUp(const Item &item);

    const Host host;
    const Parts parts;
    std::shared_ptr<TransferAttempt> attempt;
};

} // namespace corvane
