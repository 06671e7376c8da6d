#pragma once
#include <cstdint>
#include <functional>

namespace quarn {

/// Runs `body(i)` once for every i in [0, iterations) spread over a small
/// process-wide pool (`processorCount()` minus one); the calling thread runs
/// iterations too. Blocks until all have returned. No order is guaranteed,
/// so the body must be safe to call from several threads at once; it is not
/// kept after the call. Nested calls are fine: the caller can always finish
/// its own loop alone.
void concurrentPerform(int64_t iterations, const std::function<void(int64_t)>& body);
/// The same on at most `workers` threads, the calling one included (at
/// most the pool plus the caller; 1 or less runs every iteration on the
/// calling thread), so a loop can be measured or kept to a share of the
/// machine.
void concurrentPerform(int64_t iterations, const std::function<void(int64_t)>& body, int workers);

/// The processors this process may run on: its affinity set where the
/// system reports one (a container or `taskset` narrows it), else those
/// online; at least 1. Pools size themselves by it, not by the machine.
int64_t processorCount();

/// Queues `body` on a shared low-priority background pool and returns at
/// once; nothing waits for it and nothing reports its end. The body runs on
/// another thread.
void runInBackground(std::function<void()> body);

} // namespace quarn
