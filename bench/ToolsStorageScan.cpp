// The Phone Storage scan of 50,000 files in 5,000 folders on the in-process simulated
// phone, to its final publication: how many phone transactions each folder listed costs,
// and the processor time spent in our own code, which is the main thread's and the device
// queue's less the same listing queries answered by the simulated phone, the two measured
// in turn.

#include "app/storage/PhoneStorageModel.h"
#include "bench/ConnectedPhone.h"
#include "testsupport/phone/GeneratedContent.h"

#include "MTPKit/codec/MTPObjectProperty.h"
#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/tests/MTPDeviceProbe.h"

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t internal = mtpkit::sim::PhoneStorage::internalID;
constexpr int topFolderCount = 50;
constexpr int foldersInEachTop = 100; // the top folder with what lies below it
constexpr int filesInEachFolder = 10;
constexpr int folderCount = topFolderCount * foldersInEachTop;
constexpr int fileCount = folderCount * filesInEachFolder;

constexpr std::array<std::uint16_t, 5> listingProperties = {
    mtpkit::MTPObjectProperty::objectFileName, mtpkit::MTPObjectProperty::parentObject,
    mtpkit::MTPObjectProperty::objectFormat, mtpkit::MTPObjectProperty::objectSize,
    mtpkit::MTPObjectProperty::dateModified};

// Kinds of every category, so each file's kind is worked out as on a real phone.
constexpr std::array<const char *, 10> extensions = {"jpg",  "mp4", "mp3", "pdf", "apk",
                                                     "heic", "txt", "ogg", "bin", "dat"};

// A phone's usual top folders, the chat and Android folders among them, then others.
std::string topFolderName(int index) {
    constexpr std::array<const char *, 8> usual = {"DCIM",     "Pictures",  "Movies",   "Music",
                                                   "Download", "Documents", "WhatsApp", "Android"};
    return index < static_cast<int>(usual.size()) ? usual[static_cast<std::size_t>(index)]
                                                  : "Folder " + std::to_string(index);
}

// The processor time the device's queue thread has used.
double queueSeconds(mtpkit::MTPDevice &device) {
    return device.queue().runSync([] { return bench::threadSeconds(); });
}

// The folders a scan lists, the root first.
std::vector<std::uint32_t> folders{mtpkit::MTPRootHandle};
int files = 0;

std::uint32_t addFolder(mtpkit::sim::SimulatedPhone &phone, std::uint32_t parent, const std::string &name) {
    const std::uint32_t folder = phone.addFolder(internal, parent, name);
    folders.push_back(folder);
    const mtpkit::Date first = std::chrono::sys_days(std::chrono::year(2021) / 1 / 1);
    for (int file = 0; file < filesInEachFolder; ++file) {
        const auto index = static_cast<std::uint64_t>(files++);
        phone.addFile(internal, folder,
                      "File_" + std::to_string(index) + "." + extensions[index % extensions.size()],
                      std::make_shared<mtpkit::sim::GeneratedContent>(index * 7919 % 50'000'000, index),
                      first + std::chrono::seconds(631) * index);
    }
    return folder;
}

// Each top folder holds 99 folders below it, Android's inside its "media" folder as apps'
// packages, and every folder holds ten files of sizes spread up to 50 MB.
void fill(mtpkit::sim::SimulatedPhone &phone) {
    for (int top = 0; top < topFolderCount; ++top) {
        const std::string name = topFolderName(top);
        std::uint32_t parent = addFolder(phone, mtpkit::MTPRootHandle, name);
        int below = foldersInEachTop - 1;
        if (name == "Android") {
            parent = addFolder(phone, parent, "media");
            --below;
        }
        for (int sub = 0; sub < below; ++sub)
            addFolder(phone, parent,
                      name == "Android" ? "com.example.app" + std::to_string(sub)
                                        : "Album " + std::to_string(sub));
    }
}

bench::ConnectedPhone &connected() {
    static bench::ConnectedPhone made(fill);
    return made;
}

long long scanned = 0;
std::vector<double> transactions;

// The scan's processor time, the main thread's and the device queue's.
double scanOnce(bench::ConnectedPhone &made) {
    mtpkit::MTPDevice &mtp = *made.device->mtp();
    auto model = std::make_shared<corvane::PhoneStorageModel>(*made.device, made.device->storages().front());
    const std::size_t before = made.phone.commands().size();
    const double queueStart = queueSeconds(mtp);
    const double start = bench::threadSeconds();
    model->scan();
    bench::runUntil([&] { return !model->scanning(); });
    const double seconds = bench::threadSeconds() - start + queueSeconds(mtp) - queueStart;
    if (model->error())
        throw std::runtime_error(model->error()->toStdString());
    scanned = model->files();
    transactions.push_back(static_cast<double>(made.phone.commands().size() - before));
    return seconds;
}

// The phone's answers to the queries the scan's listings make, through the same
// transaction core, on the device queue: the root's also name each object's storage.
double phoneAnswersOnce(bench::ConnectedPhone &made) {
    mtpkit::MTPDevice &mtp = *made.device->mtp();
    return mtp.queue().runSync([&] {
        const double start = bench::threadSeconds();
        for (const std::uint32_t folder : folders) {
            const bool root = folder == mtpkit::MTPRootHandle;
            const std::uint32_t query = root ? 0 : folder;
            for (const std::uint16_t property : listingProperties)
                benchmark::DoNotOptimize(mtpkit::MTPDeviceProbe::fetch(mtp, mtpkit::MTPOp::getObjectPropList,
                                                                       {query, 0, property, 0, 1}));
            if (root)
                benchmark::DoNotOptimize(
                    mtpkit::MTPDeviceProbe::fetch(mtp, mtpkit::MTPOp::getObjectPropList,
                                                  {query, 0, mtpkit::MTPObjectProperty::storageID, 0, 1}));
        }
        return bench::threadSeconds() - start;
    });
}

void scanAgainstPhoneAnswers(benchmark::State &state) {
    bench::ConnectedPhone &made = connected();
    for (auto _ : state) {
        // Each goes first in every other run, so a machine slower for a while weighs on both.
        const bool scanFirst = bench::runTimes()["scan"].size() % 2 == 0;
        double seconds = 0;
        for (int step = 0; step < 2; ++step) {
            const bool scanNow = (step == 0) == scanFirst;
            const double taken = scanNow ? scanOnce(made) : phoneAnswersOnce(made);
            bench::runTimes()[scanNow ? "scan" : "phone"].push_back(taken);
            seconds += taken;
        }
        state.SetIterationTime(seconds);
    }
}

} // namespace

BENCH_RUNS(scanAgainstPhoneAnswers, kMillisecond);

void bench::reportFigures() {
    if (scanned != fileCount)
        throw std::runtime_error("scanned " + std::to_string(scanned) + " files");
    // One listing of each folder: 5 queries by property lists, the root's one more for storages.
    const double made =
        bench::medianOf(std::vector<double>(transactions.begin() + bench::warmUps, transactions.end()));
    const auto listed = static_cast<double>(folders.size());
    bench::report("storage-scan-50k transactions", made / listed, "%.4f per folder listed",
                  "one listing each: 5 by property lists, 6 at the root; none per file",
                  made <= 5 * listed + 1);
    const double ours = bench::medianOfRuns("scan", "phone", std::minus<>());
    bench::report("storage-scan-50k own time", ours * 1000, "%.0f ms of processor time", "< 1000 ms",
                  ours < 1);
}
