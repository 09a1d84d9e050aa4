/*
 * Replaces the global operator new and delete with versions that share atomic counters. While an
 * AllocationPeak lives, an allocation adds to the running total and may raise the peak, and a
 * release subtracts.
 */
#include "MTPKit/tests/AllocationPeak.h"

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace {

std::atomic<bool> measuring{false};
// Bytes allocated since the measurement began, less those freed (of any age).
std::atomic<std::int64_t> held{0};
// Starts at 0 and only rises during a measurement, so freeing older blocks, which can take the
// total below zero, never makes it negative.
std::atomic<std::int64_t> highest{0};

void *allocate(std::size_t size) {
    // malloc(0) may return null, which would pass for a failure on the next line.
    void *block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    if (measuring.load(std::memory_order_relaxed)) {
        // The usable size can exceed the request, but release() can read it back from the block,
        // so both sides count the same number.
        const auto size = static_cast<std::int64_t>(malloc_usable_size(block));
        const std::int64_t now = held.fetch_add(size, std::memory_order_relaxed) + size;
        std::int64_t seen = highest.load(std::memory_order_relaxed);
        // A failed exchange reloads the peak into seen, so the loop ends once this total is stored
        // or another thread's is as high.
        while (now > seen && !highest.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
        }
    }
    return block;
}

void release(void *block) noexcept {
    if (!block)
        return;
    // The size has to be read before free() ends the block's life.
    if (measuring.load(std::memory_order_relaxed))
        held.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
    std::free(block);
}

} // namespace

// Every form of plain new and delete, so that each block is allocated and freed here.
void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &tag) noexcept { return operator new(size, tag); }
void operator delete(void *block) noexcept { release(block); }
void operator delete[](void *block) noexcept { release(block); }
void operator delete(void *block, std::size_t) noexcept { release(block); }
void operator delete[](void *block, std::size_t) noexcept { release(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { release(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { release(block); }

namespace mtpkit::test {

AllocationPeak::AllocationPeak() {
    if (measuring)
        throw std::logic_error("one allocation measurement at a time");
    held = 0;
    highest = 0;
    measuring = true;
}

AllocationPeak::~AllocationPeak() { measuring = false; }

std::size_t AllocationPeak::bytes() const { return static_cast<std::size_t>(highest.load()); }

} // namespace mtpkit::test
