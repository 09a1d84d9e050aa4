// Small files over USB: 200 files of 4 KiB downloaded one after another through our USB
// transport, each placed before the next starts, against the same files fetched by a
// plain loop of libusb's synchronous bulk transfers and written straight to their names.
// Both run libusb over the same emulated usbfs, with the simulated phone behind it, so
// the figure holds the cost of submitting and reaping every URB. The line is our time
// over the floor's.

#include "bench/USBBench.h"
#include "testsupport/phone/GeneratedContent.h"

#include <fcntl.h>

using mtpkit::test::TemporaryFolder;

namespace {

constexpr int fileCount = 200;
constexpr std::uint64_t fileSize = 4096;

std::string nameOf(int i) { return "photo" + std::to_string(i) + ".jpg"; }

// The floor's file: written under its own name as it arrives.
void fetchStraight(bench::usb::SynchronousLink &link, std::uint32_t handle,
                   const std::filesystem::path &target) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + target.string());
    const std::uint16_t code =
        link.transact(mtpkit::MTPOp::getObject, {handle}, [fd](std::span<const std::uint8_t> bytes) {
            if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                throw std::runtime_error("short write");
        });
    ::close(fd);
    if (code != 0x2001)
        throw std::runtime_error("the phone refused a download");
}

bench::usb::Comparison *comparison = nullptr;
std::vector<std::uint32_t> handles;

void usbSmallFiles(benchmark::State &state) {
    for (auto _ : state) {
        TemporaryFolder oursFolder, floorFolder;
        bench::settleDisk(oursFolder.path());
        comparison->measure(
            state, fileCount,
            // On the phone's queue, as the floor's loop runs on its own thread: the figure is
            // the transport's and the file's, not the hop of each call to the phone's thread.
            [&] {
                comparison->device->queue().runSync([&] {
                    for (int i = 0; i < fileCount; ++i)
                        bench::downloadAndPlace(*comparison->device, handles[i], fileSize,
                                                oursFolder / ("." + nameOf(i) + ".part"),
                                                oursFolder / nameOf(i));
                });
            },
            [&] {
                for (int i = 0; i < fileCount; ++i)
                    fetchStraight(comparison->floor, handles[i], floorFolder / nameOf(i));
            });
    }
}

} // namespace

BENCH_RUNS(usbSmallFiles, kMillisecond);

int main(int argc, char **argv) {
    bench::usb::runUnderEmulation(argv);
    bench::usb::Comparison made;
    comparison = &made;
    for (int i = 0; i < fileCount; ++i)
        handles.push_back(
            made.addFile(nameOf(i), std::make_shared<mtpkit::sim::GeneratedContent>(fileSize, i)));
    bench::runBenchmarks(argc, argv);
    made.report("usb-small-files", "file");
}
