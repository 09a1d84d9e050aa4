#pragma once

#include <cstddef>

namespace mtpkit::test {

// Measures, while it lives, the most memory allocated through operator new at one time on
// any thread, above what was allocated when it began. One at a time. The test program
// replaces operator new and delete for this (AllocationPeak.cpp).
class AllocationPeak {
public:
    AllocationPeak();
    ~AllocationPeak();
    AllocationPeak(const AllocationPeak &) = delete;
    AllocationPeak &operator=(const AllocationPeak &) = delete;

    std::size_t bytes() const;
};

} // namespace mtpkit::test
