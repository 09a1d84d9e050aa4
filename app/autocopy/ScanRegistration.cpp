#include "app/autocopy/ScanRegistration.h"

#include "app/autocopy/AppModelLink.h"
#include "app/transfers/TransferManager.h"

namespace corvane {

ScanRegistration::ScanRegistration(ModelLookup model, std::uint64_t deviceID, std::function<void()> stop,
                                   std::optional<QString> line)
    : model(std::move(model)), deviceID(deviceID), line(std::move(line)) {
    AppModelLink *app = this->model();
    if (!app)
        return;
    if (this->line)
        app->transfers().setLooking(this->line, deviceID);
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
