#pragma once
#include "EngineAssets/Effects/ParticleEmitter.h"

#include <cstdint>
#include <span>

namespace quarn {

/// Counts the particles one emitter spawns per simulation step: the rate
/// with its fraction carried between steps, the timed bursts in closed form,
/// and bursts requested from code. Pure arithmetic, allocation-free.
class ParticleSpawnSchedule {
public:
    /// Particles requested from code since the last step; never negative.
    int64_t pendingBurst = 0;

    /// Seconds of all steps so far.
    double time() const { return time_; }
    /// The fraction of a particle left over from rate emission.
    double carry() const { return carry_; }
    /// Total of all counts the steps returned.
    uint64_t spawned() const { return spawned_; }

    /// Advances by `dt` and answers the particles to spawn, counting the
    /// burst firings that fall in [time, time + dt). While not `emitting`
    /// only the pending burst spawns and due firings are lost. A `dt` that is
    /// not finite or not positive advances nothing; counts saturate at the
    /// 64-bit limit instead of overflowing.
    int64_t step(double dt, float rate, std::span<const ParticleBurst> bursts, bool emitting);

    bool operator==(const ParticleSpawnSchedule&) const = default;

private:
    double time_ = 0;
    double carry_ = 0;
    uint64_t spawned_ = 0;
};

} // namespace quarn
