// A phone's transfer history of 20,000 records: reading its file, and the main thread's
// share of saving it (encoding and writing happen on the history's own queue).

#include "app/platform/Clock.h"
#include "app/transfers/TransferHistory.h"
#include "app/transfers/TransferItem.h"
#include "bench/BenchSupport.h"

namespace {

constexpr int recordCount = 20'000;
const QString key = "R5CT10ABCDE";

// Lets the debounced save run at once, so that one change times the save it sets off.
class ImmediateClock final : public corvane::Clock {
public:
    mtpkit::Date now() const override { return std::chrono::system_clock::now(); }
    mtpkit::MonotonicTime monotonic() const override { return std::chrono::steady_clock::now(); }
    std::chrono::nanoseconds sinceBoot() const override { return monotonic().time_since_epoch(); }
    QCoro::Task<bool> sleep(mtpkit::Seconds, std::stop_token stop) override {
        co_return !stop.stop_requested();
    }
};

std::shared_ptr<corvane::TransferItem> finished(int index) {
    auto item = std::make_shared<corvane::TransferItem>(corvane::TransferItem::Direction::download, 7,
                                                        "IMG_" + QString::number(20230000 + index) + ".jpg",
                                                        3'456'789);
    item->setDeviceName("Pixel 7 Pro");
    item->setPhonePath("Internal shared storage/DCIM/Camera/" + item->name);
    item->setDestinationFolder(std::filesystem::path("/home/someone/Pictures/Phone"));
    item->setStartedAt(std::chrono::system_clock::now());
    item->setFinishedAt(std::chrono::system_clock::now());
    item->setBytesPerSecond(31'234'567.5);
    item->setActiveSeconds(0.11);
    item->setState(corvane::TransferItem::State::completed());
    return item;
}

// Writes the phone's file of 20,000 records once.
void writeHistoryFile() {
    static bool written = false;
    if (written)
        return;
    corvane::TransferHistory history;
    for (int index = 0; index < recordCount; ++index)
        history.record(*finished(index), key);
    history.flush();
    written = true;
}

qsizetype loaded = 0;

void load(benchmark::State &state) {
    writeHistoryFile();
    for (auto _ : state) {
        corvane::TransferHistory history;
        // The store's file queue is running already, as it is once the application has started.
        history.flush();
        bench::measure(state, "load", [&] { history.load(key); });
        loaded = history.records().at(key).size();
    }
}

void save(benchmark::State &state) {
    writeHistoryFile();
    corvane::TransferHistory history;
    history.load(key);
    corvane::Clock::Scope immediate(std::make_shared<ImmediateClock>());
    int index = recordCount;
    for (auto _ : state) {
        auto item = finished(index++);
        history.flush();
        bench::measure(state, "save", [&] { history.record(*item, key); });
    }
    history.flush();
}

} // namespace

BENCH_RUNS(load, kMillisecond);
BENCH_RUNS(save, kMillisecond);

void bench::reportFigures() {
    if (loaded != recordCount)
        throw std::runtime_error("loaded " + std::to_string(loaded) + " records");
    const double loading = bench::median("load") * 1000;
    bench::report("history-20k-load", loading, "%.1f ms", "< 150 ms", loading < 150);
    const double saving = bench::median("save") * 1000;
    bench::report("history-20k-save", saving, "%.2f ms", "< 5 ms", saving < 5);
}
