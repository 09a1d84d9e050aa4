#pragma once

// Shared by the benchmarks of the USB transport. They run libusb itself against the
// simulated phone behind an emulated usbfs: umockdev's testbed gives the device nodes and
// sysfs, and the emulated device's bulk pipes carry what the phone's link would. Beside
// our transport runs the floor: the same transactions as a plain loop of libusb's own
// synchronous bulk transfers on the same emulated device, written straight to the file.

#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/device/MTPDevice.h"
#include "MTPKit/tests/EmulatedUSB.h"
#include "MTPKit/tests/PhoneBridge.h"
#include "MTPKit/tests/TemporaryFolder.h"
#include "MTPKit/usb/USBTransport.h"
#include "bench/BenchSupport.h"
#include "testsupport/phone/FakeClock.h"
#include "testsupport/phone/SimulatedPhone.h"

#include <libusb-1.0/libusb.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

namespace bench::usb {

// umockdev's preload library must be in place from the start of a process: the program
// starts itself again under it, once.
inline void runUnderEmulation(char **argv) {
    const char *loaded = std::getenv("LD_PRELOAD");
    if (loaded && std::string_view(loaded).find("libumockdev-preload") != std::string_view::npos)
        return;
    const std::string preload =
        std::string("libumockdev-preload.so.0") + (loaded ? std::string(":") + loaded : "");
    ::setenv("LD_PRELOAD", preload.c_str(), 1);
    ::execv("/proc/self/exe", argv);
    std::perror("cannot start under umockdev");
    std::exit(1);
}

// What a step cost the whole process: wall and CPU time, and context switches.
struct Usage {
    double wall = 0;
    double cpu = 0;
    long switches = 0;
    std::uint64_t urbs = 0;

    Usage operator-(const Usage &earlier) const {
        return {wall - earlier.wall, cpu - earlier.cpu, switches - earlier.switches, urbs - earlier.urbs};
    }
};

inline double seconds(const timeval &time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; }

// umockdev's testbed: the emulated sysfs and device nodes of the phones below.
struct Testbed {
    // The preload shows the testbed at /sys and /dev.
    mtpkit::SystemRoots roots() const { return {"/sys", "/proc", "/dev", run.path()}; }

    std::unique_ptr<UMockdevTestbed, decltype(&g_object_unref)> bed{umockdev_testbed_new(), &g_object_unref};
    mtpkit::test::TemporaryFolder run;
};

// A phone's emulated USB device, a phone with an internal storage in memory behind it.
// Each side of a comparison has its own, as two programs never share one phone's
// interface: reads one side keeps submitted are never answered with the other's bytes.
struct EmulatedPhone {
    EmulatedPhone(Testbed &testbed, int port, int address)
        : port(port), address(address),
          device(testbed.bed.get(), port, address, {{0x81, 2, 512}, {0x01, 2, 512}, {0x82, 3, 28}}) {
        phone.addStorage(mtpkit::sim::PhoneStorage::internal());
        device.bridgeTo(bridge);
    }

    mtpkit::USBInterfaceLocation location() const {
        return {"1-" + std::to_string(port) + ":1.0", 1, address};
    }

    int port;
    int address;
    std::shared_ptr<mtpkit::sim::FakeClock> clock = std::make_shared<mtpkit::sim::FakeClock>();
    mtpkit::sim::SimulatedPhone phone{mtpkit::sim::PhoneIdentity{}, clock};
    mtpkit::test::PhoneBridge bridge{phone};
    mtpkit::test::EmulatedDevice device;
};

// What the whole process has used so far, with the bulk transfers submitted to `phone`.
inline Usage usageOf(const EmulatedPhone &phone) {
    rusage used{};
    ::getrusage(RUSAGE_SELF, &used);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return {wall, seconds(used.ru_utime) + seconds(used.ru_stime), used.ru_nvcsw + used.ru_nivcsw,
            phone.device.bulkSubmissions()};
}

// A device with an open session to `phone` over our USB transport.
inline std::shared_ptr<mtpkit::MTPDevice> openDevice(const Testbed &testbed, EmulatedPhone &phone) {
    auto opened = std::make_shared<mtpkit::MTPDevice>(
        1, mtpkit::USBTransport::factory(phone.location(), phone.clock, testbed.roots()),
        mtpkit::MTPDevice::OwnerLookup{}, phone.clock);
    opened->queue().runSync([&] { opened->open(); });
    return opened;
}

// The floor: the phone's interface claimed with libusb and each transaction made with
// libusb's synchronous bulk transfers, one read of 1 MiB at a time as ours offers.
class SynchronousLink {
public:
    static constexpr unsigned int timeoutMilliseconds = 5000;

    explicit SynchronousLink(const mtpkit::USBInterfaceLocation &location)
        : buffer(mtpkit::MTPTransport::bufferSize) {
        check(libusb_init(&context));
        libusb_device **devices = nullptr;
        const ssize_t count = libusb_get_device_list(context, &devices);
        for (ssize_t i = 0; i < count; ++i)
            if (libusb_get_bus_number(devices[i]) == location.busNumber &&
                libusb_get_device_address(devices[i]) == location.deviceAddress)
                check(libusb_open(devices[i], &handle));
        libusb_free_device_list(devices, 1);
        if (!handle)
            throw std::runtime_error("the emulated phone is not there");
        check(libusb_claim_interface(handle, 0));
    }
    ~SynchronousLink() {
        libusb_release_interface(handle, 0);
        libusb_close(handle);
        libusb_exit(context);
    }
    SynchronousLink(const SynchronousLink &) = delete;
    SynchronousLink &operator=(const SynchronousLink &) = delete;

    // One transaction without a data-out phase: the command, then reads until the
    // response has arrived. `data` gets the payload of the data phase. Returns the
    // response code.
    template <class Data>
    std::uint16_t transact(std::uint16_t op, std::initializer_list<std::uint32_t> params, Data &&data) {
        std::uint8_t command[32];
        const auto length = static_cast<std::uint32_t>(12 + 4 * params.size());
        put32(command, length);
        put16(command + 4, 1);
        put16(command + 6, op);
        put32(command + 8, ++transactionID);
        std::size_t at = 12;
        for (const std::uint32_t param : params) {
            put32(command + at, param);
            at += 4;
        }
        bulk(0x01, command, length);
        for (;;) {
            std::size_t got = bulk(0x81, buffer.data(), buffer.size());
            if (got < 12)
                throw std::runtime_error("short container");
            const std::uint16_t type = get16(buffer.data() + 4);
            if (type == 3)
                return get16(buffer.data() + 6);
            // A data container: its payload, over as many reads as its length takes.
            const std::uint32_t total = get32(buffer.data());
            std::size_t received = got;
            data(std::span<const std::uint8_t>(buffer.data() + 12, got - 12));
            while (received < total) {
                got = bulk(0x81, buffer.data(), buffer.size());
                data(std::span<const std::uint8_t>(buffer.data(), got));
                received += got;
            }
        }
    }

    void openSession() {
        transactionID = 0;
        transact(mtpkit::MTPOp::openSession, {1}, [](std::span<const std::uint8_t>) {});
        transactionID = 0;
    }

private:
    static void check(int error) {
        if (error < 0)
            throw std::runtime_error(libusb_strerror(error));
    }
    static void put16(std::uint8_t *at, std::uint16_t value) { std::memcpy(at, &value, 2); }
    static void put32(std::uint8_t *at, std::uint32_t value) { std::memcpy(at, &value, 4); }
    static std::uint16_t get16(const std::uint8_t *at) {
        std::uint16_t value;
        std::memcpy(&value, at, 2);
        return value;
    }
    static std::uint32_t get32(const std::uint8_t *at) {
        std::uint32_t value;
        std::memcpy(&value, at, 4);
        return value;
    }

    std::size_t bulk(std::uint8_t endpoint, std::uint8_t *data, std::size_t length) {
        int moved = 0;
        check(libusb_bulk_transfer(handle, endpoint, data, static_cast<int>(length), &moved,
                                   timeoutMilliseconds));
        return static_cast<std::size_t>(moved);
    }

    libusb_context *context = nullptr;
    libusb_device_handle *handle = nullptr;
    std::vector<std::uint8_t> buffer;
    std::uint32_t transactionID = 0;
};

// Per-item figures of a step measured in several runs: the median of each.
struct PerItem {
    std::vector<double> wall, cpu, switches, urbs;

    void add(const Usage &used, int items) {
        wall.push_back(used.wall / items * 1000);
        cpu.push_back(used.cpu / items * 1000);
        switches.push_back(double(used.switches) / items);
        urbs.push_back(double(used.urbs) / items);
    }
    // Leaves out the warm-up.
    std::string describe() const {
        char text[160];
        std::snprintf(text, sizeof text, "%.3f ms, CPU %.3f ms, %.1f URBs, %.1f switches",
                      medianAfterWarmUp(wall), medianAfterWarmUp(cpu), medianAfterWarmUp(urbs),
                      medianAfterWarmUp(switches));
        return text;
    }
    static double medianAfterWarmUp(const std::vector<double> &values) {
        return medianOf({values.begin() + warmUps, values.end()});
    }
};

// Our device and the floor's link, each on a phone of its own with the same objects,
// timed in turn in the same runs.
struct Comparison {
    Comparison() { floor.openSession(); }
    ~Comparison() {
        device->queue().runSync([this] { device->close(); });
    }

    // Puts the same object on both phones; its handle, the same on both.
    template <class Content> std::uint32_t addFile(const std::string &name, const Content &content) {
        const std::uint32_t handle = oursPhone.phone.addFile(mtpkit::sim::PhoneStorage::internalID,
                                                             mtpkit::MTPRootHandle, name, content);
        if (floorPhone.phone.addFile(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle, name,
                                     content) != handle)
            throw std::runtime_error("the two phones numbered " + name + " apart");
        return handle;
    }

    // One run: `ours` and `floorWork` (each handling `items` items) timed in turn, with
    // their per-item figures.
    void measure(benchmark::State &state, int items, const std::function<void()> &oursWork,
                 const std::function<void()> &floorWork) {
        const auto counted = [items](const EmulatedPhone &phone, const std::function<void()> &work,
                                     PerItem &perItem) {
            return [&phone, items, &work, &perItem] {
                const Usage before = usageOf(phone);
                work();
                perItem.add(usageOf(phone) - before, items);
            };
        };
        bench::measureInTurn(state, {"ours", counted(oursPhone, oursWork, ours)},
                             {"floor", counted(floorPhone, floorWork, floors)});
    }

    // Prints `name`: our wall time over the floor's, a median over runs, with both sides'
    // figures per item.
    void report(const std::string &name, const char *item) const {
        const double ratio = medianOfRuns("ours", "floor", [](double a, double b) { return a / b; });
        const bool pass = ratio <= 1.0;
        std::printf("%s: %.2fx the synchronous floor; a %s ours %s, floor %s (target: <= 1.00x) %s\n",
                    name.c_str(), ratio, item, ours.describe().c_str(), floors.describe().c_str(),
                    pass ? "PASS" : "FAIL");
        std::fflush(stdout);
    }

    Testbed testbed;
    EmulatedPhone oursPhone{testbed, 2, 5};
    EmulatedPhone floorPhone{testbed, 3, 6};
    std::shared_ptr<mtpkit::MTPDevice> device = openDevice(testbed, oursPhone);
    SynchronousLink floor{floorPhone.location()};
    PerItem ours, floors;
};

} // namespace bench::usb
