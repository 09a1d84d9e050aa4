#pragma once

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace bench {

// The longest time the main thread kept from its event loop while it was being watched: a
// timer that should fire at every turn of the loop, and the longest gap between two of its
// firings. Its interval is 1 ms, not 0: the event loop runs a zero timer only when nothing
// else is waiting, so work that lets the loop in by posting events would starve it, while
// input and painting still got their turns.
class LongestStall {
public:
    LongestStall() {
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout, [this] { note(); });
    }

    void start() {
        longest = 0;
        last = std::chrono::steady_clock::now();
        beat.start();
    }
    // Stops watching; the longest gap, in seconds. Work that held the thread until now
    // counts too, though no beat came after it.
    double stop() {
        note();
        beat.stop();
        return longest;
    }

private:
    void note() {
        const auto now = std::chrono::steady_clock::now();
        longest = std::max(longest, std::chrono::duration<double>(now - last).count());
        last = now;
    }

    QTimer beat;
    double longest = 0;
    std::chrono::steady_clock::time_point last;
};

} // namespace bench
