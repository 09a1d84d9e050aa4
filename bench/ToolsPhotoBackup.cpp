// Planning a photo backup of 50,000 photos in 50 DCIM subfolders on the in-process
// simulated phone into a folder that already holds 49,000 of them (sparse files of the
// same sizes): the main thread's processor time, which leaves out the phone's share on its
// own threads, and how many phone transactions each folder listed costs.

#include "app/autocopy/PhotoSyncModel.h"
#include "bench/ConnectedPhone.h"
#include "testsupport/phone/GeneratedPhotos.h"

#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/tests/TemporaryFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

constexpr int photoCount = 50'000;
constexpr int folderCount = 50;
constexpr int alreadyCopied = 49'000;
constexpr std::uint32_t internal = mtpkit::sim::PhoneStorage::internalID;

std::vector<mtpkit::sim::GeneratedPhotos::Photo> photos;

void fill(mtpkit::sim::SimulatedPhone &phone) {
    const std::uint32_t dcim = phone.addFolder(internal, mtpkit::MTPRootHandle, "DCIM");
    photos = mtpkit::sim::GeneratedPhotos::add(phone, internal, dcim, "DCIM", photoCount, folderCount);
}

// A file of `size` bytes that takes no room on disk.
void sparse(const std::filesystem::path &path, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0)
        throw std::runtime_error("cannot make " + path.string());
    ::close(fd);
}

struct Scene {
    Scene() {
        for (int index = 0; index < alreadyCopied; ++index) {
            // Every fiftieth photo is left out, so the new ones are spread over every folder.
            const auto &photo = photos[static_cast<std::size_t>(index + index / 49)];
            const std::filesystem::path path = destination / photo.path;
            std::filesystem::create_directories(path.parent_path());
            sparse(path, photo.size);
        }
    }

    bench::ConnectedPhone phone{fill};
    mtpkit::test::TemporaryFolder destination;
};

Scene &scene() {
    static Scene made;
    return made;
}

std::size_t planned = 0;
int upToDate = 0;
std::vector<double> transactionsPerFolder;

void planFiftyThousand(benchmark::State &state) {
    Scene &made = scene();
    for (auto _ : state) {
        auto model = std::make_shared<corvane::PhotoSyncModel>(*made.phone.device,
                                                               made.phone.device->storages().front());
        model->setDestination(made.destination.path());
        std::optional<corvane::CopyPlan> plan;
        bool done = false;
        const std::size_t before = made.phone.phone.commands().size();
        const double start = bench::threadSeconds();
        [](corvane::PhotoSyncModel &model, std::optional<corvane::CopyPlan> &plan,
           bool &done) -> QCoro::Task<> {
            plan = co_await model.plan();
            done = true;
        }(*model, plan, done);
        bench::runUntil([&] { return done; });
        const double seconds = bench::threadSeconds() - start;
        state.SetIterationTime(seconds);
        bench::runTimes()["plan"].push_back(seconds);
        // The root, DCIM and each of its subfolders.
        const double listed = 2 + folderCount;
        transactionsPerFolder.push_back(static_cast<double>(made.phone.phone.commands().size() - before) /
                                        listed);
        planned = plan ? plan->copies.size() : 0;
        upToDate = plan ? plan->upToDate : 0;
        model->cancel();
    }
}

} // namespace

BENCH_RUNS(planFiftyThousand, kMillisecond);

void bench::reportFigures() {
    if (planned != photoCount - alreadyCopied || upToDate != alreadyCopied)
        throw std::runtime_error("planned " + std::to_string(planned) + " copies and " +
                                 std::to_string(upToDate) + " up to date");
    const double milliseconds = bench::median("plan") * 1000;
    bench::report("photo-backup-plan-50k", milliseconds, "%.0f ms of the main thread", "< 500 ms",
                  milliseconds < 500);
    const double perFolder = bench::medianOf(
        std::vector<double>(transactionsPerFolder.begin() + bench::warmUps, transactionsPerFolder.end()));
    bench::report("photo-backup-plan-50k-transactions", perFolder, "%.2f per folder listed", "<= 5",
                  perFolder <= 5);
}
