#pragma once

// Shared by the browser's benchmark programs: a browser of the internal storage of the
// connected phone.

#include "app/browser/BrowserModel.h"
#include "bench/ConnectedPhone.h"

#include <functional>
#include <memory>
#include <stdexcept>

namespace bench {

class BrowserBench : public ConnectedPhone {
public:
    // `fill` puts the objects on the phone before it is opened.
    explicit BrowserBench(const std::function<void(mtpkit::sim::SimulatedPhone &)> &fill)
        : ConnectedPhone(fill),
          browser(std::make_unique<corvane::BrowserModel>(*device, device->storages().front(), transfers)) {}

    // Lists the shown folder and waits for the listing.
    void load() {
        browser->reload();
        runUntil([&] { return !browser->isLoading(); });
        if (browser->errorMessage())
            throw std::runtime_error(browser->errorMessage()->toStdString());
    }

    std::unique_ptr<corvane::BrowserModel> browser;
};

} // namespace bench
