#pragma once

#include "app/platform/DeviceCall.h"
#include "app/platform/MainActor.h"

#include "MTPKit/runtime/SerialQueue.h"

#include <chrono>
#include <functional>
#include <memory>
#include <semaphore>
#include <thread>

namespace corvane::test {

// Runs `action` on the main thread while a coroutine waits for its `call`-th call on a
// queue, before that call has started. The queue is held after each call until the main
// thread has let the coroutine take in the call's end and looked whether another call
// now waits behind the hold. Calls are counted from the first one made after the
// construction, which may be made later, by a clock waking a poll.
class AtCall {
public:
    AtCall(mtpkit::SerialQueue &queue, int call, std::function<void()> action)
        : state(std::make_shared<State>(queue, call, std::move(action))) {
        hold(state, true);
    }

    bool reached() const { return state->reached; }

private:
    struct State {
        State(mtpkit::SerialQueue &queue, int call, std::function<void()> action)
            : queue(queue), call(call), action(std::move(action)) {}

        mtpkit::SerialQueue &queue;
        const int call;
        const std::function<void()> action;
        int seen = 0;
        bool reached = false;
    };

    static void hold(const std::shared_ptr<State> &state, bool first) {
        state->queue.post([state, first] {
            // A bound, so that a coroutine that never calls ends the test instead of hanging it.
            for (int i = 0; first && i < 10000 && deviceCallsInFlight() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            auto looked = std::make_shared<std::binary_semaphore>(0);
            // Posted after the end of the call before this hold, so it is taken in first.
            MainActor::post([state, looked] {
                look(state);
                looked->release();
            });
            looked->acquire();
        });
    }

    static void look(const std::shared_ptr<State> &state) {
        if (deviceCallsInFlight() == 0)
            return; // the coroutine made no further call
        if (++state->seen == state->call) {
            state->reached = true;
            state->action();
            return;
        }
        hold(state, false);
    }

    std::shared_ptr<State> state;
};

} // namespace corvane::test
