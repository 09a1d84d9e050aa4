#pragma once

// How a cost grows with the work: an operation measured at N and at 4N items in the same
// run, and the exponent of the growth between them (1 when the cost is linear, 2 when it is
// quadratic). A per-item call that walks a whole list or lists a whole folder shows as an
// exponent near 2 long before a person meets it.

#include "bench/BenchSupport.h"

#include <cmath>
#include <string>

namespace bench {

inline constexpr double growthTarget = 1.15;

// The exponent of a cost that went from `atN` to `at4N`; 0 for a cost that stays nothing.
inline double growthExponent(double atN, double at4N) {
    if (at4N <= 0)
        return 0;
    return atN <= 0 ? HUGE_VAL : std::log(at4N / atN) / std::log(4.0);
}

// Prints the exponent of `what` ("ms", "objects read"…) between N and 4N items of `items`
// ("files"…).
inline void reportGrowth(const std::string &name, int n, const std::string &items, double atN, double at4N,
                         const std::string &what) {
    const double exponent = growthExponent(atN, at4N);
    char text[160];
    std::snprintf(text, sizeof text, "exponent %.2f (%d %s: %.1f %s, %d: %.1f %s)", exponent, n,
                  items.c_str(), atN, what.c_str(), 4 * n, at4N, what.c_str());
    std::printf("%s: %s (target: ≤ %.2f) %s\n", name.c_str(), text, growthTarget,
                exponent <= growthTarget ? "PASS" : "FAIL");
    std::fflush(stdout);
}

} // namespace bench
