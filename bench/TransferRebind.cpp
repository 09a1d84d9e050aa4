// Finding copies again after a phone's loss: 2,000 downloads of one folder, cut off by the
// phone's loss before any ran, are re-bound on its return until every one is queued again.
// The figures are the objects the phone's listings read and the transactions it answered
// per item, counted on the simulated phone's side, and the time of the whole re-binding.
// The phone stays paused, so no copy runs meanwhile.

#include "bench/ConnectedPhone.h"

#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/tests/TemporaryFolder.h"

using mtpkit::test::TemporaryFolder;

namespace {

constexpr int count = 2000;
constexpr std::uint32_t storage = mtpkit::sim::PhoneStorage::internalID;

std::uint32_t trip = 0;

void fill(mtpkit::sim::SimulatedPhone &phone) {
    trip = phone.addFolder(storage, mtpkit::MTPRootHandle, "Trip");
    for (int index = 0; index < count; ++index)
        phone.addFile(storage, trip, "IMG_" + std::to_string(index) + ".jpg",
                      std::make_shared<mtpkit::sim::GeneratedContent>(4096, index));
}

std::vector<double> objectsPerItem;
std::vector<double> transactionsPerItem;

using corvane::TransferItem;

// Plans the folder's downloads on the paused phone and cuts them all off as its loss does.
void cutOff(bench::ConnectedPhone &phone, const std::filesystem::path &into) {
    corvane::TransferManager &manager = phone.transfers;
    const std::uint64_t id = phone.device->id();
    manager.pause({id});
    const mtpkit::MTPObject folder =
        phone.device->mtp()->queue().runSync([&] { return phone.device->mtp()->objectInfo(trip); });
    const QString storageName = QString::fromStdString(phone.device->storages().front().displayName());
    manager.enqueueDownloads({folder}, *phone.device, into,
                             [&](const mtpkit::MTPObject &) { return storageName; });
    bench::runUntil([&] { return manager.items().size() == std::size_t(count); });
    manager.deviceDisconnected(id, "Phone disconnected");
    manager.pause({id});
}

void rebindAfterALoss(benchmark::State &state) {
    static bench::ConnectedPhone phone{fill};
    corvane::TransferManager &manager = phone.transfers;
    TemporaryFolder folder;
    for (auto _ : state) {
        cutOff(phone, folder.path());
        const std::uint64_t objects = phone.phone.objectsRead();
        const std::size_t transactions = phone.phone.commands().size();
        bench::measure(state, "rebind", [&] {
            manager.resumeInterrupted(*phone.device);
            // The items are re-bound in list order.
            bench::runUntil([&] { return !manager.items().back()->interruptedByDisconnect(); });
        });
        objectsPerItem.push_back(double(phone.phone.objectsRead() - objects) / count);
        transactionsPerItem.push_back(double(phone.phone.commands().size() - transactions) / count);
        for (const corvane::TransferManager::Item &item : manager.items())
            if (item->state().kind != TransferItem::State::Kind::queued)
                throw std::runtime_error("an item was not found again");
        manager.cancelAll(std::nullopt);
        manager.clearFinished(std::nullopt);
    }
}

} // namespace

BENCH_RUNS(rebindAfterALoss, kMillisecond);

void bench::reportFigures() {
    const auto measured = [](const std::vector<double> &values) {
        return bench::medianOf(std::vector<double>(values.begin() + bench::warmUps, values.end()));
    };
    const double objects = measured(objectsPerItem);
    bench::report("rebind-2000-objects-read", objects, "%.2f per item", "≤ 3", objects <= 3);
    const double transactions = measured(transactionsPerItem);
    bench::report("rebind-2000-transactions", transactions, "%.3f per item", "< 1", transactions < 1);
    const double time = bench::median("rebind") * 1000;
    bench::report("rebind-2000-time", time, "%.0f ms", "< 200 ms", time < 200);
}
