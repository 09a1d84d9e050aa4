// Planning an upload of thousands of files of this computer into the phone folder the
// browser shows, a folder that holds files of the same names already, so that every file
// is sent under a numbered name: the main thread's time for the whole plan and the longest
// it keeps the window waiting, at 2,000 and 8,000 files. The phone stays paused, so no copy
// runs meanwhile.

#include "bench/BrowserBench.h"
#include "bench/Growth.h"
#include "bench/LongestStall.h"

#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/tests/TemporaryFolder.h"

#include <algorithm>
#include <fstream>

namespace {

namespace fs = std::filesystem;

constexpr int fewer = 2000;
constexpr int more = 4 * fewer;
constexpr std::uint32_t internal = mtpkit::sim::PhoneStorage::internalID;

std::string nameOf(int index) { return "IMG_" + std::to_string(index) + ".jpg"; }

void fill(mtpkit::sim::SimulatedPhone &phone) {
    for (int index = 0; index < more; ++index)
        phone.addFile(internal, mtpkit::MTPRootHandle, nameOf(index), "12345");
}

struct Scene {
    Scene() {
        for (int index = 0; index < more; ++index) {
            files.push_back(local / nameOf(index));
            std::ofstream(files.back()) << "12345";
        }
        phone.load();
        phone.transfers.pause({phone.device->id()});
    }

    bench::BrowserBench phone{fill};
    mtpkit::test::TemporaryFolder local;
    std::vector<fs::path> files;
};

Scene &scene() {
    static Scene made;
    return made;
}

std::map<int, std::vector<double>> stalls;

void plan(benchmark::State &state, int count) {
    Scene &made = scene();
    corvane::TransferManager &transfers = made.phone.transfers;
    const std::vector<fs::path> files(made.files.begin(), made.files.begin() + count);
    const std::string name = "plan " + std::to_string(count);
    for (auto _ : state) {
        bench::LongestStall stall;
        stall.start();
        const double start = bench::threadSeconds();
        made.phone.browser->upload(files);
        bench::runUntil([&] { return transfers.items().size() == files.size(); });
        const double seconds = bench::threadSeconds() - start;
        stalls[count].push_back(stall.stop());
        bench::runTimes()[name].push_back(seconds);
        state.SetIterationTime(seconds);
        if (transfers.items().front()->name != "IMG_0 (1).jpg")
            throw std::runtime_error("the names taken in the folder were not avoided");
        transfers.cancelAll(std::nullopt);
        // A copy that had started before the pause ends cancelled only once its run stops.
        bench::runUntil([&] {
            return std::ranges::none_of(transfers.items(),
                                        [](const auto &item) { return item->state().isActive(); });
        });
        transfers.clearFinished(std::nullopt);
    }
}

void planFewer(benchmark::State &state) { plan(state, fewer); }
void planMore(benchmark::State &state) { plan(state, more); }

} // namespace

BENCH_RUNS(planFewer, kMillisecond);
BENCH_RUNS(planMore, kMillisecond);

void bench::reportFigures() {
    const double atFewer = bench::median("plan " + std::to_string(fewer)) * 1000;
    const double atMore = bench::median("plan " + std::to_string(more)) * 1000;
    bench::reportGrowth("upload-plan-growth", fewer, "files", atFewer, atMore, "ms");
    bench::report("upload-plan-8000-main-thread", atMore, "%.0f ms", "< 1000 ms", atMore < 1000);
    const std::vector<double> &runs = stalls[more];
    const double stall =
        bench::medianOf(std::vector<double>(runs.begin() + bench::warmUps, runs.end())) * 1000;
    bench::report("upload-plan-8000-longest-stall", stall, "%.1f ms", "< 50 ms", stall < 50);
}
