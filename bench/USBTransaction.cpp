// The fixed cost of one transaction over USB: the information of one object asked for
// again and again (a command, a small data phase and the response: three URBs) through
// our USB transport and MTPDevice, against the same transactions made by a plain loop of
// libusb's synchronous bulk transfers on the same emulated device. The line is our time
// over the floor's.

#include "bench/USBBench.h"

namespace {

constexpr int transactionCount = 500;

struct Fixture {
    Fixture() { floor.openSession(); }

    bench::usb::EmulatedPhone emulated;
    std::uint32_t handle = emulated.phone.addFile(mtpkit::sim::PhoneStorage::internalID,
                                                  mtpkit::MTPRootHandle, "photo.jpg", "bytes of a photo");
    std::shared_ptr<mtpkit::MTPDevice> device = emulated.openDevice();
    bench::usb::SynchronousLink floor{emulated.location()};
    bench::usb::PerItem ours, floors;
};

Fixture *fixture = nullptr;

void usbTransaction(benchmark::State &state) {
    Fixture &f = *fixture;
    for (auto _ : state) {
        const bench::Step oursStep{"ours", [&] {
                                       const bench::usb::Usage before = f.emulated.usage();
                                       f.device->queue().runSync([&] {
                                           for (int i = 0; i < transactionCount; ++i)
                                               benchmark::DoNotOptimize(f.device->objectInfo(f.handle));
                                       });
                                       f.ours.add(f.emulated.usage() - before, transactionCount);
                                   }};
        const bench::Step floorStep{
            "floor", [&] {
                const bench::usb::Usage before = f.emulated.usage();
                for (int i = 0; i < transactionCount; ++i) {
                    std::size_t received = 0;
                    f.floor.transact(
                        mtpkit::MTPOp::getObjectInfo, {f.handle},
                        [&received](std::span<const std::uint8_t> bytes) { received += bytes.size(); });
                    benchmark::DoNotOptimize(received);
                }
                f.floors.add(f.emulated.usage() - before, transactionCount);
            }};
        bench::measureInTurn(state, oursStep, floorStep);
    }
}

} // namespace

BENCHMARK(usbTransaction)
    ->Iterations(1)
    ->Repetitions(bench::runs)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    bench::usb::runUnderEmulation(argv);
    auto made = std::make_unique<Fixture>();
    fixture = made.get();
    bench::runBenchmarks(argc, argv);
    bench::usb::reportAgainstFloor("usb-transaction", "ours", "floor", made->ours, made->floors,
                                   "transaction");
    made->device->queue().runSync([&] { made->device->close(); });
}
