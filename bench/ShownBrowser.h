#pragma once

// Shared by the window's benchmark programs: the browser of the connected phone's internal
// storage, shown in its list view at the window's opening size, offscreen.

#include "app/ui/browser/BrowserView.h"
#include "app/ui/files/FileTableView.h"
#include "bench/BrowserBench.h"

#include <functional>
#include <memory>

namespace bench {

struct ShownBrowser {
    // `fill` puts the objects on the phone before it is opened.
    explicit ShownBrowser(const std::function<void(mtpkit::sim::SimulatedPhone &)> &fill) : bench(fill) {
        bench.load();
        view = std::make_unique<corvane::BrowserView>(*bench.browser);
        view->resize(1100, 640);
        view->show();
    }
    corvane::FileTableView &table() const { return *view->tableView(); }

    BrowserBench bench;
    std::unique_ptr<corvane::BrowserView> view;
};

} // namespace bench
