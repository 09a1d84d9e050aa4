#pragma once

// A folder pair's plan, as the tools' benchmarks make it: awaited on Qt's event loop.

#include "app/foldersync/FolderSync.h"
#include "bench/ConnectedPhone.h"

#include <optional>

namespace bench {

// The plan of `folder` by `store` on the phone: none when the pair was not planned.
inline std::optional<corvane::CopyPlan>
plannedPair(corvane::FolderSync &store, const corvane::SyncFolder &folder, ConnectedPhone &phone) {
    std::optional<std::optional<corvane::CopyPlan>> plan;
    [](corvane::FolderSync &store, corvane::SyncFolder folder, corvane::ConnectedDevice &device,
       corvane::TransferManager &transfers,
       std::optional<std::optional<corvane::CopyPlan>> &plan) -> QCoro::Task<> {
        plan = co_await store.plan(folder, device, transfers);
    }(store, folder, *phone.device, phone.transfers, plan);
    runUntil([&] { return plan.has_value(); });
    return *plan;
}

} // namespace bench
