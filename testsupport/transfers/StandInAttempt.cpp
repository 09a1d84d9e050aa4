/*
 * Stands in for the copying of transfer items: perform records each attempt, then returns, throws
 * or suspends at a gate according to the mode set at that moment. A later mode change leaves
 * attempts already waiting as they are. Tests end those through open, fail or a stop request, and
 * perform then removes its own gate.
 */
#include "testsupport/transfers/StandInAttempt.h"

#include "app/platform/MainActor.h"
#include "app/transfers/TransferItem.h"

#include "MTPKit/runtime/CancellationError.h"

#include <algorithm>
#include <stdexcept>

namespace corvane {

void StandInAttempt::finishAtOnce() { way = Way::finish; }

void StandInAttempt::holdAtGate() { way = Way::hold; }

void StandInAttempt::failWith(std::exception_ptr error) {
    way = Way::fail;
    this->error = std::move(error);
}

std::vector<std::shared_ptr<TransferItem>> StandInAttempt::waiting() const {
    std::vector<std::shared_ptr<TransferItem>> items;
    for (const Gate &gate : gates)
        items.push_back(gate.item);
    return items;
}

// The reference points into the vector, so it holds only until a gate is added or erased.
const StandInAttempt::Gate &StandInAttempt::gateOf(const TransferItem &item) const {
    const auto found =
        std::find_if(gates.begin(), gates.end(), [&](const Gate &gate) { return gate.item.get() == &item; });
    if (found == gates.end())
        throw std::logic_error("No attempt of this item waits at the gate");
    return *found;
}

std::shared_ptr<ProgressReporter> StandInAttempt::reporter(const TransferItem &item) const {
    return gateOf(item).reporter;
}

void StandInAttempt::open(const TransferItem &item) {
    // Copied out of the gate, because the resumed perform erases that gate.
    Completion<void> opened = gateOf(item).opened;
    opened.complete();
}

void StandInAttempt::fail(const TransferItem &item, std::exception_ptr error) {
    Completion<void> opened = gateOf(item).opened;
    opened.fail(std::move(error));
}

void StandInAttempt::finishAll(const std::function<void()> &settle) {
    // Set first, so that attempts started during settle do not wait and keep the loop going.
    finishAtOnce();
    while (!gates.empty()) {
        for (const std::shared_ptr<TransferItem> &item : waiting())
            open(*item);
        settle();
    }
}

QCoro::Task<> StandInAttempt::perform(std::shared_ptr<TransferItem> item, std::shared_ptr<mtpkit::MTPDevice>,
                                      std::shared_ptr<ProgressReporter> reporter, std::stop_token stop) {
    started_.push_back(item);
    if (way == Way::fail)
        std::rethrow_exception(error);
    if (way == Way::finish)
        co_return;
    Completion<void> opened;
    gates.push_back(Gate{item, reporter, opened});
    // If stop was already requested, this callback runs inside its constructor; posting delays the
    // failure instead of raising it on the spot.
    std::stop_callback onStop(stop, [opened] {
        MainActor::post(
            [opened]() mutable { opened.fail(std::make_exception_ptr(mtpkit::CancellationError())); });
    });
    std::exception_ptr ended;
    try {
        co_await opened;
    } catch (...) {
        // Kept rather than thrown on, so that the gate is erased after a failure too.
        ended = std::current_exception();
    }
    std::erase_if(gates, [&](const Gate &gate) { return gate.item == item; });
    if (ended)
        std::rethrow_exception(ended);
}

} // namespace corvane
