/*
 * Breaks off a running copy, either by failing its attempt or by disconnecting its phone, and then
 * starts it again through the matching route, retry or resume.
 */
#include "testsupport/transfers/CopyAgain.h"

#include "app/phones/ConnectedDevice.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"

#include <stdexcept>

namespace corvane {

void CopyAgain::after(Way way, TransferManager &transfers, const std::shared_ptr<StandInAttempt> &attempt,
                      const std::shared_ptr<TransferItem> &item, ConnectedDevice &phone,
                      const std::function<void()> &settle) {
    if (way == Way::retry)
        attempt->fail(*item, std::make_exception_ptr(std::runtime_error("The phone stopped answering")));
    else
        transfers.deviceDisconnected(phone.id(), QStringLiteral("Phone disconnected"));
    settle();
    // The attempt is taken out until the restarted copy has settled, so it does not handle that
    // second run.
    transfers.setAttempt(nullptr);
    if (way == Way::retry)
        transfers.retry(item);
    else
        transfers.resumeInterrupted(phone);
    settle();
    transfers.setAttempt(attempt);
}

} // namespace corvane
