// What the browser does with a folder of 100,000 objects on the main thread: arranging it
// for display (natural name order, folders first) and grouping it by kind; and one
// keystroke of the live filter over it, matching about half.

#include "app/browser/FileGrouping.h"
#include "bench/BrowserBench.h"

#include "MTPKit/codec/MTPRootHandle.h"

#include <array>

namespace {

constexpr int objectCount = 100'000;

// Every 100th object a folder; the files alternate "IMG_…" and "Scan …", over six kinds.
void fill(mtpkit::sim::SimulatedPhone &phone) {
    constexpr std::array<const char *, 6> extensions = {"jpg", "mp4", "pdf", "txt", "mp3", "docx"};
    const std::uint32_t folder =
        phone.addFolder(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle, "Everything");
    for (int i = 0; i < objectCount; ++i) {
        const std::string number = std::to_string(i);
        if (i % 100 == 0)
            phone.addFolder(mtpkit::sim::PhoneStorage::internalID, folder, "Folder " + number);
        else
            phone.addFile(mtpkit::sim::PhoneStorage::internalID, folder,
                          (i % 2 == 0 ? "IMG_" : "Scan ") + number + "." + extensions[i % extensions.size()],
                          "");
    }
}

// The browser showing the big folder, made once on first use (after the application).
bench::BrowserBench &bigFolder() {
    static bench::BrowserBench made(fill);
    static const bool entered = [] {
        made.load();
        made.browser->open(made.browser->items().front());
        bench::runUntil([] { return !made.browser->isLoading(); });
        return true;
    }();
    (void)entered;
    return made;
}

std::size_t shown = 0;
std::size_t groups = 0;
std::size_t filtered = 0;

const corvane::SortOrder byName = {
    {corvane::SortComparator::Key::name, corvane::SortComparator::Order::ascending}};
const corvane::SortOrder bySize = {
    {corvane::SortComparator::Key::size, corvane::SortComparator::Order::ascending}};

void arrange(benchmark::State &state) {
    corvane::BrowserModel &browser = *bigFolder().browser;
    for (auto _ : state) {
        // Sorted afresh: the order kept from the last sort is another one.
        browser.setSortOrder(bySize);
        browser.displayedItems(false);
        browser.setSortOrder(byName);
        bench::measure(state, "arrange", [&] {
            const std::vector<mtpkit::MTPObject> items = browser.displayedItems(false);
            const auto grouped = corvane::FileGrouping(corvane::FileGrouping::Case::kind)
                                     .groups(items, std::chrono::system_clock::now());
            shown = items.size();
            groups = grouped->size();
        });
    }
}

void filter(benchmark::State &state) {
    corvane::BrowserModel &browser = *bigFolder().browser;
    for (auto _ : state) {
        browser.setSearchText(QString());
        browser.displayedItems(false);
        bench::measure(state, "filter", [&] {
            browser.setSearchText(QStringLiteral("img"));
            filtered = browser.displayedItems(false).size();
        });
    }
}

} // namespace

BENCH_RUNS(arrange, kMillisecond);
BENCH_RUNS(filter, kMillisecond);

void bench::reportFigures() {
    if (shown != objectCount || groups != 6 || filtered != objectCount / 2 - objectCount / 100)
        throw std::runtime_error("arranged " + std::to_string(shown) + " objects in " +
                                 std::to_string(groups) + " groups, filtered " + std::to_string(filtered));
    const double arranged = bench::median("arrange") * 1000;
    bench::report("browser-arrange-100k", arranged, "%.1f ms", "< 250 ms", arranged < 250);
    const double keystroke = bench::median("filter") * 1000;
    bench::report("browser-filter-100k", keystroke, "%.1f ms", "< 50 ms", keystroke < 50);
}
