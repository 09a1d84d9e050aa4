#include "app/transfers/TransferManager.h"

#include "app/platform/DeveloperLog.h"
#include "app/platform/MountWatcher.h"

namespace corvane {

void TransferManager::watchDrives() {
    mountWatcher = std::make_unique<MountWatcher>(roots.system.proc);
    // The notification says which file system changed; the handlers look at the drives
    // themselves.
    driveObservers = {
        connect(mountWatcher.get(), &MountWatcher::unmounted, this, [this] { driveUnmounted(); }),
        connect(mountWatcher.get(), &MountWatcher::mounted, this, [this] { driveMounted(); })};
    if (!mountWatcher->start())
        qCWarning(logTransfers) << "The mount table cannot be watched; drives that go away are noticed late";
}

void TransferManager::driveUnmounted() {}

void TransferManager::driveMounted() {}

} // namespace corvane
