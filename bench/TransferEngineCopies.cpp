// Copies through the transfer engine against the same copies by MTPDevice alone, in the
// same runs and in turn: a 1 GiB download and a 1 GiB upload (throughput ratios), 2,000
// files of 4 KiB (the engine's own time per file), and the longest time the main thread's
// event loop is held up during the 1 GiB download through the engine. Then the whole
// time per file of a folder of 1,000 files of 4 KiB downloaded through the engine, its
// listing and planning included. All against the in-process simulated phone; the disk
// settles between steps, untimed.

#include <QElapsedTimer>
#include <QTimer>

#include "bench/ConnectedPhone.h"
#include "bench/CountedContent.h"
#include "testsupport/phone/GeneratedContent.h"

#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/tests/TemporaryFolder.h"

#include <fcntl.h>
#include <unistd.h>

using mtpkit::test::TemporaryFolder;

namespace {

constexpr std::uint64_t bigSize = 1ull << 30;
constexpr int smallCount = 2000;
constexpr int folderCount = 1000;
constexpr std::uint64_t smallSize = 4096;
constexpr std::uint32_t storage = mtpkit::sim::PhoneStorage::internalID;

// The phone's objects: a big film, a folder of small files and a folder of a thousand.
std::uint32_t big = 0;
std::uint32_t smallFolder = 0;
std::uint32_t thousandFolder = 0;

void fill(mtpkit::sim::SimulatedPhone &phone) {
    phone.makeUploadsWith([](const std::string &) { return std::make_shared<bench::CountedContent>(); });
    big = phone.addFile(storage, mtpkit::MTPRootHandle, "film.mp4",
                        std::make_shared<mtpkit::sim::GeneratedContent>(bigSize, 1));
    smallFolder = phone.addFolder(storage, mtpkit::MTPRootHandle, "Small");
    for (int index = 0; index < smallCount; ++index)
        phone.addFile(storage, smallFolder, "IMG_" + std::to_string(index) + ".jpg",
                      std::make_shared<mtpkit::sim::GeneratedContent>(smallSize, index));
    thousandFolder = phone.addFolder(storage, mtpkit::MTPRootHandle, "Thousand");
    for (int index = 0; index < folderCount; ++index)
        phone.addFile(storage, thousandFolder, "DOC_" + std::to_string(index) + ".txt",
                      std::make_shared<mtpkit::sim::GeneratedContent>(smallSize, index));
}

// The engine of the connected phone, and the phone's objects as its device lists them.
struct Engine {
    Engine() {
        small = mtp.queue().runSync([&] { return mtp.children(storage, smallFolder); });
        folderObject = mtp.queue().runSync([&] { return mtp.objectInfo(thousandFolder); });
        bigObject = mtp.queue().runSync([&] { return mtp.objectInfo(big); });
    }

    // Runs the event loop until the engine is idle; returns the longest time, in seconds,
    // that the loop did not turn.
    double runUntilIdle() {
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed();
        qint64 longest = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        ticker.start();
        while (manager.activeCount() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return double(std::max(longest, clock.nsecsElapsed() - last)) / 1e9;
    }
    void download(const std::vector<mtpkit::MTPObject> &objects, const std::filesystem::path &into) {
        manager.enqueueDownloads(objects, device, into, [](const mtpkit::MTPObject &) { return "Internal"; });
    }

    bench::ConnectedPhone phone{fill};
    corvane::ConnectedDevice &device = *phone.device;
    mtpkit::MTPDevice &mtp = *device.mtp();
    corvane::TransferManager &manager = phone.transfers;
    mtpkit::MTPObject bigObject;
    std::vector<mtpkit::MTPObject> small;
    mtpkit::MTPObject folderObject;
};

Engine &engine() {
    static Engine made;
    return made;
}

void clear(const std::filesystem::path &folder) {
    for (const std::filesystem::directory_entry &entry : std::filesystem::directory_iterator(folder))
        std::filesystem::remove_all(entry.path());
    bench::settleDisk(folder);
}

void downloadThroughTheEngine(benchmark::State &state) {
    Engine &copies = engine();
    TemporaryFolder folder;
    const bench::Step throughEngine{"engine-download",
                                    [&] {
                                        copies.download({copies.bigObject}, folder.path());
                                        bench::runTimes()["stall"].push_back(copies.runUntilIdle());
                                    },
                                    [&] { clear(folder.path()); }};
    const bench::Step alone{"alone-download",
                            [&] {
                                bench::downloadAndPlace(copies.mtp, big, bigSize, folder / ".film.mp4.part",
                                                        folder / "film.mp4");
                            },
                            [&] { clear(folder.path()); }};
    for (auto _ : state)
        bench::measureInTurn(state, throughEngine, alone);
}

void uploadThroughTheEngine(benchmark::State &state) {
    Engine &copies = engine();
    TemporaryFolder folder;
    const std::filesystem::path source = folder / "film.mp4";
    bench::writeGeneratedFile(source, bigSize, 2);
    const auto removeUploads = [&] {
        for (std::uint32_t handle : copies.phone.phone.children(storage, mtpkit::MTPRootHandle))
            if (copies.phone.phone.object(handle)->name.starts_with("film (") ||
                copies.phone.phone.object(handle)->name == "upload.mp4")
                copies.mtp.queue().runSync([&] { copies.mtp.deleteObject(handle); });
    };
    const bench::Step throughEngine{"engine-upload",
                                    [&] {
                                        copies.manager.enqueueUploads({source}, copies.device, storage,
                                                                      mtpkit::MTPRootHandle, "Internal",
                                                                      {"film.mp4"});
                                        copies.runUntilIdle();
                                    },
                                    removeUploads};
    const bench::Step alone{"alone-upload",
                            [&] {
                                const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
                                copies.mtp.queue().runSync([&] {
                                    return copies.mtp.upload(
                                        storage, mtpkit::MTPRootHandle, "upload.mp4", bigSize, std::nullopt,
                                        [fd](std::span<std::uint8_t> into) -> std::int64_t {
                                            return ::read(fd, into.data(), into.size());
                                        });
                                });
                                ::close(fd);
                            },
                            removeUploads};
    for (auto _ : state)
        bench::measureInTurn(state, throughEngine, alone);
}

void smallFilesThroughTheEngine(benchmark::State &state) {
    Engine &copies = engine();
    TemporaryFolder folder;
    const bench::Step throughEngine{"engine-small",
                                    [&] {
                                        copies.download(copies.small, folder.path());
                                        copies.runUntilIdle();
                                    },
                                    [&] { clear(folder.path()); }};
    const bench::Step alone{"alone-small",
                            [&] {
                                for (const mtpkit::MTPObject &object : copies.small)
                                    bench::downloadAndPlace(copies.mtp, object.handle, object.size,
                                                            folder / ("." + object.name + ".part"),
                                                            folder / object.name);
                            },
                            [&] { clear(folder.path()); }};
    for (auto _ : state)
        bench::measureInTurn(state, throughEngine, alone);
}

void folderThroughTheEngine(benchmark::State &state) {
    Engine &copies = engine();
    TemporaryFolder folder;
    for (auto _ : state) {
        // The folder is planned in a task of its own: the engine has nothing to run until
        // its files are listed.
        bench::measure(state, "engine-folder", [&] {
            copies.download({copies.folderObject}, folder.path());
            bool started = false;
            while (!started || copies.manager.activeCount() > 0) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                started = started || copies.manager.activeCount() > 0;
            }
        });
        if (std::distance(std::filesystem::directory_iterator(folder / "Thousand"),
                          std::filesystem::directory_iterator()) != folderCount)
            throw std::runtime_error("the folder was not downloaded whole");
        clear(folder.path());
    }
}

} // namespace

BENCH_RUNS(downloadThroughTheEngine, kMillisecond);
BENCH_RUNS(uploadThroughTheEngine, kMillisecond);
BENCH_RUNS(smallFilesThroughTheEngine, kMillisecond);
BENCH_RUNS(folderThroughTheEngine, kMillisecond);

void bench::reportFigures() {
    const double download = bench::medianOfRuns("alone-download", "engine-download", std::divides<>());
    bench::report("engine-download-ratio", download, "%.2f", "≥ 0.90", download >= 0.90);
    const double upload = bench::medianOfRuns("alone-upload", "engine-upload", std::divides<>());
    bench::report("engine-upload-ratio", upload, "%.2f", "≥ 0.90", upload >= 0.90);
    const double perFile =
        bench::medianOfRuns("engine-small", "alone-small", std::minus<>()) / smallCount * 1000;
    bench::report("engine-small-files", perFile, "%.3f ms per file", "< 2 ms", perFile < 2);
    const double perFolderFile = bench::median("engine-folder") / folderCount * 1000;
    bench::report("engine-folder-1000", perFolderFile, "%.3f ms per file", "< 0.2 ms", perFolderFile < 0.2);
    const double stall = bench::median("stall") * 1000;
    bench::report("main-thread-stall", stall, "%.1f ms", "< 50 ms", stall < 50);
}
