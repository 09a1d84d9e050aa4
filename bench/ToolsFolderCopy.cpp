// Planning a folder pair of 20,000 files, 19,900 of them unchanged since their copy by the
// pair's record (read from its file) and 100 changed, each way: the main thread's time,
// without what the phone's own thread spends.

#include <QTemporaryDir>

#include "app/foldersync/FolderSync.h"
#include "app/foldersync/SyncRecord.h"
#include "app/foldersync/SyncRecordFiles.h"
#include "app/platform/AtomicFile.h"
#include "app/platform/Convert.h"
#include "bench/PlannedPair.h"

#include "MTPKit/codec/MTPDate.h"
#include "MTPKit/codec/MTPRootHandle.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using corvane::SyncFolder;

// Two benchmarks share one scene, built on first use: a simulated phone, two local folders holding
// the same 20,000 names, and one record file per pair. Each iteration plans one direction, checks
// the plan's counts and stores its thread time under a name whose median the report takes at the
// end. The records must be on disk before a store plans a pair, and the names given to planPair
// must match those in reportFigures.
constexpr int fileCount = 20'000;
constexpr int changedCount = 100;
constexpr std::uint32_t internal = mtpkit::sim::PhoneStorage::internalID;
// The pull record repeats this second as a bare number, so both must change together or no photo
// counts as unchanged.
const mtpkit::Date taken = mtpkit::Date(std::chrono::seconds(1700000000));

std::string nameOf(int index) { return "IMG_" + std::to_string(index) + ".jpg"; }

// The five bytes of "12345" match the size 5 written in both records.
void fill(mtpkit::sim::SimulatedPhone &phone) {
    const std::uint32_t dcim = phone.addFolder(internal, mtpkit::MTPRootHandle, "DCIM");
    for (int index = 0; index < fileCount; ++index)
        phone.addFile(internal, dcim, nameOf(index), "12345", taken);
}

struct Scene {
    Scene() {
        // Comes before the records are written, so that a lookup of this variable from here on
        // leads to the temporary folder.
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        fs::create_directories(fromPhone);
        fs::create_directories(toPhone);
        nlohmann::json pulled = nlohmann::json::object();
        nlohmann::json pushed = nlohmann::json::object();
        for (int index = 0; index < fileCount; ++index) {
            const std::string name = nameOf(index);
            std::ofstream(fromPhone / name) << "12345";
            std::ofstream(toPhone / name) << "12345";
            // A local file gets its date from the moment it is written, so the push record has to
            // read it back.
            struct stat facts {};
            ::stat((toPhone / name).c_str(), &facts);
            // The first files changed since their copy: another date in the record.
            const long long shift = index < changedCount ? 60 : 0;
            // Files 0 to 99 are recorded at 1699999940, a minute before the phone's date; from 100
            // on the two agree. The text form takes the same shift.
            pulled[name] = {{"size", 5},
                            {"modified", 1700000000 - shift},
                            {"dateText", mtpkit::MTPDate::format(taken - std::chrono::seconds(shift))}};
            // Rounds to the nearest second, as the comparison adds 0 or 1: 12.4 s is recorded as
            // 12 and 12.5 s as 13, before the shift.
            pushed[name] = {
                {"size", 5},
                {"modified", facts.st_mtim.tv_sec + (facts.st_mtim.tv_nsec >= 500'000'000) - shift}};
        }
        write(pull, pulled);
        write(push, pushed);
    }

    static void write(const SyncFolder &folder, const nlohmann::json &record) {
        const fs::path file = corvane::SyncRecordFiles::fileOf(folder.id);
        fs::create_directories(file.parent_path());
        corvane::writeFileAtomically(file, record.dump());
    }
    // Gives a new random id on each call. A record is filed under that id, so a pair must be made
    // once and kept, as pull and push are.
    SyncFolder pairOf(SyncFolder::Direction direction, const fs::path &mac) const {
        return {QUuid::createUuid(),
                "Internal shared storage/DCIM",
                corvane::Convert::fromPath(mac),
                direction,
                false,
                std::nullopt};
    }

    // Members are made in this order: the paths need `files`, and the pairs need the paths. All
    // exist before the constructor's body fills the folders.
    bench::ConnectedPhone phone{fill};
    QTemporaryDir data;
    QTemporaryDir files;
    const fs::path fromPhone = corvane::Convert::toPath(files.path()) / "From phone";
    const fs::path toPhone = corvane::Convert::toPath(files.path()) / "To phone";
    const SyncFolder pull = pairOf(SyncFolder::Direction::toMac, fromPhone);
    const SyncFolder push = pairOf(SyncFolder::Direction::toPhone, toPhone);
};

Scene &scene() {
    static Scene made;
    return made;
}

// Plans the pair with a store made afresh, so its record is read from its file.
void planPair(benchmark::State &state, const SyncFolder &folder, const std::string &name) {
    Scene &made = scene();
    for (auto _ : state) {
        corvane::FolderSync store;
        const double start = bench::threadSeconds();
        // The clock covers this call alone; making the store comes before it.
        const std::optional<corvane::CopyPlan> plan = bench::plannedPair(store, folder, made.phone);
        const double seconds = bench::threadSeconds() - start;
        bench::runTimes()[name].push_back(seconds);
        state.SetIterationTime(seconds);
        // Expects 100 copies and 19,900 files up to date, so a plan that is quick but wrong ends
        // the run instead of giving a figure.
        if (!plan || plan->error || plan->copies.size() != changedCount ||
            plan->upToDate != fileCount - changedCount)
            throw std::runtime_error(name + ": not the plan expected");
    }
}

void planFromPhone(benchmark::State &state) { planPair(state, scene().pull, "from phone"); }
void planToPhone(benchmark::State &state) { planPair(state, scene().push, "to phone"); }

} // namespace

BENCH_RUNS(planFromPhone, kMillisecond);
BENCH_RUNS(planToPhone, kMillisecond);

// Times are kept in seconds: a median of 0.25 reads 250 ms and passes, while exactly 300 ms does
// not.
void bench::reportFigures() {
    const double pull = bench::median("from phone") * 1000;
    const double push = bench::median("to phone") * 1000;
    bench::report("folder-copy-plan-20k", pull, "%.0f ms", "< 300 ms", pull < 300);
    bench::report("folder-copy-plan-20k-to-phone", push, "%.0f ms", "< 300 ms", push < 300);
}
