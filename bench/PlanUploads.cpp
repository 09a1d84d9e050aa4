// Planning an app backup's copy of a folder of 10,000 files into a phone folder that
// lists 10,000 objects, half of them the same files under names in other letter case: the
// whole plan, and the longest time the main thread does nothing else meanwhile.

#include "app/appbackup/PlanUploads.h"
#include "bench/ConnectedPhone.h"
#include "bench/LongestStall.h"

#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/tests/TemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

constexpr int fileCount = 10'000;
constexpr std::uint32_t internal = mtpkit::sim::PhoneStorage::internalID;

// The phone's folder: every other computer file under a name in other letter case, and
// other files.
void fill(mtpkit::sim::SimulatedPhone &phone) {
    for (int index = 0; index < fileCount; ++index) {
        const std::string number = std::to_string(index);
        phone.addFile(internal, mtpkit::MTPRootHandle,
                      index % 2 == 0 ? "img_" + number + ".JPG" : "Other " + number + ".mp4", "abcde");
    }
}

struct Scene {
    Scene() {
        for (int index = 0; index < fileCount; ++index)
            std::ofstream(local / ("IMG_" + std::to_string(index) + ".jpg")) << "12345";
    }

    bench::ConnectedPhone phone{fill};
    mtpkit::test::TemporaryFolder local;
};

Scene &scene() {
    static Scene made;
    return made;
}

std::vector<double> stalls;
std::size_t planned = 0;

void planTenThousand(benchmark::State &state) {
    Scene &made = scene();
    for (auto _ : state) {
        corvane::CopyPlan plan;
        bool done = false;
        bench::LongestStall stall;
        double longest = 0;
        bench::measure(state, "plan", [&] {
            stall.start();
            [](corvane::ConnectedDevice &device, std::filesystem::path from, corvane::CopyPlan &plan,
               bool &done) -> QCoro::Task<> {
                co_await corvane::planUploads(device, from, internal, mtpkit::MTPRootHandle,
                                              "Internal shared storage", plan, [] {}, {});
                done = true;
            }(*made.phone.device, made.local.path(), plan, done);
            bench::runUntil([&] { return done; });
            longest = stall.stop();
        });
        stalls.push_back(longest);
        planned = plan.copies.size() + static_cast<std::size_t>(plan.upToDate);
    }
}

} // namespace

BENCH_RUNS(planTenThousand, kMillisecond);

void bench::reportFigures() {
    if (planned != fileCount)
        throw std::runtime_error("planned " + std::to_string(planned) + " files");
    const double total = bench::median("plan") * 1000;
    const double stall =
        bench::medianOf(std::vector<double>(stalls.begin() + bench::warmUps, stalls.end())) * 1000;
    const bool pass = total < 300 && stall < 50;
    char text[96];
    std::snprintf(text, sizeof text, "%.0f ms in all, longest stall %.1f ms", total, stall);
    std::printf("plan-uploads-10k: %s (target: < 300 ms in all, longest stall < 50 ms) %s\n", text,
                pass ? "PASS" : "FAIL");
    std::fflush(stdout);
}
