/*
 * Moves a damped spring on by one frame in fixed substeps, so that its offset settles behind a
 * moving anchor.
 */
#include "EngineRendering/Prep/FurSpring.h"

#include <algorithm>
#include <cmath>

namespace quarn {

int64_t FurSpring::step(const vec3& target, float dt, float limit) {
    if (!(dt > 0) || !lastPosition) {
        lastPosition = target;
        return 0;
    }
    const vec3 v = (target - *lastPosition) / dt;
    lastPosition = target;
    lastVelocity = v;
    // An anchor moving at 2 units a second rests 0.12 units behind.
    const vec3 rest = v * -lag;
    float remaining = std::min(dt, maxStep);
    int64_t substeps = 0;
    while (remaining > 0 && substeps < 30) {
        const float h = std::min(remaining, substep);
        // Velocity is updated before offset; the reverse order would integrate less stably.
        const vec3 acceleration = (rest - offset) * stiffness - velocity * damping;
        velocity = velocity + acceleration * h;
        offset = offset + velocity * h;
        remaining -= h;
        ++substeps;
    }
    const float reach = length(offset);
    // A NaN reach fails this comparison and falls to the reset below.
    if (reach > limit) offset = offset * (limit / reach);
    if (!isFinite(offset)) {
        offset = {0, 0, 0};
        velocity = {0, 0, 0};
        lastPosition = target;
        lastVelocity = {0, 0, 0};
    }
    return substeps;
}

} // namespace quarn
