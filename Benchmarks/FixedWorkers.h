// Loops a mesh-build pass can be handed in place of the shared pool, so a
// benchmark compares one worker against exactly four whatever the machine.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace quarn::bench {

inline void oneWorker(int64_t count, const std::function<void(int64_t)>& body) {
    for (int64_t i = 0; i < count; ++i) body(i);
}

inline void fourWorkers(int64_t count, const std::function<void(int64_t)>& body) {
    std::atomic<int64_t> next{0};
    auto drain = [&] {
        for (int64_t i = next++; i < count; i = next++) body(i);
    };
    std::thread a(drain), b(drain), c(drain);
    drain();
    a.join();
    b.join();
    c.join();
}

} // namespace quarn::bench
