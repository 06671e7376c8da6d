/*
 * Hands out process-wide unique world numbers from an atomic counter that starts at 1.
 */
#include "EnginePhysics/World/PhysicsEventCursor.h"

#include <atomic>

namespace quarn {

uint64_t nextPhysicsWorldNumber() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace quarn
