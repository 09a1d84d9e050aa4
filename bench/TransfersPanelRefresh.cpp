// The transfers panel's cost on the main thread with a long queue: one phone with 10,000
// items queued and 2 running. Each refresh builds the snapshot, compares it with the one
// shown, publishes it and redraws the rows that changed; the running items' bytes move
// between refreshes, so every refresh publishes. The figure is the slowest refresh of a run.

#include <QCoreApplication>

#include "app/transfers/TransferHistory.h"
#include "app/transfers/TransferManager.h"
#include "app/ui/transfers/TransfersPanelModel.h"
#include "app/ui/transfers/TransfersView.h"
#include "bench/AttachedPhone.h"
#include "bench/BenchSupport.h"
#include "testsupport/transfers/StandInAttempt.h"
#include "testsupport/transfers/TestTransferHost.h"

namespace {

constexpr int itemCount = 10'000;
constexpr int refreshesPerRun = 30;
constexpr std::uint64_t phoneID = bench::AttachedPhone::id;

struct Scene {
    Scene() {
        attempt->holdAtGate();
        manager.setAttempt(attempt);
        host.phones = [this](std::uint64_t id) { return id == phoneID ? &phone.device : nullptr; };
        manager.setHost(&host);
        for (int index = 0; index < itemCount; ++index) {
            auto item =
                std::make_shared<corvane::TransferItem>(corvane::TransferItem::Direction::download, phoneID,
                                                        "IMG_" + QString::number(index) + ".jpg", 3'000'000);
            item->setPhonePath("Internal shared storage/DCIM/Camera/" + item->name);
            item->setDeviceKey(phone.device.historyKey());
            item->setDestinationFolder(std::filesystem::path("/home/someone/Pictures/Phone"));
            manager.add(item);
        }
        QCoreApplication::processEvents();
        view.setDevice(&phone.device);
        view.resize(340, 900);
        view.show();
        view.model().stop(); // the benchmark refreshes by itself
        QCoreApplication::processEvents();
    }
    ~Scene() {
        attempt->finishAtOnce();
        manager.cancelAll(std::nullopt);
        QCoreApplication::processEvents();
    }

    bench::AttachedPhone phone;
    std::shared_ptr<corvane::StandInAttempt> attempt = std::make_shared<corvane::StandInAttempt>();
    corvane::test::TestTransferHost host;
    corvane::TransferManager manager;
    corvane::TransferHistory history;
    corvane::TransfersView view{manager, history, [] {}};
};

int published = 0;

void refresh(benchmark::State &state) {
    Scene scene;
    const std::vector<corvane::TransferManager::Item> running = scene.manager.running();
    if (running.size() != 2)
        throw std::runtime_error("expected 2 running items, found " + std::to_string(running.size()));
    std::uint64_t copied = 0;
    for (auto _ : state) {
        double slowest = 0;
        for (int index = 0; index < refreshesPerRun; ++index) {
            copied += 10'000;
            for (const corvane::TransferManager::Item &item : running)
                item->setTransferredBytes(copied);
            const auto start = std::chrono::steady_clock::now();
            if (scene.view.model().refresh())
                ++published;
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            slowest = std::max(
                slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        bench::runTimes()["slowest"].push_back(slowest);
        state.SetIterationTime(slowest);
    }
}

} // namespace

BENCH_RUNS(refresh, kMillisecond);

void bench::reportFigures() {
    if (published != bench::runs * refreshesPerRun)
        throw std::runtime_error("published " + std::to_string(published) + " refreshes");
    const double slowest = bench::median("slowest") * 1000;
    bench::report("transfers-panel-refresh-10k", slowest, "%.3f ms", "< 10 ms", slowest < 10);
}
