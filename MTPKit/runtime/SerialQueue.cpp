#include "MTPKit/runtime/SerialQueue.h"

#include "MTPKit/runtime/DeveloperLog.h"
#include "MTPKit/runtime/SignalStack.h"
#include "MTPKit/runtime/StopScope.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <utility>

namespace mtpkit {

namespace {

// How long a queue that ran out of jobs looks for the next one before it sleeps. A phone's
// jobs come in runs (the next file of a folder, the next step of a copy), each posted a
// few microseconds after the last ended; catching it awake saves a wake-up, which costs
// more than the job itself for a small file. Short, as every job ends with it.
constexpr std::chrono::microseconds lookForNextJob{15};
// How long a caller that waits for a job looks for its end before it sleeps: as long as
// one small file's transaction.
constexpr std::chrono::microseconds lookForJobEnd{50};

// Tells the processor that this thread is only waiting, so it spends less on the loop.
void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Waits awake until `seen` or for `longest`, whichever comes first, without a system
// call: on a virtual machine even a yield costs more than the wait it saves. True when
// `seen`.
template <class Seen> bool lookAwhile(std::chrono::microseconds longest, Seen seen) {
    const auto until = std::chrono::steady_clock::now() + longest;
    while (!seen()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        relax();
    }
    return true;
}

} // namespace

struct SerialQueue::State {
    explicit State(std::string label) : label(std::move(label)) {}

    const std::string label;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::pair<Job, std::stop_token>> jobs;
    bool ending = false;
    std::atomic<std::uint64_t> posted = 0; // jobs posted in all, read without the lock
    std::thread thread;

    // With every one of the `taken` jobs posted so far taken, waits awake a moment for the
    // next.
    void lookForNext(std::uint64_t taken) const {
        lookAwhile(lookForNextJob, [&] { return posted.load(std::memory_order_acquire) != taken; });
    }

    static void run(const std::shared_ptr<State> &self) {
        const SignalStack crashHandlerStack;
        pthread_setname_np(pthread_self(), self->label.substr(0, 15).c_str());
        std::uint64_t taken = 0;
        for (;;) {
            std::pair<Job, std::stop_token> next;
            self->lookForNext(taken);
            {
                std::unique_lock lock(self->mutex);
                self->wake.wait(lock, [&] { return self->ending || !self->jobs.empty(); });
                if (self->jobs.empty())
                    return;
                next = std::move(self->jobs.front());
                self->jobs.pop_front();
                ++taken;
            }
            StopScope scope(std::move(next.second));
            try {
                next.first();
            } catch (const std::exception &error) {
                logDeveloper(self->label + ": a posted job failed: " + error.what());
            } catch (...) {
                logDeveloper(self->label + ": a posted job failed");
            }
        }
    }
};

SerialQueue::SerialQueue(std::string label) : state(std::make_shared<State>(std::move(label))) {
    state->thread = std::thread([self = state] { State::run(self); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(state->mutex);
        state->ending = true;
    }
    state->wake.notify_all();
    if (isCurrent())
        state->thread.detach();
    else
        state->thread.join();
}

void SerialQueue::runAndWait(Job job, std::stop_token stop) {
    enum : std::uint32_t { running, ran, sleeping };
    // Shared with the job: it may still be ending after the waiter has gone.
    auto progress = std::make_shared<std::atomic<std::uint32_t>>(running);
    // The job swaps the flag and the waiter claims its sleep with a compare-exchange: each
    // is a full barrier, so one of them always sees the other. A plain release store
    // before notify_one is not enough, as the library's notify first reads whether anyone
    // waits, and that read may pass the store: a caller then slept for ever with the job
    // long done.
    post(
        [progress, job = std::move(job)] {
            job();
            if (progress->exchange(ran) == sleeping)
                progress->notify_one();
        },
        std::move(stop));
    if (lookAwhile(lookForJobEnd, [&] { return progress->load(std::memory_order_acquire) == ran; }))
        return;
    std::uint32_t expected = running;
    if (progress->compare_exchange_strong(expected, sleeping))
        progress->wait(sleeping);
}

const std::string &SerialQueue::label() const { return state->label; }

bool SerialQueue::isCurrent() const { return state->thread.get_id() == std::this_thread::get_id(); }

void SerialQueue::post(Job job, std::stop_token stop) {
    {
        std::lock_guard lock(state->mutex);
        state->jobs.emplace_back(std::move(job), std::move(stop));
        state->posted.fetch_add(1, std::memory_order_release);
    }
    state->wake.notify_one();
}

} // namespace mtpkit
