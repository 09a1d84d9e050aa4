#pragma once

#include "app/autocopy/AppModelLink.h"
#include "app/autocopy/CopyReports.h"
#include "app/transfers/TransferManager.h"
#include "testsupport/transfers/StandInAttempt.h"
#include "testsupport/transfers/TestTransferHost.h"

#include <memory>

namespace corvane::test {

// Makes the transfer manager and copy runs that `link` answers with work as the app
// model's do: copies wait at the gate of `attempt`, `host` finds the phones `link` knows,
// and the runs follow each item that finishes.
inline void standInCopyRuns(AppModelLink &link, const std::shared_ptr<StandInAttempt> &attempt,
                            TestTransferHost &host) {
    link.transfers().setAttempt(attempt);
    attempt->holdAtGate();
    link.transfers().setHost(&host);
    host.phones = [&link](std::uint64_t id) { return link.device(id); };
    host.onItemFinished = [&link](const TestTransferHost::Item &item) {
        link.copyReports().itemFinished(item);
    };
    link.copyReports().model = &link;
}

} // namespace corvane::test
