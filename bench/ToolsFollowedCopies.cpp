// A backup following the copies it handed on while each of them runs and finishes, 8,000
// and 32,000 copies: the main thread's time of every change of state the backup hears of.

#include "app/autocopy/HandedCopies.h"
#include "app/transfers/TransferItem.h"
#include "bench/BenchSupport.h"
#include "bench/Growth.h"

#include <QCoreApplication>

#include <stdexcept>

namespace {

using corvane::TransferItem;
using State = TransferItem::State;

// Drives every handed-on copy through its states by hand, with no phone or real transfer, at one
// size and at four times that size. Both sizes run through follow(), which files its times under a
// name made from the count. The report builds the same names again to compare the two medians.
constexpr int fewer = 8000;
constexpr int more = 4 * fewer;

void follow(benchmark::State &state, int count) {
    const std::string name = "follow " + std::to_string(count);
    for (auto _ : state) {
        corvane::HandedCopies handed;
        std::vector<std::shared_ptr<TransferItem>> items;
        for (int index = 0; index < count; ++index) {
            items.push_back(std::make_shared<TransferItem>(TransferItem::Direction::download, 7,
                                                           "IMG_" + QString::number(index) + ".jpg", 4096));
            handed.add(items.back());
        }
        bool ended = false;
        // Following starts once all copies are added and before any changes state, outside the
        // timed part.
        handed.follow([&] { ended = true; });
        const double start = bench::threadSeconds();
        // One item finishes before the next starts, so 8,000 items make 16,000 changes of state.
        for (const std::shared_ptr<TransferItem> &item : items) {
            item->setState(State::running());
            item->setState(State::completed());
        }
        const double seconds = bench::threadSeconds() - start;
        bench::runTimes()[name].push_back(seconds);
        state.SetIterationTime(seconds);
        // No event loop turns in between, so the callback must have run within the last setState
        // at the latest.
        if (!ended)
            throw std::runtime_error("the end of the copies was not heard");
    }
}

void followFewer(benchmark::State &state) { follow(state, fewer); }
void followMore(benchmark::State &state) { follow(state, more); }

} // namespace

BENCH_RUNS(followFewer, kMillisecond);
BENCH_RUNS(followMore, kMillisecond);

void bench::reportFigures() {
    // With four times the copies, a steady cost per copy gives about four times the time; a cost
    // that grows with the count gives up to sixteen.
    bench::reportGrowth("photo-backup-followed-copies-growth", fewer, "copies",
                        bench::median("follow " + std::to_string(fewer)) * 1000,
                        bench::median("follow " + std::to_string(more)) * 1000, "ms");
}
