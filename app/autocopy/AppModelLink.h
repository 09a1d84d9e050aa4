#pragma once

#include <QString>

#include <cstdint>

namespace corvane {

class ConnectedDevice;
class CopyReports;
struct CopyPlan;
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

protected:
    ~AppModelLink() = default;
};

} // namespace corvane
