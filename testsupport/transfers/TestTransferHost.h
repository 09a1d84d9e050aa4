#pragma once

#include "app/transfers/TransferHost.h"

#include <functional>

namespace corvane::test {

// The transfer manager's host in tests and benchmarks: each answer comes from what the
// test gives; an answer not given finds no phone and tells nobody.
class TestTransferHost final : public TransferHost {
public:
    using Item = std::shared_ptr<TransferItem>;

    std::function<ConnectedDevice *(std::uint64_t registryID)> phones;
    std::function<ConnectedDevice *(const QString &historyKey)> readyPhones;
    std::function<void(std::uint64_t deviceID, std::uint32_t storageID, std::uint32_t parent,
                       const std::optional<mtpkit::MTPObject> &made)>
        onUploadFinished;
    std::function<void(const Item &item)> onItemFinished;

    ConnectedDevice *device(std::uint64_t registryID) const override {
        return phones ? phones(registryID) : nullptr;
    }
    ConnectedDevice *readyDevice(const QString &historyKey) const override {
        return readyPhones ? readyPhones(historyKey) : nullptr;
    }
    void uploadFinished(std::uint64_t deviceID, std::uint32_t storageID, std::uint32_t parent,
                        const std::optional<mtpkit::MTPObject> &made) override {
        if (onUploadFinished)
            onUploadFinished(deviceID, storageID, parent, made);
    }
    void itemFinished(const Item &item) override {
        if (onItemFinished)
            onItemFinished(item);
    }
};

} // namespace corvane::test
