// The fixed cost of one transaction over USB: the information of one object asked for
// again and again (a command, a small data phase and the response: three URBs) through
// our USB transport and MTPDevice, against the same transactions made by a plain loop of
// libusb's synchronous bulk transfers on the same emulated device. The line is our time
// over the floor's.

#include "bench/USBBench.h"

namespace {

constexpr int transactionCount = 500;

bench::usb::Comparison *comparison = nullptr;
std::uint32_t handle = 0;

void usbTransaction(benchmark::State &state) {
    for (auto _ : state)
        comparison->measure(
            state, transactionCount,
            [] {
                comparison->device->queue().runSync([] {
                    for (int i = 0; i < transactionCount; ++i)
                        benchmark::DoNotOptimize(comparison->device->objectInfo(handle));
                });
            },
            [] {
                for (int i = 0; i < transactionCount; ++i) {
                    std::size_t received = 0;
                    comparison->floor.transact(
                        mtpkit::MTPOp::getObjectInfo, {handle},
                        [&received](std::span<const std::uint8_t> bytes) { received += bytes.size(); });
                    benchmark::DoNotOptimize(received);
                }
            });
}

} // namespace

BENCH_RUNS(usbTransaction, kMillisecond);

int main(int argc, char **argv) {
    bench::usb::runUnderEmulation(argv);
    bench::usb::Comparison made;
    comparison = &made;
    handle = made.addFile("photo.jpg", std::string("bytes of a photo"));
    bench::runBenchmarks(argc, argv);
    made.report("usb-transaction", "transaction");
}
