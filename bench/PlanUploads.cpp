// Planning an app backup's copy of a folder of 10,000 files into a phone folder that
// lists 10,000 objects, half of them the same files under names in other letter case: the
// whole plan, and the longest time the main thread does nothing else meanwhile.

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include "app/appbackup/PlanUploads.h"
#include "app/phones/ConnectedDevice.h"
#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "bench/BenchSupport.h"

#include "MTPKit/MTPRootHandle.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

constexpr int fileCount = 10'000;
constexpr std::uint32_t internal = mtpkit::sim::PhoneStorage::internalID;

void runUntil(const std::function<bool()> &done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

struct Scene {
    Scene() {
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        phone.addStorage(mtpkit::sim::PhoneStorage::internal());
        for (int index = 0; index < fileCount; ++index) {
            const std::string number = std::to_string(index);
            std::ofstream(local / ("IMG_" + number + ".jpg")) << "12345";
            // Every other computer file is on the phone; the rest of the phone's folder is
            // other files.
            phone.addFile(internal, mtpkit::MTPRootHandle,
                          index % 2 == 0 ? "img_" + number + ".JPG" : "Other " + number + ".mp4", "abcde");
        }
        device = std::make_unique<corvane::ConnectedDevice>(
            mtpkit::MTPInterfaceDescriptor{.registryID = 7, .productName = "Pixel 7", .vendorName = "Google"},
            std::make_shared<mtpkit::MTPDevice>(7, phone.transportFactory(), mtpkit::MTPDevice::OwnerLookup{},
                                                clock));
        bool connected = false;
        [](corvane::ConnectedDevice &device, bool &connected) -> QCoro::Task<> {
            co_await device.connect();
            connected = true;
        }(*device, connected);
        runUntil([&] { return connected; });
    }
    ~Scene() { device->disconnect(); }

    QTemporaryDir home;
    QTemporaryDir files;
    const std::filesystem::path local = corvane::Convert::toPath(files.path());
    corvane::Defaults::Scope settings{
        std::make_shared<corvane::Defaults>(corvane::Defaults::standardFile(), [](const QString &) {})};
    std::shared_ptr<mtpkit::sim::FakeClock> clock = std::make_shared<mtpkit::sim::FakeClock>();
    mtpkit::sim::SimulatedPhone phone{mtpkit::sim::PhoneIdentity{}, clock};
    std::unique_ptr<corvane::ConnectedDevice> device;
};

Scene &scene() {
    static Scene made;
    return made;
}

std::vector<double> stalls;
std::size_t planned = 0;

void planTenThousand(benchmark::State &state) {
    Scene &made = scene();
    for (auto _ : state) {
        corvane::CopyPlan plan;
        bool done = false;
        // A timer that should fire at every turn of the event loop: the longest gap between
        // two of its firings is the longest the planning kept the main thread.
        double longest = 0;
        auto last = std::chrono::steady_clock::now();
        QTimer beat;
        beat.setInterval(0);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const auto now = std::chrono::steady_clock::now();
            longest = std::max(longest, std::chrono::duration<double>(now - last).count());
            last = now;
        });
        bench::measure(state, "plan", [&] {
            beat.start();
            last = std::chrono::steady_clock::now();
            [](corvane::ConnectedDevice &device, std::filesystem::path from, corvane::CopyPlan &plan,
               bool &done) -> QCoro::Task<> {
                co_await corvane::planUploads(device, from, internal, mtpkit::MTPRootHandle,
                                              "Internal shared storage", plan, [] {}, {});
                done = true;
            }(*made.device, made.local, plan, done);
            runUntil([&] { return done; });
            beat.stop();
        });
        stalls.push_back(longest);
        planned = plan.copies.size() + static_cast<std::size_t>(plan.upToDate);
    }
}

} // namespace

BENCHMARK(planTenThousand)
    ->Iterations(1)
    ->Repetitions(bench::runs)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    bench::runBenchmarks(argc, argv);
    if (planned != fileCount)
        throw std::runtime_error("planned " + std::to_string(planned) + " files");
    const double total = bench::median("plan") * 1000;
    const double stall =
        bench::medianOf(std::vector<double>(stalls.begin() + bench::warmUps, stalls.end())) * 1000;
    const bool pass = total < 300 && stall < 50;
    char text[96];
    std::snprintf(text, sizeof text, "%.0f ms in all, longest stall %.1f ms", total, stall);
    std::printf("plan-uploads-10k: %s (target: < 300 ms in all, longest stall < 50 ms) %s\n", text,
                pass ? "PASS" : "FAIL");
    std::fflush(stdout);
}
