#pragma once

#include <memory>
#include <utility>

namespace corvane {

// The slot of a process-wide instance (the clock, the settings, the notice presenter,
// the event log) that code reaches statically and tests replace for a scope.
// Main thread only.
template <class T> class Installed {
public:
    static T *get() { return slot().get(); }
    static void set(std::shared_ptr<T> instance) { slot() = std::move(instance); }
    // The instance itself, to keep it through a nested event loop or to hold it weakly.
    static std::shared_ptr<T> handle() { return slot(); }

    // Installs an instance until the scope ends, then puts the previous one back.
    class Scope {
    public:
        explicit Scope(std::shared_ptr<T> instance) : previous(slot()) { set(std::move(instance)); }
        ~Scope() { set(std::move(previous)); }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        std::shared_ptr<T> previous;
    };

private:
    static std::shared_ptr<T> &slot() {
        static std::shared_ptr<T> instance;
        return instance;
    }
};

} // namespace corvane
