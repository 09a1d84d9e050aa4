#pragma once

// Shared by the benchmark programs. Each measures with Google Benchmark, keeps the time
// of every run of each measured step, then prints one line per figure,
// "name: value (target: …) PASS|FAIL", which scripts/run-benchmarks checks. A figure is
// the median of the measured runs that follow a warm-up, so one noisy run neither passes
// nor fails it.

#include "MTPKit/device/MTPDevice.h"
#include "testsupport/phone/FakeClock.h"
#include "testsupport/phone/GeneratedContent.h"
#include "testsupport/phone/SimulatedPhone.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

inline constexpr std::uint32_t MiB = 1 << 20;

// Runs of a step that are not counted, then runs that are: register each benchmark with
// ->Repetitions(bench::runs).
inline constexpr int warmUps = 1;
inline constexpr int measuredRuns = 9;
inline constexpr int runs = warmUps + measuredRuns;

// The time of every run of each measured step, in seconds, in order.
inline std::map<std::string, std::vector<double>> &runTimes() {
    static std::map<std::string, std::vector<double>> times;
    return times;
}

// The processor time the calling thread has used, in seconds: what a main thread's step
// costs it, whether or not the machine made it wait for a processor meanwhile.
inline double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Times `work`, keeping the time under `name`.
template <class F> double record(const std::string &name, F &&work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    runTimes()[name].push_back(seconds);
    return seconds;
}

// Times `work` as one iteration of `state`, keeping the time under `name`.
template <class F> void measure(benchmark::State &state, const std::string &name, F &&work) {
    state.SetIterationTime(record(name, std::forward<F>(work)));
}

// A step timed against another in the same runs; its clean-up is not timed.
struct Step {
    std::string name;
    std::function<void()> work;
    std::function<void()> cleanUp = [] {};
};

// Times both steps as one iteration of `state`, one right after the other and each
// first in every other run, so that a machine that is slower for a while (the disk of a
// shared machine) weighs on both alike.
inline void measureInTurn(benchmark::State &state, const Step &a, const Step &b) {
    const bool aFirst = runTimes()[a.name].size() % 2 == 0;
    double seconds = 0;
    for (const Step *step : aFirst ? std::array{&a, &b} : std::array{&b, &a}) {
        seconds += record(step->name, step->work);
        step->cleanUp();
    }
    state.SetIterationTime(seconds);
}

inline std::vector<double> measuredRunsOf(const std::string &name) {
    const auto found = runTimes().find(name);
    if (found == runTimes().end() || found->second.size() <= static_cast<std::size_t>(warmUps))
        throw std::runtime_error(name + " was not measured");
    return {found->second.begin() + warmUps, found->second.end()};
}

inline double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The median time of the runs of `name` after the warm-up.
inline double median(const std::string &name) { return medianOf(measuredRunsOf(name)); }

// The median over the runs after the warm-up of combine(time of a, time of b), both
// times from the same run.
template <class F> double medianOfRuns(const std::string &a, const std::string &b, F combine) {
    const std::vector<double> first = measuredRunsOf(a);
    const std::vector<double> second = measuredRunsOf(b);
    std::vector<double> combined;
    for (std::size_t run = 0; run < std::min(first.size(), second.size()); ++run)
        combined.push_back(combine(first[run], second[run]));
    return medianOf(combined);
}

inline void report(const std::string &name, double value, const char *format, const std::string &target,
                   bool pass) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    std::printf("%s: %s (target: %s) %s\n", name.c_str(), text, target.c_str(), pass ? "PASS" : "FAIL");
    std::fflush(stdout);
}

// Registers `function` as a measured step: one iteration a run, bench::runs runs, each run
// timed by what the function gives state.SetIterationTime, shown in `unit` (kMillisecond…).
#define BENCH_RUNS(function, unit)                                                                           \
    BENCHMARK(function)->Iterations(1)->Repetitions(bench::runs)->UseManualTime()->Unit(benchmark::unit)

// Defined by each program that takes the shared main (bench/BenchMain.cpp): checks what its
// runs did and prints its lines, while the application still runs.
void reportFigures();

inline int runBenchmarks(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Writes `size` bytes of the simulated phone's generated content of `seed` to a new file.
inline void writeGeneratedFile(const std::filesystem::path &path, std::uint64_t size, std::uint64_t seed) {
    std::vector<std::uint8_t> bytes(size);
    mtpkit::sim::GeneratedContent(size, seed).read(0, bytes);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("cannot write " + path.string());
    ::close(fd);
}

// Waits until the file system holding `folder` has written out what is pending (a removed
// file's blocks included), so the next step does not pay for the one before.
inline void settleDisk(const std::filesystem::path &folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + folder.string());
    ::syncfs(fd);
    ::close(fd);
}

// Bytes of this process's memory, from /proc/self/status ("VmRSS", "VmHWM").
inline std::uint64_t statusBytes(const std::string &field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    throw std::runtime_error("no " + field + " in /proc/self/status");
}

// Starts the peak resident size afresh from the present one.
inline void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A simulated phone with an internal storage in memory and a device with an open session
// to it, in process.
struct PhoneWithDevice {
    PhoneWithDevice() {
        phone.addStorage(mtpkit::sim::PhoneStorage::internal());
        device = std::make_shared<mtpkit::MTPDevice>(1, phone.transportFactory(),
                                                     mtpkit::MTPDevice::OwnerLookup{}, clock);
        device->queue().runSync([this] { device->open(); });
    }

    std::shared_ptr<mtpkit::sim::FakeClock> clock = std::make_shared<mtpkit::sim::FakeClock>();
    mtpkit::sim::SimulatedPhone phone{mtpkit::sim::PhoneIdentity{}, clock};
    std::shared_ptr<mtpkit::MTPDevice> device;
};

// Downloads an object into `partial` and waits until it is placed at `target`.
inline void downloadAndPlace(mtpkit::MTPDevice &device, std::uint32_t handle, std::uint64_t size,
                             const std::filesystem::path &partial, const std::filesystem::path &target) {
    std::shared_ptr<mtpkit::BackgroundWriter> writer = device.queue().runSync([&] {
        return device.downloadFile(handle, size, 0, partial, target, false, std::nullopt, 8 * MiB,
                                   std::nullopt, std::make_shared<mtpkit::PartialRecord>());
    });
    std::promise<std::exception_ptr> placed;
    writer->completed([&placed](std::exception_ptr outcome) { placed.set_value(outcome); });
    if (std::exception_ptr error = placed.get_future().get())
        std::rethrow_exception(error);
}

} // namespace bench
