// Deleting a selection of files with the list view shown, offscreen: the main thread's
// processor time from the command to the list showing what is left after the last delete
// and the listing that follows it (the phone's own work runs on its queue meanwhile), for
// a selection of N and of 4N files, with the exponent between them, and the phone
// transactions the larger one takes.

#include "app/ui/files/FileListModel.h"
#include "bench/ShownBrowser.h"

#include "MTPKit/codec/MTPRootHandle.h"

#include <cmath>
#include <string>

namespace {

constexpr int small = 2000;
constexpr int large = 4 * small;
// Files of the folder that are not selected, so the list is not empty at the end.
constexpr int kept = 20;

std::uint32_t storageID() { return mtpkit::sim::PhoneStorage::internalID; }

void addFiles(mtpkit::sim::SimulatedPhone &phone, std::uint32_t folder, int count) {
    for (int i = 0; i < count; ++i)
        phone.addFile(storageID(), folder, "IMG_" + std::to_string(i) + ".jpg", "");
}

// One folder for each size, each holding its selection and the kept files.
void fill(mtpkit::sim::SimulatedPhone &phone) {
    for (const int count : {small, large}) {
        const std::uint32_t folder =
            phone.addFolder(storageID(), mtpkit::MTPRootHandle, "Photos " + std::to_string(count));
        addFiles(phone, folder, count + kept);
    }
}

struct Window : bench::ShownBrowser {
    Window() : ShownBrowser(fill) {
        bench::runUntil([this] { return table().rows().rowCount() > 0; });
    }
};

std::unique_ptr<Window> shownWindow;

Window &window() {
    if (!shownWindow)
        shownWindow = std::make_unique<Window>();
    return *shownWindow;
}

std::size_t largeTransactions = 0;

// Opens the folder of `count` files, selects all but the kept ones and deletes them.
void deleteSelection(benchmark::State &state, int count) {
    Window &shown = window();
    corvane::BrowserModel &browser = *shown.bench.browser;
    mtpkit::sim::SimulatedPhone &phone = shown.bench.phone;
    const std::string name = "Photos " + std::to_string(count);
    const std::uint32_t folder = *phone.find(storageID(), name);
    for (auto _ : state) {
        browser.go(0);
        bench::runUntil([&] { return !browser.isLoading(); });
        const auto entry = std::ranges::find(browser.items(), folder, &mtpkit::MTPObject::handle);
        browser.open(*entry);
        bench::runUntil(
            [&] { return !browser.isLoading() && shown.table().rows().rowCount() == count + kept; });
        corvane::BrowserModel::Selection chosen;
        for (const mtpkit::MTPObject &object : browser.items())
            if (object.name.find("IMG_") == 0 && std::stoi(object.name.substr(4)) >= kept)
                chosen.insert(object.handle);
        browser.setSelection(chosen);

        const std::size_t before = phone.commands().size();
        const double start = bench::threadSeconds();
        bool done = false;
        [](corvane::BrowserModel &browser, bool &done) -> QCoro::Task<> {
            co_await browser.deleteObjects(browser.selectedObjects());
            done = true;
        }(browser, done);
        bench::runUntil(
            [&] { return done && !browser.isLoading() && shown.table().rows().rowCount() == kept; });
        const double seconds = bench::threadSeconds() - start;
        if (count == large)
            largeTransactions = phone.commands().size() - before;
        if (!browser.selection().empty())
            throw std::runtime_error("deleted objects are still selected");
        bench::runTimes()["delete-" + std::to_string(count)].push_back(seconds);
        state.SetIterationTime(seconds);
        // The next run deletes the same number again.
        for (const mtpkit::MTPObject &object : browser.items())
            phone.remove(object.handle);
        addFiles(phone, folder, count + kept);
    }
}

void deleteSmall(benchmark::State &state) { deleteSelection(state, small); }
void deleteLarge(benchmark::State &state) { deleteSelection(state, large); }

} // namespace

BENCH_RUNS(deleteSmall, kMillisecond);
BENCH_RUNS(deleteLarge, kMillisecond);

void bench::reportFigures() {
    shownWindow.reset();
    const double smallMs = bench::median("delete-" + std::to_string(small)) * 1000;
    const double largeMs = bench::median("delete-" + std::to_string(large)) * 1000;
    bench::report("browser-delete-" + std::to_string(small), smallMs, "%.1f ms", "for the exponent", true);
    bench::report("browser-delete-" + std::to_string(large), largeMs, "%.1f ms", "< 1000 ms", largeMs < 1000);
    const double exponent = std::log(largeMs / smallMs) / std::log(4.0);
    bench::report("browser-delete-exponent", exponent, "%.2f", "<= 1.15", exponent <= 1.15);
    // One delete for each file, then the folder and its storage read again once.
    constexpr std::size_t listingAfter = 8;
    bench::report("browser-delete-" + std::to_string(large) + "-transactions",
                  static_cast<double>(largeTransactions), "%.0f",
                  "<= " + std::to_string(large + listingAfter),
                  largeTransactions <= static_cast<std::size_t>(large) + listingAfter);
}
