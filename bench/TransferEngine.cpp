// The transfer manager's own cost on the main thread: 10,000 items queued on one phone and
// run through a stand-in copy that finishes at once, per item; and one progress refresh
// with 10,000 items listed.

#include <QCoreApplication>

#include "app/transfers/TransferManager.h"
#include "bench/AttachedPhone.h"
#include "bench/BenchSupport.h"
#include "testsupport/transfers/StandInAttempt.h"
#include "testsupport/transfers/TestTransferHost.h"

namespace {

constexpr int itemCount = 10'000;
constexpr std::uint64_t phoneID = bench::AttachedPhone::id;

bench::AttachedPhone &phone() {
    static bench::AttachedPhone attached;
    return attached;
}

std::unique_ptr<corvane::TransferManager> makeManager() {
    auto manager = std::make_unique<corvane::TransferManager>();
    manager->setAttempt(std::make_shared<corvane::StandInAttempt>());
    static corvane::test::TestTransferHost host;
    host.phones = [](std::uint64_t id) { return id == phoneID ? &phone().device : nullptr; };
    manager->setHost(&host);
    return manager;
}

std::shared_ptr<corvane::TransferItem> download(int index) {
    auto item = std::make_shared<corvane::TransferItem>(corvane::TransferItem::Direction::download, phoneID,
                                                        "IMG_" + QString::number(index) + ".jpg", 3'000'000);
    item->setPhonePath("Internal shared storage/DCIM/Camera/" + item->name);
    item->setDestinationFolder(std::filesystem::path("/home/someone/Pictures/Phone"));
    return item;
}

int completed = 0;

void queueAndRun(benchmark::State &state) {
    for (auto _ : state) {
        auto manager = makeManager();
        std::vector<std::shared_ptr<corvane::TransferItem>> items;
        for (int index = 0; index < itemCount; ++index)
            items.push_back(download(index));
        bench::measure(state, "queue", [&] {
            for (const auto &item : items)
                manager->add(item);
            while (manager->activeCount() > 0)
                QCoreApplication::processEvents();
        });
        completed = manager->completedCount();
    }
}

void progressTick(benchmark::State &state) {
    auto manager = makeManager();
    manager->pause({phoneID});
    std::vector<std::shared_ptr<corvane::TransferItem>> items;
    for (int index = 0; index < itemCount; ++index) {
        items.push_back(download(index));
        manager->add(items.back());
    }
    for (int index = 0; index < 2; ++index)
        items[std::size_t(index)]->setState(corvane::TransferItem::State::running());
    for (int index = 2; index < itemCount / 2; ++index)
        items[std::size_t(index)]->setState(corvane::TransferItem::State::completed());
    std::uint64_t copied = 0;
    for (auto _ : state) {
        // Something moved since the last refresh, so the snapshot changes and is published.
        items.front()->setTransferredBytes(copied += 1'000'000);
        bench::measure(state, "tick", [&] { manager->publishProgress(); });
    }
    manager->cancelAll(std::nullopt);
}

} // namespace

BENCH_RUNS(queueAndRun, kMillisecond);
BENCH_RUNS(progressTick, kMicrosecond);

void bench::reportFigures() {
    if (completed != itemCount)
        throw std::runtime_error("completed " + std::to_string(completed) + " items");
    const double perItem = bench::median("queue") / itemCount * 1000;
    bench::report("engine-queue-10k", perItem, "%.4f ms per item", "< 0.3 ms", perItem < 0.3);
    const double tick = bench::median("tick") * 1000;
    bench::report("progress-tick-10k", tick, "%.3f ms", "< 5 ms", tick < 5);
}
