/*
 * Ties a scan's stop action and optional progress line to the lifetime of an object: both
 * constructors go through `start`, which registers them, and the destructor withdraws them. `id`
 * is set only when a model was found, so it also tells whether there is anything to withdraw.
 */
#include "app/autocopy/ScanRegistration.h"

#include "app/autocopy/AppModelLink.h"
#include "app/transfers/TransferManager.h"

namespace corvane {

ScanRegistration::ScanRegistration(ModelLookup model, std::uint64_t deviceID, std::function<void()> stop,
                                   std::optional<QString> line)
    : model(std::move(model)), deviceID(deviceID), line(std::move(line)) {
    start(std::move(stop));
}

ScanRegistration::ScanRegistration(ModelLookup model, std::uint64_t deviceID)
    : model(std::move(model)), deviceID(deviceID), stopping() {
    // The lambda holds a copy, and copies of a stop_source share one stop state, so its request
    // reaches `stopToken()`.
    start([stopping = stopping]() mutable { stopping.request_stop(); });
}

void ScanRegistration::start(std::function<void()> stop) {
    AppModelLink *app = model();
    if (!app)
        return;
    if (line)
        app->transfers().setLooking(line, deviceID);
    id = app->transfers().registerScan(deviceID, std::move(stop));
}

ScanRegistration::~ScanRegistration() {
    AppModelLink *app = model();
    if (!id || !app)
        return;
    app->transfers().endScan(*id, deviceID);
    if (line)
        app->transfers().setLooking(std::nullopt, deviceID);
}

} // namespace corvane
