/*
 * Tests deviceCall and queueCall, which run a job on a serial queue while a coroutine awaits it,
 * then resume the coroutine on the main thread with the job's result or exception. Each test
 * starts a coroutine without awaiting it and lets ManualClock run the pending work through
 * settle() or advance(). The coroutine leaves its findings in the test's locals, which are read
 * only afterwards. Latches fix the order of events between the main thread and the queue's thread
 * where a test depends on it.
 */
#include <QObject>
#include <QPointer>

#include "app/platform/DeviceCall.h"
#include "app/platform/MainActor.h"
#include "testsupport/app/AddressSanitizer.h"
#include "testsupport/app/InstalledManualClock.h"

#include "MTPKit/runtime/MTPError.h"
#include "MTPKit/runtime/SerialQueue.h"
#include "MTPKit/runtime/StopScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;

namespace {

// The smallest device: a serial queue, as every phone's device has.
class TestDevice {
public:
    explicit TestDevice(std::atomic<bool> *destroyedOnMainThread = nullptr)
        : destroyedOnMainThread(destroyedOnMainThread) {}
    // Runs on whichever thread drops the last shared_ptr, so the flag tells where the device was
    // let go. With a null pointer nothing is recorded.
    ~TestDevice() {
        if (destroyedOnMainThread != nullptr)
            *destroyedOnMainThread = MainActor::isMainThread();
    }
    mtpkit::SerialQueue &queue() { return serialQueue; }

private:
    // Not owned: the flag has to outlive the device, as it is written during destruction.
    std::atomic<bool> *destroyedOnMainThread;
    mtpkit::SerialQueue serialQueue{"Corvane.MTP.Test"};
};

// Holds a job on the device's queue until the test lets it go.
struct Gate {
    std::latch entered{1};
    std::latch released{1};
    // Called on the queue's thread, which it blocks. The test waits for entered to know the job is
    // running, and must count released down before settling, or the job could never end.
    void pass() {
        entered.count_down();
        released.wait();
    }
};

// A model object whose coroutine outlives it, the way a window's model can be closed
// while it waits for the phone.
class Owner : public QObject {
public:
    std::string name;

    QCoro::Task<> rename(std::shared_ptr<TestDevice> device, Gate &gate, bool &resumed) {
        // Taken before the first suspension, while this is certainly valid. QPointer turns null
        // when the QObject is destroyed.
        QPointer<Owner> self(this);
        // The result goes into a local of the coroutine and not straight into name, because the
        // owner may be gone by the time the call returns.
        std::string newName = co_await deviceCall(device, {}, [&gate](TestDevice &) {
            gate.pass();
            return std::string("renamed");
        });
        // resumed refers to a variable of the test and not to a member, so it can be set before
        // self is checked.
        resumed = true;
        if (!self)
            co_return;
        name = newName;
    }
};

} // namespace

TEST(DeviceCall, RunsTheJobOnTheDeviceQueueAndResumesOnTheMainThreadWithItsResult) {
    auto device = std::make_shared<TestDevice>();
    // Starts empty, so a coroutine that never got its result fails the comparison instead of
    // matching a leftover value.
    std::optional<int> result;
    bool ranOnQueue = false;
    bool resumedOnMain = false;
    // The captures live in the lambda object and not in the coroutine's frame, so call and the
    // locals it refers to must stay in scope until settle() has let the coroutine finish.
    auto call = [&]() -> QCoro::Task<> {
        result = co_await deviceCall(device, {}, [&](TestDevice &target) {
            ranOnQueue = target.queue().isCurrent();
            return 42;
        });
        resumedOnMain = MainActor::isMainThread();
    };
    call();
    ManualClock::settle();
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(ranOnQueue);
    EXPECT_TRUE(resumedOnMain);
}

TEST(DeviceCall, AnExceptionThrownByTheJobReachesTheCallerOnTheMainThread) {
    auto device = std::make_shared<TestDevice>();
    std::optional<std::string> caught;
    bool caughtOnMain = false;
    auto call = [&]() -> QCoro::Task<> {
        // Catching the concrete type checks that the exception crosses the threads as itself, with
        // its description intact.
        try {
            co_await deviceCall(device, {}, [](TestDevice &) { throw mtpkit::MTPError::notConnected(); });
        } catch (const mtpkit::MTPError &error) {
            caught = error.description();
            caughtOnMain = MainActor::isMainThread();
        }
    };
    call();
    ManualClock::settle();
    EXPECT_EQ(caught, mtpkit::MTPError::notConnected().description());
    EXPECT_TRUE(caughtOnMain);
}

TEST(DeviceCall, AnyQueueCanBeAwaited) {
    auto queue = std::make_shared<mtpkit::SerialQueue>("Corvane.Test");
    std::optional<std::string> result;
    auto call = [&]() -> QCoro::Task<> {
        result =
            co_await queueCall(queue, {}, [&] { return queue->isCurrent() ? "on the queue" : "elsewhere"; });
    };
    call();
    ManualClock::settle();
    EXPECT_EQ(result, "on the queue");
}

TEST(DeviceCall, ACallerStoppedBeforeTheJobsTurnIsCancelledAndTheJobNeverRuns) {
    auto device = std::make_shared<TestDevice>();
    Gate gate;
    // Occupies the serial queue first, so that the job of the call below can only wait in line
    // behind it.
    device->queue().post([&] { gate.pass(); });
    std::stop_source stop;
    bool ran = false;
    bool cancelled = false;
    auto call = [&]() -> QCoro::Task<> {
        try {
            co_await deviceCall(device, stop.get_token(), [&](TestDevice &) { ran = true; });
        } catch (const mtpkit::CancellationError &) {
            cancelled = true;
        }
    };
    call();
    gate.entered.wait();
    // The stop must come before the gate is released. The other way round, the queue could reach
    // the job before the stop was requested, and ran would become true.
    stop.request_stop();
    gate.released.count_down();
    ManualClock::settle();
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(ran);
}

TEST(DeviceCall, AStoppedCallerStillWaitsForTheJobToEnd) {
    auto device = std::make_shared<TestDevice>();
    std::stop_source stop;
    std::latch started(1);
    std::atomic<bool> jobEnded = false;
    bool jobEndedBeforeResume = false;
    bool sawStop = false;
    auto call = [&]() -> QCoro::Task<> {
        co_await deviceCall(device, stop.get_token(), [&](TestDevice &) {
            started.count_down();
            // The job sees the caller's stop through currentStop(), without being handed the
            // token. If the stop did not reach it, this loop would never end.
            while (!mtpkit::currentStop().stop_requested())
                std::this_thread::yield();
            sawStop = true;
            jobEnded = true;
        });
        // Reached only if the call returns normally although its caller was stopped. Resuming
        // right at the stop request could read jobEnded while it is still false.
        jobEndedBeforeResume = jobEnded;
    };
    call();
    // Makes sure the stop hits a running job. A stop before its turn would cancel the call
    // instead, as in the test above.
    started.wait();
    EXPECT_EQ(deviceCallsInFlight(), 1);
    stop.request_stop();
    ManualClock::settle();
    EXPECT_TRUE(sawStop);
    EXPECT_TRUE(jobEndedBeforeResume);
    EXPECT_EQ(deviceCallsInFlight(), 0);
}

TEST(DeviceCall, TheCallKeepsTheDeviceAliveAndDropsItOnTheMainThread) {
    std::atomic<bool> destroyedOnMain = false;
    Gate gate;
    bool resumed = false;
    auto call = [&](std::shared_ptr<TestDevice> device) -> QCoro::Task<> {
        // Moving the parameter leaves the coroutine without a reference of its own, so the device
        // lives on only through the call.
        co_await deviceCall(std::move(device), {}, [&gate](TestDevice &) { gate.pass(); });
        resumed = true;
    };
    call(std::make_shared<TestDevice>(&destroyedOnMain));
    gate.entered.wait();
    gate.released.count_down();
    ManualClock::settle();
    EXPECT_TRUE(resumed);
    EXPECT_TRUE(destroyedOnMain) << "the last reference was dropped on the queue's own thread";
}

TEST(DeviceCall, ACallerWhoseOwnerWasDestroyedWhileWaitingEndsWithoutTouchingIt) {
    if (!builtWithAddressSanitizer())
        GTEST_SKIP() << "only AddressSanitizer sees a write into the destroyed owner";
    auto device = std::make_shared<TestDevice>();
    Gate gate;
    bool resumed = false;
    auto *owner = new Owner;
    owner->rename(device, gate, resumed);
    gate.entered.wait();
    // The job is still held at the gate here, so the coroutine is suspended and will find self
    // null when it resumes.
    delete owner;
    gate.released.count_down();
    ManualClock::settle();
    EXPECT_TRUE(resumed); // and AddressSanitizer saw no use of the deleted owner
}

TEST(DeviceCall, AManualClockLetsADeviceCallStartedByOneSleeperEndBeforeWakingTheNext) {
    InstalledManualClock clock;
    auto device = std::make_shared<TestDevice>();
    std::vector<std::string> order;
    auto poll = [&]() -> QCoro::Task<> {
        co_await Clock::shared().sleep(std::chrono::seconds(1));
        co_await deviceCall(device, {}, [](TestDevice &) {
            // A phone that takes a moment to answer.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        });
        order.push_back("poll answered");
    };
    auto later = [&]() -> QCoro::Task<> {
        co_await Clock::shared().sleep(std::chrono::seconds(2));
        order.push_back("later sleeper");
    };
    poll();
    later();
    // One step passes both deadlines, at 1 and 2 seconds. The 20 ms of the job are real time, so
    // waking the second sleeper without waiting for the call would put "later sleeper" first.
    clock->advance(std::chrono::seconds(3));
    EXPECT_EQ(order, (std::vector<std::string>{"poll answered", "later sleeper"}));
}
