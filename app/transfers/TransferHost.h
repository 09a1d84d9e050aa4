#pragma once

#include <QString>

#include "MTPKit/codec/MTPObject.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace corvane {

class ConnectedDevice;
class TransferItem;

// What the transfer manager asks of the application above it: the phones attached now, and
// who hears of finished copies. The app model is the host; tests give their own.
class TransferHost {
public:
    virtual ~TransferHost() = default;

    // The attached phone with this device ID, or none.
    virtual ConnectedDevice *device(std::uint64_t registryID) const = 0;
    // A ready phone with this history key, or none.
    virtual ConnectedDevice *readyDevice(const QString &historyKey) const = 0;
    // An object was made in this phone folder: `made`, when the one who made it knows it.
    virtual void uploadFinished(std::uint64_t deviceID, std::uint32_t storageID, std::uint32_t parent,
                                const std::optional<mtpkit::MTPObject> &made) = 0;
    // An item has finished: completed, failed or cancelled.
    virtual void itemFinished(const std::shared_ptr<TransferItem> &item) = 0;
};

} // namespace corvane
