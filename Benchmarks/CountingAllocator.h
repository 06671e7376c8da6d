#pragma once
// Replaces the global allocator with one that counts, for benchmarks that
// report heap allocations per operation. Include it in exactly one source
// file of a benchmark program.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace quarn::bench {
inline std::atomic<int64_t> allocations{0};

/// Calls `step` once per iteration of the benchmark's `state`, sets the
/// counter `counter` to the heap allocations per iteration and fails the run
/// with `failure` when there were any.
template <class Step>
void runWithoutAllocating(benchmark::State& state, Step&& step, const char* counter, const char* failure) {
    int64_t made = 0;
    for (auto _ : state) {
        const int64_t before = allocations.load();
        step();
        made += allocations.load() - before;
    }
    state.counters[counter] = double(made) / double(state.iterations());
    if (made != 0) state.SkipWithError(failure);
}
} // namespace quarn::bench

// g++ cannot see that these replacements pair up.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    quarn::bench::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The no-throw forms too (the standard library's temporary buffers use
// them), so every pointer these deletes free came from malloc.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    quarn::bench::allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
