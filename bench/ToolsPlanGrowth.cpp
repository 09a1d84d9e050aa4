// How the phone tools' plans of copies to a phone grow, each at N and 4N files in one run:
// - planning a folder whose names are half of them alike but for letter case, which the
//   phone takes side by side under numbered names (the move's second step and app restore
//   plan so): the main thread's time;
// - planning files in new folders, 200 to a folder, into a phone folder that holds half as
//   many objects as the plan has files, by app restore and by a folder pair to the phone:
//   the objects the phone's listings read, counted on its side. The folders made are
//   removed after each run, so that every run makes them again.

#include <QTemporaryDir>

#include "app/appbackup/PlanUploads.h"
#include "app/foldersync/FolderSync.h"
#include "app/platform/Convert.h"
#include "bench/Growth.h"
#include "bench/PlannedPair.h"

#include "MTPKit/codec/MTPRootHandle.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using corvane::SyncFolder;

constexpr int fewer = 2000;
constexpr int more = 4 * fewer;
constexpr int filesPerFolder = 200;
constexpr std::uint32_t internal = mtpkit::sim::PhoneStorage::internalID;

std::string sized(const std::string &what, int count) { return what + " " + std::to_string(count); }

// The phone folders the plans go into, one per size and way, each holding half as many
// objects as the plan has files.
void fill(mtpkit::sim::SimulatedPhone &phone) {
    for (const int count : {fewer, more})
        for (const char *into : {"Restore", "Pair", "Alike"}) {
            const std::uint32_t folder = phone.addFolder(internal, mtpkit::MTPRootHandle, sized(into, count));
            if (std::string(into) == "Alike")
                continue;
            for (int index = 0; index < count / 2; ++index)
                phone.addFile(internal, folder, "Old " + std::to_string(index) + ".txt", "x");
        }
}

void write(const fs::path &file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "12345";
}

struct Scene {
    Scene() {
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        for (const int count : {fewer, more}) {
            for (int index = 0; index < count; ++index)
                write(foldered(count) / ("Folder " + std::to_string(index / filesPerFolder)) /
                      ("IMG_" + std::to_string(index) + ".jpg"));
            // A quarter of the names twice, in two letter cases; the other half once.
            for (int index = 0; index < count / 4; ++index) {
                write(alike(count) / ("IMG_" + std::to_string(index) + ".jpg"));
                write(alike(count) / ("img_" + std::to_string(index) + ".JPG"));
            }
            for (int index = 0; index < count / 2; ++index)
                write(alike(count) / ("Other " + std::to_string(index) + ".jpg"));
        }
    }

    fs::path foldered(int count) const {
        return corvane::Convert::toPath(files.path()) / sized("Foldered", count);
    }
    fs::path alike(int count) const { return corvane::Convert::toPath(files.path()) / sized("Alike", count); }
    std::uint32_t phoneFolder(const std::string &name) const { return *phone.phone.find(internal, name); }
    // Removes the folders a plan made.
    void removeMade(const std::string &into, int count) {
        for (int folder = 0; folder < count / filesPerFolder; ++folder)
            if (const std::optional<std::uint32_t> made =
                    phone.phone.find(internal, into + "/Folder " + std::to_string(folder)))
                phone.phone.remove(*made);
    }

    bench::ConnectedPhone phone{fill};
    QTemporaryDir data;
    QTemporaryDir files;
};

Scene &scene() {
    static Scene made;
    return made;
}

std::map<std::string, std::vector<double>> objectsRead;

// Runs `plan` as one measured run of `name`: its main thread's time, and the objects read.
template <class Plan> void measurePlan(benchmark::State &state, const std::string &name, Plan plan) {
    Scene &made = scene();
    const std::uint64_t before = made.phone.phone.objectsRead();
    const double start = bench::threadSeconds();
    corvane::CopyPlan planned = plan();
    const double seconds = bench::threadSeconds() - start;
    bench::runTimes()[name].push_back(seconds);
    objectsRead[name].push_back(double(made.phone.phone.objectsRead() - before));
    state.SetIterationTime(seconds);
    if (planned.error || planned.copies.empty())
        throw std::runtime_error(name + ": not the plan expected");
}

corvane::CopyPlan restore(const fs::path &from, const std::string &into) {
    Scene &made = scene();
    corvane::CopyPlan plan;
    bool done = false;
    std::exception_ptr error;
    [](corvane::ConnectedDevice &device, fs::path from, std::uint32_t parent, QString phonePath,
       corvane::CopyPlan &plan, bool &done,
       std::exception_ptr &error) -> QCoro::Task<> {
        try {
            co_await corvane::planUploads(device, from, internal, parent, phonePath, plan, [] {}, {});
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    }(*made.phone.device, from, made.phoneFolder(into),
                                  QString::fromStdString("Internal shared storage/" + into), plan, done,
                                  error);
    bench::runUntil([&] { return done; });
    if (error)
        std::rethrow_exception(error);
    return plan;
}

corvane::CopyPlan pair(const fs::path &from, const std::string &into) {
    Scene &made = scene();
    corvane::FolderSync store;
    const SyncFolder folder{QUuid::createUuid(),
                            QString::fromStdString("Internal shared storage/" + into),
                            corvane::Convert::fromPath(from),
                            SyncFolder::Direction::toPhone,
                            false,
                            std::nullopt};
    const std::optional<corvane::CopyPlan> plan = bench::plannedPair(store, folder, made.phone);
    if (!plan)
        throw std::runtime_error("the pair was not planned");
    return *plan;
}

void alikeNames(benchmark::State &state, int count) {
    for (auto _ : state)
        measurePlan(state, sized("alike", count),
                    [&] { return restore(scene().alike(count), sized("Alike", count)); });
}

void restoreIntoNewFolders(benchmark::State &state, int count) {
    for (auto _ : state) {
        measurePlan(state, sized("restore", count),
                    [&] { return restore(scene().foldered(count), sized("Restore", count)); });
        scene().removeMade(sized("Restore", count), count);
    }
}

void pairIntoNewFolders(benchmark::State &state, int count) {
    for (auto _ : state) {
        measurePlan(state, sized("pair", count),
                    [&] { return pair(scene().foldered(count), sized("Pair", count)); });
        scene().removeMade(sized("Pair", count), count);
    }
}

void alikeFewer(benchmark::State &state) { alikeNames(state, fewer); }
void alikeMore(benchmark::State &state) { alikeNames(state, more); }
void restoreFewer(benchmark::State &state) { restoreIntoNewFolders(state, fewer); }
void restoreMore(benchmark::State &state) { restoreIntoNewFolders(state, more); }
void pairFewer(benchmark::State &state) { pairIntoNewFolders(state, fewer); }
void pairMore(benchmark::State &state) { pairIntoNewFolders(state, more); }

double medianObjects(const std::string &name) {
    const std::vector<double> &runs = objectsRead[name];
    return bench::medianOf(std::vector<double>(runs.begin() + bench::warmUps, runs.end()));
}

} // namespace

BENCH_RUNS(alikeFewer, kMillisecond);
BENCH_RUNS(alikeMore, kMillisecond);
BENCH_RUNS(restoreFewer, kMillisecond);
BENCH_RUNS(restoreMore, kMillisecond);
BENCH_RUNS(pairFewer, kMillisecond);
BENCH_RUNS(pairMore, kMillisecond);

void bench::reportFigures() {
    bench::reportGrowth("restore-plan-alike-names-growth", fewer, "files",
                        bench::median(sized("alike", fewer)) * 1000,
                        bench::median(sized("alike", more)) * 1000, "ms");
    for (const char *what : {"restore", "pair"}) {
        const std::string name = std::string(what) == "pair" ? "pair-to-phone" : "restore";
        bench::reportGrowth(name + "-new-folders-objects-read-growth", fewer, "files",
                            medianObjects(sized(what, fewer)), medianObjects(sized(what, more)),
                            "objects read");
        bench::reportGrowth(name + "-new-folders-time-growth", fewer, "files",
                            bench::median(sized(what, fewer)) * 1000, bench::median(sized(what, more)) * 1000,
                            "ms");
    }
}
