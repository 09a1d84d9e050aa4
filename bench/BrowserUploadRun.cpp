// A run of uploads into the phone folder the browser shows, 500 and 2,000 small files one
// after the other, each taking 0.2 s of a manual clock as a 4 MiB file takes over USB: the
// objects the phone's listings read while the run goes on and once it has ended, counted
// on the phone's side, and the main thread's time. The files sent are removed from the
// phone after each run.

#include "bench/BrowserBench.h"
#include "bench/Growth.h"
#include "testsupport/app/InstalledManualClock.h"

#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/tests/TemporaryFolder.h"

#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int fewer = 500;
constexpr int more = 4 * fewer;
constexpr std::uint32_t internal = mtpkit::sim::PhoneStorage::internalID;

std::string nameOf(int index) { return "IMG_" + std::to_string(index) + ".jpg"; }

struct Scene {
    Scene() {
        for (int index = 0; index < more; ++index) {
            files.push_back(local / nameOf(index));
            std::ofstream(files.back()) << std::string(4096, 'x');
        }
        // As the application routes it: the browser of the phone's storage hears of each
        // finished upload.
        phone.host.onUploadFinished = [this](std::uint64_t, std::uint32_t, std::uint32_t parent,
                                             const std::optional<mtpkit::MTPObject> &made) {
            phone.browser->uploadFinished(parent, made);
        };
        phone.load();
    }

    corvane::InstalledManualClock clock;
    bench::BrowserBench phone{[](mtpkit::sim::SimulatedPhone &) {}};
    mtpkit::test::TemporaryFolder local;
    std::vector<fs::path> files;
};

Scene &scene() {
    static Scene made;
    return made;
}

std::map<int, std::vector<double>> objectsRead;

void run(benchmark::State &state, int count) {
    Scene &made = scene();
    corvane::TransferManager &transfers = made.phone.transfers;
    for (auto _ : state) {
        const std::uint64_t before = made.phone.phone.objectsRead();
        const double start = bench::threadSeconds();
        for (int index = 0; index < count; ++index) {
            transfers.enqueueUploads({made.files[static_cast<std::size_t>(index)]}, *made.phone.device,
                                     internal, mtpkit::MTPRootHandle, "Internal shared storage", {});
            corvane::ManualClock::settle();
            made.clock->advance(0.2s);
        }
        made.clock->advance(corvane::BrowserModel::uploadRefreshDelay);
        corvane::ManualClock::settle();
        const double seconds = bench::threadSeconds() - start;
        bench::runTimes()["run " + std::to_string(count)].push_back(seconds);
        objectsRead[count].push_back(double(made.phone.phone.objectsRead() - before));
        state.SetIterationTime(seconds);
        if (made.phone.browser->items().size() != std::size_t(count))
            throw std::runtime_error("the shown folder does not show the files sent");
        for (const corvane::TransferManager::Item &item : transfers.items())
            if (item->state().kind != corvane::TransferItem::State::Kind::completed)
                throw std::runtime_error("an upload did not complete");
        for (const std::uint32_t handle : made.phone.phone.children(internal, mtpkit::MTPRootHandle))
            made.phone.phone.remove(handle);
        transfers.clearFinished(std::nullopt);
        made.phone.load();
    }
}

void runFewer(benchmark::State &state) { run(state, fewer); }
void runMore(benchmark::State &state) { run(state, more); }

double medianObjects(int count) {
    const std::vector<double> &runs = objectsRead[count];
    return bench::medianOf(std::vector<double>(runs.begin() + bench::warmUps, runs.end()));
}

} // namespace

BENCH_RUNS(runFewer, kMillisecond);
BENCH_RUNS(runMore, kMillisecond);

void bench::reportFigures() {
    const double atFewer = medianObjects(fewer);
    const double atMore = medianObjects(more);
    // At most one listing of the folder once the run has ended.
    bench::report("upload-run-shown-folder-objects-read", atMore, "%.0f objects read for 2000 files",
                  "≤ 2000, one listing at most", atMore <= more);
    bench::reportGrowth("upload-run-shown-folder-objects-read-growth", fewer, "files", atFewer, atMore,
                        "objects read");
    bench::reportGrowth("upload-run-shown-folder-time-growth", fewer, "files",
                        bench::median("run " + std::to_string(fewer)) * 1000,
                        bench::median("run " + std::to_string(more)) * 1000, "ms");
}
