#pragma once

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace bench {

// A timer that should fire at every turn of the main thread's event loop: the longest gap
// between two of its firings, while it runs, is the longest any work kept the main thread.
// Its interval is 1 ms, not 0: the event loop runs a zero timer only when nothing else is
// waiting, so work that lets the loop in by posting events would starve it, while input
// and painting still got their turns.
class LongestStall {
public:
    LongestStall() {
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout, [this] {
            const auto now = std::chrono::steady_clock::now();
            longest = std::max(longest, std::chrono::duration<double>(now - last).count());
            last = now;
        });
        last = std::chrono::steady_clock::now();
        beat.start();
    }

    // The longest gap so far, in seconds.
    double seconds() const { return longest; }

private:
    QTimer beat;
    std::chrono::steady_clock::time_point last;
    double longest = 0;
};

} // namespace bench
