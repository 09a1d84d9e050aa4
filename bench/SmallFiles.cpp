// Small files downloaded one after another, as a folder of documents or thumbnails is:
// 2,000 files of 4 KiB from the in-process simulated phone, each placed before the next
// starts. The figure is the wall time per file, the phone's own work included: what
// remains is our cost per file beyond the bytes.

#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/tests/TemporaryFolder.h"
#include "bench/BenchSupport.h"
#include "testsupport/phone/GeneratedContent.h"

#include <vector>

using mtpkit::test::TemporaryFolder;

namespace {

constexpr int fileCount = 2000;
constexpr std::uint64_t fileSize = 4096;

void smallFiles(benchmark::State &state) {
    bench::PhoneWithDevice phone;
    std::vector<std::uint32_t> handles;
    for (int i = 0; i < fileCount; ++i)
        handles.push_back(phone.phone.addFile(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle,
                                              "note" + std::to_string(i) + ".txt",
                                              std::make_shared<mtpkit::sim::GeneratedContent>(fileSize, i)));
    for (auto _ : state) {
        TemporaryFolder folder;
        bench::settleDisk(folder.path());
        bench::measure(state, "files", [&] {
            for (int i = 0; i < fileCount; ++i) {
                const std::string name = "note" + std::to_string(i) + ".txt";
                bench::downloadAndPlace(*phone.device, handles[i], fileSize, folder / ("." + name + ".part"),
                                        folder / name);
            }
        });
    }
}

} // namespace

BENCH_RUNS(smallFiles, kMillisecond);

void bench::reportFigures() {
    const double perFile = bench::median("files") / fileCount * 1000;
    bench::report("small-files", perFile, "%.3f ms per file", "< 0.08 ms", perFile < 0.08);
}
