/*
 * Works out how many particles to spawn per time step from a steady rate, timed bursts and a
 * pending extra count. Each step covers the half-open window from the old time to the new one, so
 * consecutive steps neither repeat nor miss a firing. Fractions of a particle carry over, and
 * counts saturate instead of overflowing.
 */
#include "EngineAssets/Effects/ParticleSpawnSchedule.h"

#include <cmath>

namespace quarn {

namespace {

// Clamps to the top on overflow, which suits the non-negative values passed here.
int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? INT64_MAX : sum;
}

/// ⌈x⌉ held inside the 64-bit range; none for NaN.
std::optional<int64_t> ceilSaturated(double x) {
    if (std::isnan(x)) return std::nullopt;
    double c = std::ceil(x);
    // INT64_MAX has no exact double, so the test is against 2^63; casting that value would be
    // undefined.
    if (c >= 9223372036854775808.0) return INT64_MAX;
    if (c < -9223372036854775808.0) return INT64_MIN;
    return int64_t(c);
}

/// Firings k ≥ 0 of a burst whose times t + k × i lie in [t0, t1).
int64_t firings(const ParticleBurst& burst, double t0, double t1) {
    const double t = burst.time;
    const double i = burst.interval;
    if (!(i > 0)) return t0 <= t && t < t1 ? 1 : 0;
    // With time 0, interval 0.5 and window [1, 1.6), first is 2 and end is 4, so firings 2 and 3
    // count. Three cycles would leave just firing 2.
    std::optional<int64_t> first = ceilSaturated((t0 - t) / i);
    std::optional<int64_t> end = ceilSaturated((t1 - t) / i);
    if (!first || !end) return 0;
    if (*first < 0) *first = 0;
    // The last firing is end − 1, capped by the cycles.
    int64_t last = *end == INT64_MIN ? INT64_MIN : *end - 1;
    if (burst.cycles > 0 && last > burst.cycles - 1) last = burst.cycles - 1;
    if (last < *first) return 0;
    return saturatingAdd(last - *first, 1);
}

} // namespace

int64_t ParticleSpawnSchedule::step(double dt, float rate, std::span<const ParticleBurst> bursts, bool emitting) {
    if (!(dt > 0) || !std::isfinite(dt)) dt = 0;
    const double t0 = time_;
    const double t1 = t0 + dt;
    // Time advances even while not emitting, so bursts falling in that span are skipped, not
    // postponed.
    time_ = t1;
    int64_t n = pendingBurst > 0 ? pendingBurst : 0;
    pendingBurst = 0;
    if (!emitting) {
        carry_ = 0;
    } else {
        const double r = double(rate);
        if (r > 0) {
            const double e = dt * r + carry_;
            if (!std::isfinite(e) || e >= 9223372036854775808.0) {
                n = INT64_MAX;
                carry_ = 0;
            } else {
                // At rate 30 and dt 0.25, 7.5 spawns 7 and carries 0.5; the next step spawns 8.
                const double whole = std::floor(e);
                carry_ = e - whole;
                n = saturatingAdd(n, int64_t(whole));
            }
        }
        for (const ParticleBurst& burst : bursts) {
            if (burst.count <= 0) continue;
            int64_t product = 0;
            if (__builtin_mul_overflow(firings(burst, t0, t1), burst.count, &product)) product = INT64_MAX;
            n = saturatingAdd(n, product);
        }
    }
    spawned_ = spawned_ > UINT64_MAX - uint64_t(n) ? UINT64_MAX : spawned_ + uint64_t(n);
    return n;
}

} // namespace quarn
