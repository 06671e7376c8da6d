// Loops a mesh-build pass can be handed in place of the shared pool's own
// count, so a benchmark compares one worker against four (the engine's pool,
// kept to four threads) whatever the machine.
#pragma once
#include "EngineCore/Threads/Concurrency.h"

#include <cstdint>
#include <functional>

namespace quarn::bench {

inline void oneWorker(int64_t count, const std::function<void(int64_t)>& body) {
    for (int64_t i = 0; i < count; ++i) body(i);
}

inline void fourWorkers(int64_t count, const std::function<void(int64_t)>& body) {
    concurrentPerform(count, body, 4);
}

} // namespace quarn::bench
