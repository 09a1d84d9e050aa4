// Planning a photo backup of 50,000 photos on the in-process simulated phone into a folder
// of this computer that already holds most or all of them (sparse files of the same sizes).
// Spread over 50 DCIM subfolders with 49,000 copied: the main thread's processor time,
// which leaves out the phone's share on its own threads, and how many phone transactions
// each folder listed costs. All in one folder and all copied, each photo an lstat on the
// main thread after the phone's one listing: the longest the main thread went without
// turning its event loop.

#include "app/autocopy/PhotoSyncModel.h"
#include "bench/ConnectedPhone.h"
#include "bench/LongestStall.h"
#include "bench/SparseFile.h"
#include "testsupport/phone/GeneratedPhotos.h"

#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/tests/TemporaryFolder.h"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

constexpr int photoCount = 50'000;
constexpr int folderCount = 50;
constexpr int alreadyCopied = 49'000;
constexpr std::uint32_t internal = mtpkit::sim::PhoneStorage::internalID;

// A phone with the photos in `folders` DCIM subfolders, and a backup folder that holds the
// first `copied` of them, every fiftieth left out while any is.
struct Scene {
    Scene(int folders, int copied)
        : phone([folders, this](mtpkit::sim::SimulatedPhone &made) {
              const std::uint32_t dcim = made.addFolder(internal, mtpkit::MTPRootHandle, "DCIM");
              photos = mtpkit::sim::GeneratedPhotos::add(made, internal, dcim, "DCIM", photoCount, folders);
          }) {
        for (int index = 0; index < copied; ++index) {
            const int skipping = copied < photoCount ? index / 49 : 0;
            const auto &photo = photos[static_cast<std::size_t>(index + skipping)];
            const std::filesystem::path path = destination / photo.path;
            std::filesystem::create_directories(path.parent_path());
            bench::sparse(path, photo.size);
        }
    }

    std::vector<mtpkit::sim::GeneratedPhotos::Photo> photos;
    bench::ConnectedPhone phone;
    mtpkit::test::TemporaryFolder destination;
};

Scene &spread() {
    static Scene made(folderCount, alreadyCopied);
    return made;
}

Scene &oneFolder() {
    static Scene made(1, photoCount);
    return made;
}

// Plans the scene's backup on the main thread's event loop, running `measured` around it.
template <class Measured> std::optional<corvane::CopyPlan> planned(Scene &scene, Measured &&measured) {
    auto model = std::make_shared<corvane::PhotoSyncModel>(*scene.phone.device,
                                                           scene.phone.device->storages().front());
    model->setDestination(scene.destination.path());
    std::optional<corvane::CopyPlan> plan;
    bool done = false;
    measured([&] {
        [](corvane::PhotoSyncModel &model, std::optional<corvane::CopyPlan> &plan,
           bool &done) -> QCoro::Task<> {
            plan = co_await model.plan();
            done = true;
        }(*model, plan, done);
        bench::runUntil([&] { return done; });
    });
    model->cancel();
    return plan;
}

std::size_t planned50k = 0;
int upToDate50k = 0;
std::vector<double> transactionsPerFolder;
int upToDateInOneFolder = 0;

void planFiftyThousand(benchmark::State &state) {
    Scene &made = spread();
    for (auto _ : state) {
        const std::size_t before = made.phone.phone.commands().size();
        const std::optional<corvane::CopyPlan> plan = planned(made, [&](const auto &work) {
            const double start = bench::threadSeconds();
            work();
            const double seconds = bench::threadSeconds() - start;
            state.SetIterationTime(seconds);
            bench::runTimes()["plan"].push_back(seconds);
        });
        // The root, DCIM and each of its subfolders.
        const double listed = 2 + folderCount;
        transactionsPerFolder.push_back(static_cast<double>(made.phone.phone.commands().size() - before) /
                                        listed);
        planned50k = plan ? plan->copies.size() : 0;
        upToDate50k = plan ? plan->upToDate : 0;
    }
}

void walkFiftyThousandInOneFolder(benchmark::State &state) {
    for (auto _ : state) {
        const std::optional<corvane::CopyPlan> plan = planned(oneFolder(), [&](const auto &work) {
            bench::LongestStall stall;
            stall.start();
            work();
            const double longest = stall.stop();
            state.SetIterationTime(longest);
            bench::runTimes()["stall"].push_back(longest);
        });
        upToDateInOneFolder = plan ? plan->upToDate : 0;
    }
}

} // namespace

BENCH_RUNS(planFiftyThousand, kMillisecond);
BENCH_RUNS(walkFiftyThousandInOneFolder, kMillisecond);

void bench::reportFigures() {
    if (planned50k != photoCount - alreadyCopied || upToDate50k != alreadyCopied)
        throw std::runtime_error("planned " + std::to_string(planned50k) + " copies and " +
                                 std::to_string(upToDate50k) + " up to date");
    if (upToDateInOneFolder != photoCount)
        throw std::runtime_error("found " + std::to_string(upToDateInOneFolder) +
                                 " of one folder up to date");
    const double milliseconds = bench::median("plan") * 1000;
    bench::report("photo-backup-plan-50k", milliseconds, "%.0f ms of the main thread", "< 500 ms",
                  milliseconds < 500);
    const double perFolder = bench::medianOf(
        std::vector<double>(transactionsPerFolder.begin() + bench::warmUps, transactionsPerFolder.end()));
    bench::report("photo-backup-plan-50k-transactions", perFolder, "%.2f per folder listed", "<= 5",
                  perFolder <= 5);
    const double stall = bench::median("stall") * 1000;
    bench::report("photo-backup-walk-50k", stall, "%.1f ms longest main-thread stall", "< 50 ms", stall < 50);
}
