// How much resident memory a 4 GiB download through MTPDevice adds at its peak: the file's
// bytes must go to disk as they arrive, never gather in memory.

#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/tests/TemporaryFolder.h"
#include "bench/BenchSupport.h"
#include "testsupport/phone/GeneratedContent.h"

using mtpkit::test::TemporaryFolder;

namespace {

constexpr std::uint64_t size = 4ull << 30;
std::uint64_t peakGrowth = 0;

void download4GiB(benchmark::State &state) {
    bench::PhoneWithDevice phone;
    const std::uint32_t handle =
        phone.phone.addFile(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle, "film.mp4",
                            std::make_shared<mtpkit::sim::GeneratedContent>(size));
    TemporaryFolder folder;
    for (auto _ : state) {
        bench::resetPeakResident();
        const std::uint64_t before = bench::statusBytes("VmRSS");
        bench::measure(state, "download", [&] {
            bench::downloadAndPlace(*phone.device, handle, size, folder / ".film.mp4.part",
                                    folder / "film.mp4");
        });
        peakGrowth = std::max(peakGrowth, bench::statusBytes("VmHWM") - before);
        std::filesystem::remove(folder / "film.mp4");
    }
}

} // namespace

BENCHMARK(download4GiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void bench::reportFigures() {
    const double mebibytes = static_cast<double>(peakGrowth) / bench::MiB;
    bench::report("download-peak-rss", mebibytes, "%.1f MiB", "< 80 MiB", mebibytes < 80);
}
