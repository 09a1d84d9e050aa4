// A subfolder search over 10,000 folders of the in-process simulated phone, each holding
// a match, until it stops at its limit of 5,000 results: the main thread's CPU time for
// the walk (the phone's own work runs on its queue).

#include "bench/BrowserBench.h"

#include "MTPKit/codec/MTPRootHandle.h"

#include <vector>

namespace {

constexpr int folderCount = 10'000;

void fill(mtpkit::sim::SimulatedPhone &phone) {
    for (int i = 0; i < folderCount; ++i) {
        const std::string number = std::to_string(i);
        const std::uint32_t folder =
            phone.addFolder(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle, "Folder " + number);
        phone.addFile(mtpkit::sim::PhoneStorage::internalID, folder, "match " + number + ".jpg", "");
        phone.addFile(mtpkit::sim::PhoneStorage::internalID, folder, "other " + number + ".jpg", "");
    }
}

std::size_t found = 0;
std::vector<double> cpuTimes; // of every run, the warm-up first

void search(benchmark::State &state) {
    static bench::BrowserBench phone(fill);
    corvane::BrowserModel &browser = *phone.browser;
    browser.setSearchScope(corvane::BrowserModel::SearchScope::subfolders);
    browser.setSearchText(QStringLiteral("match"));
    for (auto _ : state) {
        bench::measure(state, "walk", [&] {
            const double start = bench::threadSeconds();
            browser.runSearch();
            bench::runUntil([&] { return !browser.isSearching(); });
            cpuTimes.push_back(bench::threadSeconds() - start);
        });
        found = browser.searchResults() ? browser.searchResults()->size() : 0;
    }
}

} // namespace

BENCH_RUNS(search, kMillisecond);

void bench::reportFigures() {
    if (found != corvane::BrowserModel::searchLimit)
        throw std::runtime_error("found " + std::to_string(found) + " objects");
    const double cpu =
        bench::medianOf(std::vector<double>(cpuTimes.begin() + bench::warmUps, cpuTimes.end())) * 1000;
    bench::report("browser-search-10k-folders", cpu, "%.1f ms of main-thread CPU", "< 200 ms", cpu < 200);
}
