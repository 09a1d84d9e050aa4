// The list view over a folder of 100,000 objects, painted offscreen: the main thread's
// processor time to apply the listing to the browser model and the list's rows; from the
// listing's arrival in the browser model to the end of the first paint (the browser's
// sort, the rows' reset and the paint); and the slowest page scroll with its repaint (the
// main thread's processor time) while paging through the whole list.

#include <QScrollBar>

#include "app/ui/files/FileListModel.h"
#include "bench/ShownBrowser.h"

#include "MTPKit/codec/MTPRootHandle.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr int objectCount = 100'000;

// A camera folder: photos and videos, with a folder every thousand objects.
void fill(mtpkit::sim::SimulatedPhone &phone) {
    const std::uint32_t folder =
        phone.addFolder(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle, "Camera");
    for (int i = 0; i < objectCount; ++i) {
        const std::string number = std::to_string(i);
        if (i % 1000 == 0)
            phone.addFolder(mtpkit::sim::PhoneStorage::internalID, folder, "Album " + number);
        else
            phone.addFile(mtpkit::sim::PhoneStorage::internalID, folder,
                          "IMG_" + number + (i % 10 == 0 ? ".mp4" : ".jpg"), "");
    }
}

struct Window : bench::ShownBrowser {
    Window() : ShownBrowser(fill) {
        bench.browser->open(bench.browser->items().front());
        bench::runUntil([this] { return table().rows().rowCount() == objectCount; });
    }
    // Back to the storage's root, whose few rows the list then shows.
    void leaveFolder() {
        bench.browser->goBack();
        bench::runUntil(
            [this] { return !bench.browser->isLoading() && table().rows().rowCount() < objectCount; });
    }
};

// Made on first use, after the application, and gone before it.
std::unique_ptr<Window> shownWindow;

Window &window() {
    if (!shownWindow)
        shownWindow = std::make_unique<Window>();
    return *shownWindow;
}

std::size_t pages = 0;

void firstPaint(benchmark::State &state) {
    Window &shown = window();
    corvane::BrowserModel &browser = *shown.bench.browser;
    for (auto _ : state) {
        shown.leaveFolder();
        std::chrono::steady_clock::time_point arrived;
        const QMetaObject::Connection arrival =
            QObject::connect(&browser, &corvane::BrowserModel::itemsChanged, [&] {
                if (browser.items().size() >= objectCount)
                    arrived = std::chrono::steady_clock::now();
            });
        browser.goForward();
        bench::runUntil([&] { return shown.table().rows().rowCount() == objectCount; });
        shown.view->repaint();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - arrived).count();
        QObject::disconnect(arrival);
        bench::runTimes()["first-paint"].push_back(seconds);
        state.SetIterationTime(seconds);
    }
}

// The main thread's own time from asking for the folder again to the list holding its
// rows: the phone's listing runs on its queue meanwhile, so this is the applying.
void apply(benchmark::State &state) {
    Window &shown = window();
    corvane::BrowserModel &browser = *shown.bench.browser;
    for (auto _ : state) {
        shown.leaveFolder();
        const double start = bench::threadSeconds();
        browser.goForward();
        bench::runUntil([&] { return shown.table().rows().rowCount() == objectCount; });
        const double seconds = bench::threadSeconds() - start;
        bench::runTimes()["apply"].push_back(seconds);
        state.SetIterationTime(seconds);
    }
}

void pageScroll(benchmark::State &state) {
    corvane::FileTableView &table = window().table();
    QScrollBar &bar = *table.verticalScrollBar();
    for (auto _ : state) {
        bar.setValue(0);
        table.viewport()->repaint();
        double slowest = 0;
        std::size_t count = 0;
        while (bar.value() < bar.maximum()) {
            // The main thread's own time: on a shared machine a page that waited for a
            // processor would otherwise count as a slow one.
            const double start = bench::threadSeconds();
            bar.setValue(bar.value() + bar.pageStep());
            table.viewport()->repaint();
            slowest = std::max(slowest, bench::threadSeconds() - start);
            ++count;
        }
        pages = count;
        bench::runTimes()["page-scroll"].push_back(slowest);
        state.SetIterationTime(slowest);
    }
}

} // namespace

BENCH_RUNS(apply, kMillisecond);
BENCH_RUNS(firstPaint, kMillisecond);
BENCH_RUNS(pageScroll, kMillisecond);

void bench::reportFigures() {
    shownWindow.reset();
    if (pages < 1000)
        throw std::runtime_error("paged " + std::to_string(pages) + " times through the list");
    const double applied = bench::median("apply") * 1000;
    bench::report("browser-apply-100k", applied, "%.1f ms", "< 50 ms", applied < 50);
    const double first = bench::median("first-paint") * 1000;
    bench::report("window-list-100k-first-paint", first, "%.1f ms", "< 300 ms", first < 300);
    const double scroll = bench::median("page-scroll") * 1000;
    bench::report("window-list-100k-page-scroll", scroll, "%.2f ms", "< 16 ms", scroll < 16);
}
