#pragma once

#include "MTPKit/device/MTPDevice.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <stop_token>

namespace corvane {

class ProgressReporter;
class TransferItem;

// One attempt at copying one item: the download or the upload itself, which a run starts
// in the item's task. Returns when the copy is done; throws its failure, or a cancellation
// once `stop` (the item task's token) was stopped. Runs on the main thread.
class TransferAttempt {
public:
    virtual ~TransferAttempt() = default;

    virtual QCoro::Task<> perform(std::shared_ptr<TransferItem> item, std::shared_ptr<mtpkit::MTPDevice> mtp,
                                  std::shared_ptr<ProgressReporter> reporter, std::stop_token stop) = 0;
};

} // namespace corvane
