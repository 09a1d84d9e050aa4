#pragma once

#include <QString>
#include <QUuid>

#include "app/autocopy/CopyPlan.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

namespace corvane {

class ConnectedDevice;
class CopyReports;
class TransferManager;

// What the phone tools read of the running application model. They sit below it and
// cannot name it, so the model fills this in while it lives; code that plans without a
// running model (a test harness) finds no link and does without.
class AppModelLink {
public:
    // The running model; none before it is made and after it has gone.
    static AppModelLink *model();
    static void setModel(AppModelLink *model);

    // The attached phone with this USB registry ID.
    virtual ConnectedDevice *device(std::uint64_t registryID) const = 0;
    // A ready phone with this history key: the same phone after an unplug and replug is
    // another device with a new registry ID. A model that tracks no phones finds none.
    virtual ConnectedDevice *readyDevice(const QString & /*historyKey*/) const { return nullptr; }
    virtual TransferManager &transfers() const = 0;
    // The one copy-run service.
    virtual CopyReports &copyReports() const = 0;
    // Marks the folder pair of a started plan as copied, with the plan's counts.
    virtual void folderCopied(const CopyPlan &plan, const QString &historyKey) = 0;
    // Lists every open folder of the phone again, after a tool changed what it holds.
    virtual void refreshBrowsers(const ConnectedDevice &device) = 0;
    // Shows the transfers of the phone with this history key: in its own window when it has
    // one, else in the main window, brought up. A model that has no windows shows nothing.
    virtual void showTransfers(const QString & /*historyKey*/) {}

    // What copies when a phone connects, besides the photo backup. A model without folder
    // pairs or app backup answers that the phone has none.
    //
    // The phone's saved app backup choice: whether it backs up when the phone connects;
    // none when the phone has no saved choice.
    virtual std::optional<bool> appBackupOnConnect(const QString & /*historyKey*/) const {
        return std::nullopt;
    }
    // The app backup planned from the phone's saved choice; none without one, or when the
    // planning was stopped (by `stop`, the phone's loss or a cancel-all).
    virtual QCoro::Task<std::optional<CopyPlan>> planAppBackup(ConnectedDevice & /*device*/,
                                                               std::stop_token /*stop*/) {
        co_return std::nullopt;
    }
    // Tells the folder pairs that the phone connected, and answers its pairs set to copy
    // when it connects, in their stored order.
    virtual std::vector<QUuid> foldersOnConnect(const ConnectedDevice & /*device*/) { return {}; }
    // The pair's plan; none when the pair is gone or already being planned, or the planning
    // was stopped. A failed planning gives the plan's header with its error.
    virtual QCoro::Task<std::optional<CopyPlan>> planFolder(QUuid /*id*/, ConnectedDevice & /*device*/,
                                                            std::stop_token /*stop*/) {
        co_return std::nullopt;
    }

protected:
    ~AppModelLink() = default;
};

} // namespace corvane
