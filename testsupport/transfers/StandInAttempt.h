#pragma once

#include "app/platform/Completion.h"
#include "app/transfers/TransferAttempt.h"

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace corvane {

// A copy that moves no bytes, for tests and benchmarks of the transfer manager: each
// attempt finishes at once, fails with a given error, or waits at a gate until the test
// opens or fails it. A waiting attempt whose task is cancelled ends with a cancellation
// at the next turn of the event loop, as a real copy ends at its next check.
class StandInAttempt final : public TransferAttempt {
public:
    // What attempts started from now on do.
    void finishAtOnce();
    void holdAtGate();
    void failWith(std::exception_ptr error);

    // The items whose attempts wait at the gate, in the order they arrived.
    std::vector<std::shared_ptr<TransferItem>> waiting() const;
    // Every attempt made, in the order they started.
    const std::vector<std::shared_ptr<TransferItem>> &started() const { return started_; }
    // The reporter of the waiting attempt of `item`.
    std::shared_ptr<ProgressReporter> reporter(const TransferItem &item) const;

    // Ends the waiting attempt of `item`: finished, or failed with `error`.
    void open(const TransferItem &item);
    void fail(const TransferItem &item, std::exception_ptr error);
    // Finishes every attempt from now on, waiting ones first, calling `settle` after each
    // round of them until none waits: for the end of a test, so that no run outlives it.
    void finishAll(const std::function<void()> &settle);

    QCoro::Task<> perform(std::shared_ptr<TransferItem> item, std::shared_ptr<mtpkit::MTPDevice> mtp,
                          std::shared_ptr<ProgressReporter> reporter, std::stop_token stop) override;

private:
    enum class Way { finish, hold, fail };

    struct Gate {
        std::shared_ptr<TransferItem> item;
        std::shared_ptr<ProgressReporter> reporter;
        Completion<void> opened;
    };

    const Gate &gateOf(const TransferItem &item) const;

    Way way = Way::finish;
    std::exception_ptr error;
    std::vector<Gate> gates;
    std::vector<std::shared_ptr<TransferItem>> started_;
};

} // namespace corvane
