/*
 * Runs an index range in batches through the job system or, with stagesAlone_ set, one after
 * another in ascending order on the calling thread.
 */
#pragma once
// The step's parallel stages, for the world's own sources.
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/Jobs/JobSystem.h"

#include <algorithm>

namespace quarn {

template <class Batch>
void PhysicsWorld::parallelStage(int64_t lower, int64_t upper, int64_t batchSize, std::string_view name,
                                 Batch&& batch) {
    if (!stagesAlone_) {
        jobs->parallelFor(lower, upper, batchSize, name, batch);
        return;
    }
    const int64_t size = batchSize > 1 ? batchSize : 1;
    // 0 to 10 by 4 gives [0,4), [4,8), [8,10).
    for (int64_t from = lower; from < upper; from += size) batch(from, std::min(upper, from + size));
}

} // namespace quarn
