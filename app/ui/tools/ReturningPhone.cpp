/*
 * Connects to the phones' change signal with the sheet as context, so Qt drops the callback with
 * the sheet; phones already present wait for the next change.
 */
#include "app/ui/tools/ReturningPhone.h"

#include "app/appmodel/AppModel.h"

namespace corvane {

void followReturningPhone(QObject &sheet, AppModel &phones,
                          std::function<void(ConnectedDevice &)> reconnect) {
    QObject::connect(&phones, &AppModel::devicesChanged, &sheet, [&phones, reconnect = std::move(reconnect)] {
        for (const AppModel::Device &device : phones.devices())
            reconnect(*device);
    });
}

} // namespace corvane
