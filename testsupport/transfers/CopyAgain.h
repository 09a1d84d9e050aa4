#pragma once

#include "testsupport/transfers/StandInAttempt.h"

#include <functional>
#include <memory>

namespace corvane {

class ConnectedDevice;
class TransferItem;
class TransferManager;

// A copy cut short and tried again, for tests of what finds a phone's file again: the item
// waits at the gate of the stand-in attempt, its copy fails or its phone is lost, and the
// real copy then takes it up through Retry or the phone's return.
class CopyAgain {
public:
    enum class Way { retry, phoneReturn };

    // Cuts the copy of `item` short and takes it up again as `way` says, calling `settle`
    // after each step; the stand-in `attempt` is back in place for later copies.
    static void after(Way way, TransferManager &transfers, const std::shared_ptr<StandInAttempt> &attempt,
                      const std::shared_ptr<TransferItem> &item, ConnectedDevice &phone,
                      const std::function<void()> &settle);
};

} // namespace corvane
