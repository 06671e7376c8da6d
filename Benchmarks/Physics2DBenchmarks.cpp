// The 2D world's step and ray queries, each beside Box2D 2.4.1 on the same
// scene in the same run, 1/60 s steps, rounds alternated and the minimum of
// the rounds kept per side:
// - a large pyramid (base 100, 5,050 boxes on a static ground, 500 steps),
//   awake throughout, one thread, beside Box2D at 8 velocity and 3 position
//   iterations ("ratio" per step);
// - 20 × 20 pyramids of base 10 (22,000 boxes, 200 steps) on 8 job threads
//   beside Box2D ("ratio"), and beside our own single-threaded run
//   ("threads_ratio");
// - 10,000 nearest-hit rays into the settled large pyramid beside Box2D's
//   RayCast with a closest-hit callback;
// - one step of that pyramid asleep beside one step of it awake (ours only).
// The label holds the final state hashes of both sides.
#include "BriefRun.h"
#include "StageTimes.h"
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"
#include "EngineScene/Jobs/JobSystem.h"

#include <box2d/box2d.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace quarn;

namespace {

// Both engines take this same step, so one step on either side stands for the same simulated time.
constexpr float dt = 1.0f / 60.0f;

// The steady clock never runs backwards, unlike the wall clock. Its starting point is arbitrary,
// so only differences between two calls mean anything.
double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Folds in the bit pattern and not the value, so a difference in the last bit changes the hash,
// and 0 and -0 count as different. The order of the calls matters too.
void mix(uint64_t& h, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    h = (h ^ bits) * 1099511628211ULL;
}

std::string hex(uint64_t h) {
    char text[24];
    std::snprintf(text, sizeof text, "%016" PRIx64, h);
    return text;
}

/// Where the boxes of one pyramid stand: rows of unit boxes on y = floor.
template <class Place> void pyramidBoxes(int base, float x, float floor, Place&& place) {
    // Row r holds base - r boxes centred on x, so a base of 10 starts with offsets from -4.5 to
    // 4.5 and ends with a single box at 0. Centres lie exactly 1 apart in both directions, so the
    // boxes start out touching, without gaps or overlap. Both engines are filled through this
    // function, in the same order.
    for (int row = 0; row < base; ++row)
        for (int k = 0; k < base - row; ++k)
            place(x + (float(k) - float(base - row - 1) * 0.5f), floor + 0.5f + float(row));
}

struct Layout {
    // The functions below fill this by position, so the order of base, columns, rows and pitch
    // must stay as it is.
    int base = 100;
    int columns = 1, rows = 1;
    /// Pyramid spacing.
    float pitch = 0;
};

Layout largePyramid() { return bench::briefRun() ? Layout{20, 1, 1, 0} : Layout{100, 1, 1, 0}; }
// The pitch has to exceed the height of a pyramid plus the ground above it: with 14 and a base of
// 10, a top at 10 clears the underside of the next ground at 13.
Layout manyPyramids() { return bench::briefRun() ? Layout{10, 3, 3, 14} : Layout{10, 20, 20, 14}; }
int largeSteps() { return bench::briefRun() ? 5 : 500; }
int manySteps() { return bench::briefRun() ? 5 : 200; }

// MARK: Ours

std::unique_ptr<PhysicsWorld2D> ourWorld(const Layout& l, bool sleeping, int64_t threads) {
    auto w = std::make_unique<PhysicsWorld2D>();
    w->jobs = std::make_shared<JobSystem>(threads);
    for (int r = 0; r < l.rows; ++r)
        for (int c = 0; c < l.columns; ++c) {
            float x = float(c) * l.pitch, floor = float(r) * l.pitch;
            BodyDescriptor2D ground;
            ground.motion = MotionType::staticBody;
            // With a half height of 0.5, this centre puts the top face exactly at floor, where the
            // lowest boxes stand.
            ground.pose = Pose2D({x, floor - 0.5f}, Rot2::identity);
            // The sizes are half extents: a base of 100 gives 62 against the pyramid's 50, leaving
            // 12 to spare on each side.
            ground.shape = ColliderShape2D::box({float(l.base) * 0.6f + 2, 0.5f});
            w->addBody(ground);
            pyramidBoxes(l.base, x, floor, [&](float px, float py) {
                BodyDescriptor2D d;
                // Material and gravity stay at our defaults here, while the Box2D side spells out
                // its own values. A change to those defaults would therefore alter only our scene
                // and upset the comparison.
                d.pose = Pose2D({px, py}, Rot2::identity);
                d.shape = ColliderShape2D::box({0.5f, 0.5f});
                // With sleeping refused, a settled pile keeps costing its full share in every
                // step; only the sleeping benchmark passes true.
                d.allowSleep = sleeping;
                w->addBody(d);
            });
        }
    return w;
}

uint64_t ourHash(const PhysicsWorld2D& w) {
    uint64_t h = 14695981039346656037ULL;
    // Static bodies are left out, as they do not move. The hash follows the order of the body
    // list, so two runs agree only if they hold the same bodies in the same order.
    for (const Body2D& b : w.bodies)
        if (b.isAlive && b.isDynamic()) {
            mix(h, b.pose.position.x);
            mix(h, b.pose.position.y);
            mix(h, b.pose.rotation.s);
        }
    return h;
}

// MARK: Box2D

struct PeerWorld {
    std::unique_ptr<b2World> world;
    explicit PeerWorld(const Layout& l, bool sleeping) : world(std::make_unique<b2World>(b2Vec2(0, -9.81f))) {
        // Box2D is told once for the whole world, where our side sets the flag on each body.
        world->SetAllowSleeping(sleeping);
        for (int r = 0; r < l.rows; ++r)
            for (int c = 0; c < l.columns; ++c) {
                float x = float(c) * l.pitch, floor = float(r) * l.pitch;
                b2BodyDef gd;
                gd.position.Set(x, floor - 0.5f);
                b2Body* ground = world->CreateBody(&gd);
                b2PolygonShape gs;
                gs.SetAsBox(float(l.base) * 0.6f + 2, 0.5f);
                ground->CreateFixture(&gs, 0);
                pyramidBoxes(l.base, x, floor, [&](float px, float py) {
                    b2BodyDef bd;
                    bd.type = b2_dynamicBody;
                    bd.position.Set(px, py);
                    b2Body* body = world->CreateBody(&bd);
                    // A local shape is enough, because CreateFixture clones it.
                    b2PolygonShape s;
                    s.SetAsBox(0.5f, 0.5f);
                    b2FixtureDef fd;
                    fd.shape = &s;
                    fd.density = 1000;
                    fd.friction = 0.5f;
                    body->CreateFixture(&fd);
                });
            }
    }
    void step() { world->Step(dt, 8, 3); }
    uint64_t hash() const {
        uint64_t h = 14695981039346656037ULL;
        // Box2D puts new bodies at the head of its list, so this walk goes from the newest to the
        // oldest. The hash can thus be compared with other Box2D runs, but not with ours.
        for (const b2Body* b = world->GetBodyList(); b; b = b->GetNext())
            if (b->GetType() == b2_dynamicBody) {
                mix(h, b->GetPosition().x);
                mix(h, b->GetPosition().y);
                mix(h, b->GetTransform().q.s);
            }
        return h;
    }
};

/// Seconds per step of a fresh scene run for `steps` steps, its hash.
struct Timed {
    double perStep = 0;
    uint64_t hash = 0;
};

// Every call builds a fresh world before the clock starts, so runs share no state and construction
// is not timed.
Timed runOurs(const Layout& l, int steps, int64_t threads) {
    auto w = ourWorld(l, false, threads);
    double start = now();
    for (int i = 0; i < steps; ++i) w->step(dt);
    // The parts of a braced list are evaluated from left to right, so the clock is read before
    // hashing begins and the hash costs no measured time.
    return {(now() - start) / steps, ourHash(*w)};
}

Timed runPeer(const Layout& l, int steps) {
    PeerWorld p(l, false);
    double start = now();
    for (int i = 0; i < steps; ++i) p.step();
    return {(now() - start) / steps, p.hash()};
}

template <class A, class B> std::pair<Timed, Timed> minimumOfRounds(int rounds, A&& a, B&& b) {
    // The huge starting times let the first round win on both sides. Disturbance from the machine
    // mostly adds time, so the least time is the steadiest figure; the hash of the winning run is
    // kept with it.
    Timed bestA{1e30, 0}, bestB{1e30, 0};
    for (int r = 0; r < rounds; ++r) {
        Timed ta = a(), tb = b();
        if (ta.perStep < bestA.perStep) bestA = ta;
        if (tb.perStep < bestB.perStep) bestB = tb;
    }
    return {bestA, bestB};
}

void BM_Physics2DLargePyramid(benchmark::State& state) {
    const Layout l = largePyramid();
    std::pair<Timed, Timed> best;
    for (auto _ : state)
        best = minimumOfRounds(bench::briefOr(3), [&] { return runOurs(l, largeSteps(), 1); },
                               [&] { return runPeer(l, largeSteps()); });
    state.counters["ours_ms_per_step"] = best.first.perStep * 1e3;
    state.counters["box2d_ms_per_step"] = best.second.perStep * 1e3;
    state.counters["ratio"] = best.first.perStep / best.second.perStep;
    state.counters["aim_ratio"] = 1.0;
    state.SetLabel("ours " + hex(best.first.hash) + " box2d " + hex(best.second.hash));
}
// One iteration is enough, since the body repeats whole runs by itself; the counters are the
// result to read, not the time per iteration.
BENCHMARK(BM_Physics2DLargePyramid)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Physics2DManyPyramids(benchmark::State& state) {
    const Layout l = manyPyramids();
    Timed eight{1e30, 0}, one{1e30, 0}, peer{1e30, 0};
    for (auto _ : state)
        for (int r = 0; r < bench::briefOr(3); ++r) {
            // All three variants run one after another in every round, so a slow spell on the
            // machine tends to touch each of them.
            Timed a = runOurs(l, manySteps(), 8), b = runPeer(l, manySteps()), c = runOurs(l, manySteps(), 1);
            if (a.perStep < eight.perStep) eight = a;
            if (b.perStep < peer.perStep) peer = b;
            if (c.perStep < one.perStep) one = c;
        }
    state.counters["ours8_ms_per_step"] = eight.perStep * 1e3;
    state.counters["ours1_ms_per_step"] = one.perStep * 1e3;
    state.counters["box2d_ms_per_step"] = peer.perStep * 1e3;
    state.counters["ratio"] = eight.perStep / peer.perStep;
    state.counters["aim_ratio"] = 0.35;
    // Eight threads against one on the same scene: 0.25 would mean four times as fast.
    state.counters["threads_ratio"] = eight.perStep / one.perStep;
    state.counters["aim_threads_ratio"] = 0.25;
    // Both of our runs start from identical worlds, so equal hashes mean that the thread count did
    // not change the hashed positions and rotations by a single bit.
    state.SetLabel("ours " + hex(eight.hash) + (eight.hash == one.hash ? " (= 1 thread)" : " (1 thread differs)") +
                   " box2d " + hex(peer.hash));
}
BENCHMARK(BM_Physics2DManyPyramids)->Unit(benchmark::kMillisecond)->Iterations(1);

// MARK: Rays

struct ClosestHit final : b2RayCastCallback {
    // Stays at 1 when nothing is hit, which is how the caller tells a miss.
    float fraction = 1;
    b2Vec2 point;
    float ReportFixture(b2Fixture*, const b2Vec2& p, const b2Vec2&, float f) override {
        fraction = f;
        point = p;
        // Returning the fraction makes Box2D clip the ray there, so later reports can only be
        // nearer and the last one stored is the closest hit.
        return f;
    }
};

struct Ray {
    vec2 origin, direction;
};

const std::vector<Ray>& rays() {
    static const std::vector<Ray> made = [] {
        std::vector<Ray> out;
        // The fixed seed gives the same rays on each run of the program. The numbers are taken
        // from the upper bits because the low bits of such a generator repeat after short periods.
        uint64_t seed = 186;
        auto unit = [&] {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            return float((seed >> 33) % 1000000) / 1000000.f;
        };
        const float half = float(largePyramid().base) * 0.6f;
        for (int i = 0; i < 10000; ++i) {
            // Origins lie 5 to 25 above the pyramid's height and targets below that height, so
            // each ray points downwards and the vector to normalize is never zero.
            vec2 o(-half + unit() * 2 * half, float(largePyramid().base) + 5 + unit() * 20);
            vec2 target(-half + unit() * 2 * half, unit() * float(largePyramid().base));
            out.push_back({o, normalize2(target - o)});
        }
        return out;
    }();
    return made;
}

// Enough to pass every target: with a base of 100 the farthest is about 173 from its origin.
constexpr float rayLength = 400;

void BM_Physics2DRays(benchmark::State& state) {
    const Layout l = largePyramid();
    auto ours = ourWorld(l, false, 1);
    PeerWorld peer(l, false);
    // Both piles settle for the same number of steps, so the rays meet scenes of equal age.
    for (int i = 0; i < bench::briefOr(120); ++i) {
        ours->step(dt);
        peer.step();
    }
    int oursHit = 0, peerHit = 0;
    auto oursRays = [&] {
        // Reset on every pass, so the counter holds the hits of one pass and not a total over all
        // rounds.
        oursHit = 0;
        for (const Ray& r : rays()) oursHit += bool(ours->raycast(r.origin, r.direction, rayLength));
    };
    auto peerRays = [&] {
        peerHit = 0;
        for (const Ray& r : rays()) {
            ClosestHit hit;
            // Our ray takes a direction and a length, Box2D an end point; this makes both cover
            // the same segment.
            vec2 end = r.origin + r.direction * rayLength;
            peer.world->RayCast(&hit, b2Vec2(r.origin.x, r.origin.y), b2Vec2(end.x, end.y));
            peerHit += hit.fraction < 1;
        }
    };
    double best = 0;
    for (auto _ : state) best = bench::alternatingRounds(bench::briefOr(9), 1, oursRays, peerRays).medianRatio();
    state.counters["ratio"] = best;
    state.counters["aim_ratio"] = 1.5;
    state.counters["ours_hits"] = oursHit;
    state.counters["box2d_hits"] = peerHit;
    // Indexing by the root needs a tree that is not empty, which the ground and boxes ensure. The
    // two heights help to explain a difference in ray cost.
    state.counters["ours_tree_height"] = ours->tree.nodes[size_t(ours->tree.root)].height;
    state.counters["box2d_tree_height"] = peer.world->GetTreeHeight();
}
BENCHMARK(BM_Physics2DRays)->Unit(benchmark::kMillisecond)->Iterations(1);

// MARK: Sleep

void BM_Physics2DSleepingStep(benchmark::State& state) {
    const Layout l = largePyramid();
    auto asleep = ourWorld(l, true, 1);
    // Stops as soon as no body is awake, or after 3,000 steps, 50 simulated seconds, if some never
    // settle. The counter at the end shows how many were still awake, so anything but 0 there
    // means the ratio is not that of a fully sleeping world.
    for (int i = 0; i < 3000 && asleep->awakeBodyCount() > 0; ++i) asleep->step(dt);
    auto awake = ourWorld(l, false, 1);
    for (int i = 0; i < 120; ++i) awake->step(dt);
    const int calls = bench::briefOr(20);
    double ratio = 0;
    // Both worlds keep stepping through the rounds. The sleeping one is the first side, so a ratio
    // below 1 means that sleep saves time.
    for (auto _ : state)
        ratio = bench::alternatingRounds(bench::briefOr(9), calls, [&] { asleep->step(dt); },
                                         [&] { awake->step(dt); })
                    .medianRatio();
    state.counters["ratio"] = ratio;
    state.counters["awake_bodies_of_sleeping"] = double(asleep->awakeBodyCount());
}
BENCHMARK(BM_Physics2DSleepingStep)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
