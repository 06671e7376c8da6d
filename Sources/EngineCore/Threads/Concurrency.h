#pragma once
#include <cstdint>
#include <functional>

namespace quarn {

/// Runs `body(i)` once for every i in [0, iterations) spread over a small
/// process-wide pool (hardware threads minus one); the calling thread runs
/// iterations too. Blocks until all have returned. No order is guaranteed,
/// so the body must be safe to call from several threads at once; it is not
/// kept after the call. Nested calls are fine: the caller can always finish
/// its own loop alone.
void concurrentPerform(int64_t iterations, const std::function<void(int64_t)>& body);

/// Queues `body` on a shared low-priority background pool and returns at
/// once; nothing waits for it and nothing reports its end. The body runs on
/// another thread.
void runInBackground(std::function<void()> body);

} // namespace quarn
