// Spawn counting: the carried rate, bursts on half-open steps, pending bursts
// and inputs at the edges of the number range.
#include "EngineAssets/Effects/ParticleSpawnSchedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace quarn;

namespace {

std::vector<int64_t> counts(ParticleSpawnSchedule& s, int steps, double dt, float rate,
                            const std::vector<ParticleBurst>& bursts = {}, bool emitting = true) {
    std::vector<int64_t> out;
    for (int i = 0; i < steps; ++i) out.push_back(s.step(dt, rate, bursts, emitting));
    return out;
}

TEST(ParticleSpawnSchedule, RateCarriesItsFractionFromStepToStep) {
    ParticleSpawnSchedule s;
    EXPECT_EQ(counts(s, 6, 0.25, 10), (std::vector<int64_t>{2, 3, 2, 3, 2, 3}));
    EXPECT_EQ(s.spawned(), 15u);
    EXPECT_DOUBLE_EQ(s.time(), 1.5);

    // A rate at or below zero (or not a number) spawns nothing and keeps the carry.
    s.step(0.25, 10, {}, true);
    EXPECT_DOUBLE_EQ(s.carry(), 0.5);
    for (float rate : {0.0f, -4.0f, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(s.step(0.25, rate, {}, true), 0);
        EXPECT_DOUBLE_EQ(s.carry(), 0.5);
    }
}

TEST(ParticleSpawnSchedule, BurstsCountFiringsOnHalfOpenSteps) {
    struct Case {
        ParticleBurst burst;
        double dt;
        std::vector<int64_t> expected;
    };
    const Case cases[] = {
        // Three cycles over one long step, then nothing more.
        {{1, 5, 0.5f, 3}, 10, {15, 0}},
        // Unlimited cycles: 1, 1.5, ..., 9.5; the firing at 10 opens the next step.
        {{1, 1, 0.5f, 0}, 10, {18, 20}},
        // One firing at 1.0 falls into [1.0, 1.5).
        {{1, 7, 0, 0}, 0.5, {0, 0, 7, 0}},
        // A firing on the step's start belongs to that step.
        {{0, 4, 1, 2}, 1, {4, 4, 0}},
        {{1, -3, 0.5f, 0}, 10, {0}},
        // A negative interval fires once.
        {{0.5f, 2, -1, 5}, 1, {2, 0}},
    };
    for (const Case& c : cases) {
        ParticleSpawnSchedule s;
        EXPECT_EQ(counts(s, int(c.expected.size()), c.dt, 0, {c.burst}), c.expected)
            << c.burst.time << " " << c.burst.interval << " " << c.burst.cycles;
    }
}

TEST(ParticleSpawnSchedule, PendingBurstSpawnsEvenWhenNotEmitting) {
    ParticleSpawnSchedule s;
    s.step(0.25, 10, {}, true);
    s.pendingBurst = 12;
    const std::vector<ParticleBurst> bursts{{0.3f, 100, 0, 0}};
    EXPECT_EQ(s.step(0.25, 10, bursts, false), 12);
    EXPECT_EQ(s.pendingBurst, 0);
    EXPECT_EQ(s.carry(), 0);
    EXPECT_DOUBLE_EQ(s.time(), 0.5);
    // The burst due in the silent step never fires later.
    EXPECT_EQ(s.step(0.25, 0, bursts, true), 0);

    s.pendingBurst = 12;
    EXPECT_EQ(s.step(0.25, 8, {}, true), 14);
    EXPECT_EQ(s.spawned(), 2u + 12 + 14);
}

TEST(ParticleSpawnSchedule, ExtremeInputsSaturateInsteadOfOverflowing) {
    const float inf = std::numeric_limits<float>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    {
        ParticleSpawnSchedule s;
        EXPECT_EQ(s.step(1, inf, {}, true), INT64_MAX);
        EXPECT_EQ(s.step(1, 3e38f, {}, true), INT64_MAX);
        EXPECT_EQ(s.carry(), 0);
        EXPECT_EQ(s.spawned(), 2 * uint64_t(INT64_MAX));
        s.step(1, inf, {}, true);
        EXPECT_EQ(s.spawned(), UINT64_MAX);
    }
    {
        ParticleSpawnSchedule s;
        // A time step that is not a number or infinite advances nothing.
        EXPECT_EQ(s.step(nan, 10, {}, true), 0);
        EXPECT_EQ(s.step(double(inf), 10, {}, true), 0);
        EXPECT_EQ(s.time(), 0);
        EXPECT_EQ(s.step(0.5, 10, {}, true), 5);
    }
    {
        ParticleSpawnSchedule s;
        // 1e-30 s between firings: the firing count passes 2^63.
        const std::vector<ParticleBurst> tiny{{0, 3, 1e-30f, 0}};
        EXPECT_EQ(s.step(1, 0, tiny, true), INT64_MAX);
        const std::vector<ParticleBurst> huge{{0, INT64_MAX, 0, 0}, {0, INT64_MAX, 1, 0}};
        ParticleSpawnSchedule t;
        EXPECT_EQ(t.step(1, 1, huge, true), INT64_MAX);
        // Cycles bound even an interval far below the step.
        ParticleSpawnSchedule u;
        EXPECT_EQ(u.step(1, 0, std::vector<ParticleBurst>{{0, 2, 1e-30f, 4}}, true), 8);
    }
}

} // namespace
