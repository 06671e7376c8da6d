// The contact tests of the combat volumes, each beside the same test written
// plainly inline over the same inputs (segment closest points, the box's
// closest point, the 15-axis separating test), and applyDamage on a hurtbox
// of a body with four resistances beside a bare health subtraction with the
// same lookups (the victim's and the attacker's health up the hierarchy, the
// resistance, both positions) and nothing else, also as a ratio from
// alternating rounds. Each iteration is one contact or one hit, so the time
// per iteration is the time per call; the engine's hits must not allocate
// after the first.
#include "EngineScene/Gameplay/Damage.h"
#include "EngineScene/Gameplay/HitShape.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include "BriefRun.h"
#include "CountingAllocator.h"
#include "StageTimes.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

using namespace quarn;

struct Pair {
    HitVolume s, o;
};

// 64 pairs around the origin, about half of them touching.
std::vector<Pair> makePairs(HitShapeKind sKind, HitShapeKind oKind) {
    std::vector<Pair> pairs;
    auto shape = [](HitShapeKind kind, int i) {
        float f = float(i);
        switch (kind) {
        case HitShapeKind::sphere: return HitShape::sphere(0.3f + 0.01f * f, {0, 0, 0});
        case HitShapeKind::capsule: return HitShape::capsule({0, -0.5f, 0}, {0, 0.5f, 0}, 0.25f);
        case HitShapeKind::box: break;
        }
        return HitShape::box({0, 0, 0}, {0.4f, 0.3f + 0.005f * f, 0.5f});
    };
    for (int i = 0; i < 64; ++i) {
        float f = float(i);
        Transform place(vec3(std::sin(f) * 0.9f, std::cos(f * 1.3f) * 0.6f, std::sin(f * 0.7f) * 0.8f),
                        Quat(f * 0.37f, normalize(vec3(std::sin(f), 1, std::cos(f)))));
        pairs.push_back({shape(sKind, i).volume(place.matrix()), shape(oKind, i + 7).volume(Mat4::identity)});
    }
    return pairs;
}

template <class Test> void measure(benchmark::State& state, std::vector<Pair> pairs, Test&& test) {
    size_t i = 0, touching = 0;
    for (const Pair& p : pairs) touching += test(p.s, p.o) ? 1 : 0;
    int64_t before = quarn::bench::allocations.load();
    for (auto _ : state) {
        const Pair& p = pairs[i++ & 63];
        benchmark::DoNotOptimize(test(p.s, p.o));
    }
    state.counters["allocs_per_call"] = double(quarn::bench::allocations.load() - before) / double(state.iterations());
    state.counters["touching_share"] = double(touching) / double(pairs.size());
}

auto engineContact = [](const HitVolume& s, const HitVolume& o) { return s.contact(o); };

// ---- The plain routines -------------------------------------------------
// Out of line, as the engine's tests are behind a call into the library: the
// figures compare the work, not whether the compiler could inline it.

[[gnu::noinline]] std::optional<HitContact> plainSpheres(const HitVolume& s, const HitVolume& o) {
    vec3 d = s.a - o.a;
    float l = std::sqrt(dot(d, d)), r = s.radius + o.radius;
    if (l > r) return std::nullopt;
    vec3 n = l > 0.000001f ? d / l : vec3(0, 1, 0);
    return HitContact{o.a + n * std::min(l, o.radius), n, r - l};
}

[[gnu::noinline]] std::optional<HitContact> plainCapsules(const HitVolume& s, const HitVolume& o) {
    vec3 d1 = s.b - s.a, d2 = o.b - o.a, r = s.a - o.a;
    float a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r), c = dot(d1, r), b = dot(d1, d2);
    float den = a * e - b * b;
    float sp = den != 0 ? std::clamp((b * f - c * e) / den, 0.0f, 1.0f) : 0.0f;
    float tp = (b * sp + f) / e;
    if (tp < 0) {
        tp = 0;
        sp = std::clamp(-c / a, 0.0f, 1.0f);
    } else if (tp > 1) {
        tp = 1;
        sp = std::clamp((b - c) / a, 0.0f, 1.0f);
    }
    vec3 p = s.a + d1 * sp, q = o.a + d2 * tp;
    vec3 d = p - q;
    float l = std::sqrt(dot(d, d)), reach = s.radius + o.radius;
    if (l > reach) return std::nullopt;
    vec3 n = l > 0.000001f ? d / l : vec3(0, 1, 0);
    return HitContact{q + n * std::min(l, o.radius), n, reach - l};
}

vec3 plainClosest(const HitVolume& box, vec3 p) {
    vec3 d = p - box.a;
    float u0 = std::clamp(dot(d, box.axes[0]), -box.halfExtents.x, box.halfExtents.x);
    float u1 = std::clamp(dot(d, box.axes[1]), -box.halfExtents.y, box.halfExtents.y);
    float u2 = std::clamp(dot(d, box.axes[2]), -box.halfExtents.z, box.halfExtents.z);
    return box.a + box.axes[0] * u0 + box.axes[1] * u1 + box.axes[2] * u2;
}

[[gnu::noinline]] std::optional<HitContact> plainBoxes(const HitVolume& s, const HitVolume& o) {
    vec3 axes[15];
    for (int i = 0; i < 3; ++i) {
        axes[i] = s.axes[size_t(i)];
        axes[3 + i] = o.axes[size_t(i)];
        for (int j = 0; j < 3; ++j) axes[6 + 3 * i + j] = cross(s.axes[size_t(i)], o.axes[size_t(j)]);
    }
    vec3 t = o.a - s.a;
    float best = 3.4028235e38f;
    for (const vec3& axis : axes) {
        float l = std::sqrt(dot(axis, axis));
        if (l <= 0.000001f) continue;
        vec3 n = axis / l;
        float rs = std::fabs(dot(n, s.axes[0])) * s.halfExtents.x + std::fabs(dot(n, s.axes[1])) * s.halfExtents.y +
                   std::fabs(dot(n, s.axes[2])) * s.halfExtents.z;
        float ro = std::fabs(dot(n, o.axes[0])) * o.halfExtents.x + std::fabs(dot(n, o.axes[1])) * o.halfExtents.y +
                   std::fabs(dot(n, o.axes[2])) * o.halfExtents.z;
        float overlap = rs + ro - std::fabs(dot(t, n));
        if (overlap < 0) return std::nullopt;
        best = std::min(best, overlap);
    }
    vec3 d = s.a - o.a;
    float l = std::sqrt(dot(d, d));
    return HitContact{plainClosest(o, s.a), l > 0.000001f ? d / l : vec3(0, 1, 0), best};
}

[[gnu::noinline]] std::optional<HitContact> plainCapsuleBox(const HitVolume& s, const HitVolume& o) {
    vec3 axis = s.b - s.a;
    auto at = [&](float t) {
        vec3 x = s.a + axis * t;
        vec3 d = x - plainClosest(o, x);
        return std::sqrt(dot(d, d));
    };
    float lo = 0, hi = 1;
    for (int i = 0; i < 40; ++i) {
        float third = (hi - lo) / 3;
        if (at(lo + third) <= at(hi - third))
            hi -= third;
        else
            lo += third;
    }
    vec3 x = s.a + axis * ((lo + hi) / 2), y = plainClosest(o, x), d = x - y;
    float l = std::sqrt(dot(d, d));
    if (s.radius < l) return std::nullopt;
    vec3 n = l > 0.000001f ? d / l : vec3(0, 1, 0);
    return HitContact{y, n, s.radius - l};
}

void ContactSphereSphereReference(benchmark::State& state) {
    measure(state, makePairs(HitShapeKind::sphere, HitShapeKind::sphere), plainSpheres);
}
void ContactSphereSphere(benchmark::State& state) {
    measure(state, makePairs(HitShapeKind::sphere, HitShapeKind::sphere), engineContact);
}
void ContactCapsuleCapsuleReference(benchmark::State& state) {
    measure(state, makePairs(HitShapeKind::capsule, HitShapeKind::capsule), plainCapsules);
}
void ContactCapsuleCapsule(benchmark::State& state) {
    measure(state, makePairs(HitShapeKind::capsule, HitShapeKind::capsule), engineContact);
}
void ContactBoxBoxReference(benchmark::State& state) {
    measure(state, makePairs(HitShapeKind::box, HitShapeKind::box), plainBoxes);
}
void ContactBoxBox(benchmark::State& state) {
    measure(state, makePairs(HitShapeKind::box, HitShapeKind::box), engineContact);
}
void ContactCapsuleBoxReference(benchmark::State& state) {
    measure(state, makePairs(HitShapeKind::capsule, HitShapeKind::box), plainCapsuleBox);
}
void ContactCapsuleBox(benchmark::State& state) {
    measure(state, makePairs(HitShapeKind::capsule, HitShapeKind::box), engineContact);
}
// Each engine test right after its reference, so that both see the same machine.
BENCHMARK(ContactSphereSphereReference);
BENCHMARK(ContactSphereSphere);
BENCHMARK(ContactCapsuleCapsuleReference);
BENCHMARK(ContactCapsuleCapsule);
BENCHMARK(ContactBoxBoxReference);
BENCHMARK(ContactBoxBox);
BENCHMARK(ContactCapsuleBoxReference);
BENCHMARK(ContactCapsuleBox);

/// The engine's contact over the plain routine on the same 64 pairs, in
/// alternating rounds of 64,000 calls each, so load swings meet both sides
/// alike (aim for spheres and capsules: 1.5).
template <class Plain> void contactRatio(benchmark::State& state, HitShapeKind kind, Plain plain) {
    const std::vector<Pair> pairs = makePairs(kind, kind);
    auto calls = [&pairs](auto test) {
        return [&pairs, test, i = size_t(0)]() mutable {
            const Pair& p = pairs[i++ & 63];
            benchmark::DoNotOptimize(test(p.s, p.o));
        };
    };
    bench::AlternatingRounds rounds;
    for (auto _ : state) rounds.round(bench::briefOr(64000), calls(engineContact), calls(plain), 640);
    state.counters["engine_ns"] = bench::medianOf(rounds.first) * 1e9;
    state.counters["plain_ns"] = bench::medianOf(rounds.second) * 1e9;
    state.counters["ratio"] = rounds.medianRatio();
    state.counters["ratio_slowest_round"] = *std::max_element(rounds.ratios.begin(), rounds.ratios.end());
}
void ContactSphereSphereRatio(benchmark::State& state) { contactRatio(state, HitShapeKind::sphere, plainSpheres); }
void ContactCapsuleCapsuleRatio(benchmark::State& state) { contactRatio(state, HitShapeKind::capsule, plainCapsules); }
BENCHMARK(ContactSphereSphereRatio)->Iterations(15);
BENCHMARK(ContactCapsuleCapsuleRatio)->Iterations(15);

// ---- Damage -------------------------------------------------------------

struct Body {
    World world;
    Entity victim, hurtbox, attacker;
    Body() {
        victim = world.spawn(Health(100, std::nullopt, {{"fire", 0.5f}, {"ice", 0.25f}, {"poison", 0}, {"slash", 0.8f}},
                                    "red"),
                             Transform(vec3(1, 0, 2)));
        hurtbox = world.spawn(Transform(vec3(0, 1.2f, 0)));
        world.setParent(hurtbox, victim);
        attacker = world.spawn(Health(100, std::nullopt, {}, "blue"), Transform(vec3(3, 0, 2)));
    }
};

float bareHit(Body& b, float amount) {
    Entity owner = b.hurtbox;
    while (!b.world.has<Health>(owner)) owner = *b.world.parent(owner);
    Entity from = b.attacker;
    while (!b.world.has<Health>(from)) from = *b.world.parent(from);
    const Health* attacker = b.world.find<Health>(from);
    // The positions the hit's point and normal come from.
    const vec3 at = b.world.find<Transform>(owner)->position, by = b.world.find<Transform>(b.attacker)->position;
    float left = 0;
    b.world.modifyInPlace<Health>(owner, [&](Health& h) {
        if (attacker->team != h.team) h.current = std::min(h.current - amount * h.resistance("slash"), h.max);
        left = h.current;
    });
    return left + (by.x - at.x) * 0.0f;
}

float engineHit(Body& b, float amount) {
    std::optional<HitEvent> e =
        applyDamage(b.world, amount, b.hurtbox, "slash", b.attacker, std::nullopt, std::nullopt, "", "torso");
    return e ? e->health : 0.0f;
}

template <class Hit> void measureHits(benchmark::State& state, Hit&& hit) {
    Body body;
    hit(body, 10.0f); // the first call makes the log
    int64_t before = quarn::bench::allocations.load();
    float amount = -10;
    for (auto _ : state) {
        // Damage and heal in turn, so the victim lives on.
        benchmark::DoNotOptimize(hit(body, amount));
        amount = -amount;
    }
    int64_t allocations = quarn::bench::allocations.load() - before;
    state.counters["allocs_per_call"] = double(allocations) / double(state.iterations());
    if (allocations != 0) state.SkipWithError("a hit allocated after the first call");
}

void DamageReferenceBareSubtraction(benchmark::State& state) { measureHits(state, bareHit); }

void DamageApplyDamage(benchmark::State& state) { measureHits(state, engineHit); }

/// applyDamage over the bare subtraction, hit for hit, in alternating rounds
/// of 2,000 hits each (aim: 3).
void DamageOverBareSubtractionRatio(benchmark::State& state) {
    Body engine, bare;
    float amount = 10;
    auto hits = [&](Body& body, auto hit) {
        return [&body, hit, &amount] {
            benchmark::DoNotOptimize(hit(body, amount));
            amount = -amount;
        };
    };
    bench::AlternatingRounds rounds;
    for (auto _ : state) rounds.round(bench::briefOr(2000), hits(engine, engineHit), hits(bare, bareHit), 100);
    state.counters["apply_damage_ns"] = bench::medianOf(rounds.first) * 1e9;
    state.counters["bare_ns"] = bench::medianOf(rounds.second) * 1e9;
    state.counters["ratio"] = rounds.medianRatio();
}

BENCHMARK(DamageReferenceBareSubtraction);
BENCHMARK(DamageApplyDamage);
BENCHMARK(DamageOverBareSubtractionRatio)->Iterations(15);

} // namespace
