// Looking at an old phone of 20,000 files in 2,000 folders on the in-process simulated
// phone and comparing it by Move to New Phone's step 1 with a move folder that already
// holds every file, so nothing is queued: the phone transactions each folder listed costs,
// and our own processor time (the main thread's, the comparison queues' and the device
// queue's: the whole process's) less the simulated phone's answers to the same listings,
// measured in turn.

#include <QTemporaryDir>

#include "app/autocopy/AppModelLink.h"
#include "app/autocopy/CopyReports.h"
#include "app/move/MoveModel.h"
#include "app/platform/Convert.h"
#include "bench/ConnectedPhone.h"

#include "MTPKit/codec/MTPObjectProperty.h"
#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/tests/MTPDeviceProbe.h"

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int topCount = 10;
constexpr int foldersPerTop = 200; // the top folder and its subfolders
constexpr int filesPerFolder = 10;
constexpr int folderCount = topCount * foldersPerTop;
constexpr int fileCount = folderCount * filesPerFolder;
constexpr std::uint32_t internal = mtpkit::sim::PhoneStorage::internalID;
const mtpkit::Date taken = mtpkit::Date(std::chrono::seconds(1700000000));
constexpr std::array<std::uint16_t, 5> listingProperties = {
    mtpkit::MTPObjectProperty::objectFileName, mtpkit::MTPObjectProperty::parentObject,
    mtpkit::MTPObjectProperty::objectFormat, mtpkit::MTPObjectProperty::objectSize,
    mtpkit::MTPObjectProperty::dateModified};

// The phone's folders by handle, and the paths they have below the move's "Files".
std::vector<std::pair<std::uint32_t, fs::path>> folders;

void fill(mtpkit::sim::SimulatedPhone &phone) {
    for (int top = 0; top < topCount; ++top) {
        const std::string topName = "Folder" + std::to_string(top);
        const std::uint32_t topHandle = phone.addFolder(internal, mtpkit::MTPRootHandle, topName);
        folders.emplace_back(topHandle, topName);
        for (int sub = 1; sub < foldersPerTop; ++sub) {
            const std::string name = "Sub" + std::to_string(sub);
            folders.emplace_back(phone.addFolder(internal, topHandle, name), fs::path(topName) / name);
        }
    }
    for (const auto &[handle, path] : folders)
        for (int file = 0; file < filesPerFolder; ++file)
            phone.addFile(internal, handle, "IMG_" + std::to_string(file) + ".jpg", "jpeg", taken);
}

// The application as step 1 meets it: the transfers and copy runs of the bench's phone.
class Link final : public corvane::AppModelLink {
public:
    explicit Link(bench::ConnectedPhone &phone) : phone(phone) {
        reports.model = this;
        setModel(this);
    }
    ~Link() { setModel(nullptr); }

    corvane::ConnectedDevice *device(std::uint64_t id) const override {
        return id == phone.device->id() ? phone.device.get() : nullptr;
    }
    corvane::TransferManager &transfers() const override { return phone.transfers; }
    corvane::CopyReports &copyReports() const override { return const_cast<corvane::CopyReports &>(reports); }
    void folderCopied(const corvane::CopyPlan &, const QString &) override {}
    void refreshBrowsers(const corvane::ConnectedDevice &) override {}

private:
    bench::ConnectedPhone &phone;
    corvane::CopyReports reports;
};

struct Scene {
    Scene() {
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        for (const auto &[handle, path] : folders) {
            fs::create_directories(destination / "Files" / path);
            for (int file = 0; file < filesPerFolder; ++file) {
                const fs::path copy = destination / "Files" / path / ("IMG_" + std::to_string(file) + ".jpg");
                std::ofstream(copy) << "jpeg";
                const timespec times[2]{{1700000000, 0}, {1700000000, 0}};
                ::utimensat(AT_FDCWD, copy.c_str(), times, 0);
            }
        }
    }

    bench::ConnectedPhone phone{fill};
    Link link{phone};
    QTemporaryDir data;
    QTemporaryDir files;
    const fs::path destination = corvane::Convert::toPath(files.path()) / "Old phone move";
};

Scene &scene() {
    static Scene made;
    return made;
}

double processSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Times `work` in processor time, keeping the time under `name`.
double recordProcessor(const std::string &name, const std::function<void()> &work) {
    const double start = processSeconds();
    work();
    const double seconds = processSeconds() - start;
    bench::runTimes()[name].push_back(seconds);
    return seconds;
}

using Phase = corvane::MoveModel::Phase;

std::vector<double> transactionsPerFolder;
Phase ended;

void lookAndCompare() {
    Scene &made = scene();
    auto model =
        std::make_shared<corvane::MoveModel>(*made.phone.device, made.phone.device->storages().front());
    model->setDestination(made.destination);
    model->lookAtPhone();
    bench::runUntil([&] { return model->phase().kind != Phase::Kind::looking; });
    const std::size_t before = made.phone.phone.commands().size();
    model->copyFromOld(made.link);
    bench::runUntil([&] { return model->phase().kind != Phase::Kind::working; });
    // The root and every folder below it.
    transactionsPerFolder.push_back(static_cast<double>(made.phone.phone.commands().size() - before) /
                                    (folderCount + 1));
    ended = model->phase();
}

// The phone's answers to the listings step 1 asks for, through the same transaction core.
void phoneAnswers() {
    mtpkit::MTPDevice &device = *scene().phone.device->mtp();
    device.queue().runSync([&] {
        for (const auto &[handle, path] : folders)
            for (std::uint16_t property : listingProperties)
                benchmark::DoNotOptimize(mtpkit::MTPDeviceProbe::fetch(
                    device, mtpkit::MTPOp::getObjectPropList, {handle, 0, property, 0, 1}));
    });
}

// The transactions of one listing of `folder` on its own.
double oneListing(std::uint32_t folder) {
    Scene &made = scene();
    mtpkit::MTPDevice &device = *made.phone.device->mtp();
    const std::size_t before = made.phone.phone.commands().size();
    device.queue().runSync([&] { return device.children(internal, folder).size(); });
    return static_cast<double>(made.phone.phone.commands().size() - before);
}

void moveLook20k(benchmark::State &state) {
    scene();
    for (auto _ : state) {
        const bool ownFirst = bench::runTimes()["step"].size() % 2 == 0;
        double seconds = 0;
        for (int turn = 0; turn < 2; ++turn)
            seconds += (turn == 0) == ownFirst ? recordProcessor("step", lookAndCompare)
                                               : recordProcessor("phone", phoneAnswers);
        state.SetIterationTime(seconds);
    }
}

} // namespace

BENCH_RUNS(moveLook20k, kMillisecond);

void bench::reportFigures() {
    if (ended != Phase::queued(0, 0, fileCount))
        throw std::runtime_error("step 1 queued " + std::to_string(ended.files) + " files and found " +
                                 std::to_string(ended.skipped) + " already there");
    // The root's listing asks for the storage of each object besides.
    const double listings =
        (oneListing(mtpkit::MTPRootHandle) + folderCount * oneListing(folders.front().first)) /
        (folderCount + 1);
    const double perFolder = bench::medianOf(
        std::vector<double>(transactionsPerFolder.begin() + bench::warmUps, transactionsPerFolder.end()));
    char target[48];
    std::snprintf(target, sizeof target, "<= %.2f, the listings' own", listings);
    bench::report("move-look-20k-transactions", perFolder, "%.2f per folder listed", target,
                  perFolder <= listings);
    const double ours = bench::medianOfRuns("step", "phone", std::minus<>());
    bench::report("move-look-20k", ours, "%.2f s of our own processor time", "< 1 s", ours < 1);
}
