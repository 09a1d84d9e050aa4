// Opening Restore Apps on a backup of this computer that holds 100,000 files: the longest
// time the main thread does nothing else between the model's making and the apps of the
// backup being listed. Reading the backup must not hold the window still.

#include <QTemporaryDir>

#include "app/appbackup/AppBackupSettings.h"
#include "app/appbackup/RestoreAppsModel.h"
#include "app/platform/Convert.h"
#include "bench/ConnectedPhone.h"
#include "bench/LongestStall.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

// Writes a backup of many small files once, then in each run makes a model and turns the event
// loop until it has finished reading. A stall meter around that work gives the reported figure,
// while bench::measure runs the same work under the name "open". The stalls and the last run's
// file count reach the report through two globals.
constexpr int folderCount = 1000;
constexpr int filesPerFolder = 100;
constexpr int fileCount = folderCount * filesPerFolder;

struct Scene {
    Scene() {
        const fs::path media = backup / "WhatsApp" / "WhatsApp" / "Media";
        for (int folder = 0; folder < folderCount; ++folder) {
            const fs::path into = media / ("Folder " + std::to_string(folder));
            fs::create_directories(into);
            for (int file = 0; file < filesPerFolder; ++file)
                std::ofstream(into / ("IMG_" + std::to_string(file) + ".jpg")) << "jpeg";
        }
        // Saved before any model is made, and pointing at the folder just filled.
        corvane::AppBackupSettings{"Internal shared storage", {"whatsapp"}, backup, false, "Old phone"}.save(
            "OLD");
    }

    // The phone is left empty: the files to be counted are all on this computer.
    bench::ConnectedPhone phone{[](mtpkit::sim::SimulatedPhone &) {}};
    QTemporaryDir files;
    // Must stay below `files`, whose path it is built from.
    const fs::path backup = corvane::Convert::toPath(files.path()) / "Old phone Apps";
};

Scene &scene() {
    static Scene made;
    return made;
}

std::vector<double> stalls;
int counted = 0;

void openRestoreApps(benchmark::State &state) {
    // Builds the scene ahead of the loop, keeping the writing of 100,000 files out of the runs.
    Scene &made = scene();
    for (auto _ : state) {
        bench::LongestStall stall;
        double longest = 0;
        // Declared outside the lambda so that the model outlives the measured work and can still
        // be asked for its apps.
        std::shared_ptr<corvane::RestoreAppsModel> model;
        bench::measure(state, "open", [&] {
            // Starts before the model is made, so that work done in its constructor counts as
            // well.
            stall.start();
            model = std::make_shared<corvane::RestoreAppsModel>(*made.phone.device,
                                                                made.phone.device->storages().front());
            bench::runUntil([&] { return !model->reading(); });
            longest = stall.stop();
        });
        stalls.push_back(longest);
        // Without this reset a second run would count 200,000 files and fail the check in the
        // report.
        counted = 0;
        for (const corvane::RestoreAppsModel::Available &app : model->available())
            counted += app.files;
    }
}

} // namespace

BENCH_RUNS(openRestoreApps, kMillisecond);

void bench::reportFigures() {
    if (counted != fileCount)
        throw std::runtime_error("counted " + std::to_string(counted) + " files");
    // Each run adds one stall in order, so skipping the first `warmUps` entries drops the warm-up
    // runs. Seconds become milliseconds: 0.02 reads 20.
    const double stall =
        bench::medianOf(std::vector<double>(stalls.begin() + bench::warmUps, stalls.end())) * 1000;
    bench::report("restore-apps-open-100k", stall, "longest stall %.1f ms", "< 50 ms", stall < 50);
}
