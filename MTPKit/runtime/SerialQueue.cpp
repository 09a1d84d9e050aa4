#include "MTPKit/runtime/SerialQueue.h"

#include "MTPKit/runtime/DeveloperLog.h"
#include "MTPKit/runtime/StopScope.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <utility>

namespace mtpkit {

struct SerialQueue::State {
    explicit State(std::string label) : label(std::move(label)) {}

    const std::string label;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::pair<Job, std::stop_token>> jobs;
    bool ending = false;
    std::thread thread;

    static void run(const std::shared_ptr<State> &self) {
        pthread_setname_np(pthread_self(), self->label.substr(0, 15).c_str());
        for (;;) {
            std::pair<Job, std::stop_token> next;
            {
                std::unique_lock lock(self->mutex);
                self->wake.wait(lock, [&] { return self->ending || !self->jobs.empty(); });
                if (self->jobs.empty())
                    return;
                next = std::move(self->jobs.front());
                self->jobs.pop_front();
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

const std::string &SerialQueue::label() const { return state->label; }

bool SerialQueue::isCurrent() const { return state->thread.get_id() == std::this_thread::get_id(); }

void SerialQueue::post(Job job, std::stop_token stop) {
    {
        std::lock_guard lock(state->mutex);
        state->jobs.emplace_back(std::move(job), std::move(stop));
    }
    state->wake.notify_one();
}

} // namespace mtpkit
