// Physics queries, continuous sweeps, debug drawing and material lookups, each
// beside a reference doing the same work in the same run:
// - 100,000 random rays against the settled 1,240-box pyramid and a
//   2,048-triangle mesh: the world's nearest-hit ray beside Bullet's
//   `rayTest` on the same bodies (median per ray over batches of 100;
//   "vs_bullet" wants 1.0 or less) and beside a hand-written loop over every
//   body ("vs_brute_force"); the hits must agree ("mismatches");
// - sphere casts and sphere overlaps per query, beside the all-bodies loop,
//   with heap allocations per query;
// - 200 continuous 5 cm spheres at 100 m/s into 5 cm walls: the sweep's cost
//   per swept body, its share of the step, and that none tunnels;
// - the debug lines of the awake pyramid beside its step ("fraction_of_step"
//   wants 0.1 or less); `effect` and `material` lookups beside a map lookup.
#include "BriefRun.h"
#include "CountingAllocator.h"
#include "EnginePhysicsTests/PhysicsScenes.h"

#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineGraphics/DebugDraw.h"
#include "EngineScene/Jobs/JobSystem.h"

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace quarn;
using namespace quarn::testing;
using Clock = std::chrono::steady_clock;

constexpr float step = 1.0f / 60.0f;
constexpr float rayLength = 60;
// Keep this at `batch` or more: medianPerCall times full batches alone and answers 0 when there is
// none. The brief count of 200 still gives two.
const int rayCount = bench::briefRun() ? 200 : 100000;
constexpr int batch = 100;

/// 2,048 triangles: a 32 × 32 grid of quads, gently waved, beside the pyramid.
ColliderShape terrainMesh() {
    std::vector<vec3> vertices;
    std::vector<uint32_t> indices;
    const int n = 32;
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x)
            vertices.push_back({float(x) - 16, 0.3f * std::sin(float(x) * 0.5f) * std::cos(float(z) * 0.4f),
                                float(z) - 16});
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            // Quads are one unit wide and rows are 33 vertices long, so the first quad becomes (0,
            // 33, 1) and (1, 33, 34). Both triangles wind to face +y, up towards the rays that
            // come from above.
            uint32_t i = uint32_t(z * (n + 1) + x);
            indices.insert(indices.end(), {i, i + uint32_t(n + 1), i + 1, i + 1, i + uint32_t(n + 1), i + uint32_t(n + 2)});
        }
    return ColliderShape::triangleMesh(std::move(vertices), std::move(indices));
}

/// The pyramid on its ground, stepped until asleep, and the mesh 30 m aside.
struct SettledScene {
    PhysicsWorld world;
    std::vector<Ray> rays;

    SettledScene() {
        world.jobs = std::make_shared<JobSystem>(1);
        world.addBody(groundBody());
        addPyramid(world, 15);
        // Ends as soon as no body is awake; the step limit bounds the loop if the pyramid does not
        // come to rest within it.
        for (int i = 0; i < bench::briefOr(400) && world.awakeBodyCount() > 0; ++i) world.step(step);
        // Added after the settling loop, so the mesh takes no part in those steps. Moved by 30, it
        // spans x from 14 to 46.
        BodyDescriptor mesh;
        mesh.motion = MotionType::staticBody;
        mesh.pose = Pose({30, 0.5f, 0}, Quat::identity);
        mesh.shape = terrainMesh();
        world.addBody(mesh);
        // A fixed seed makes the benchmarks of one run, and repeated runs of the same build, work
        // on the same rays. Origins with x from -12 to 48 cover the pyramid as well as the mesh.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> x(-12, 48), y(0, 18), z(-18, 18), d(-1, 1);
        rays.reserve(size_t(rayCount));
        while (int(rays.size()) < rayCount) {
            // Lowering y by 0.5 puts it between -1.5 and 0.5, so most rays point down towards the
            // bodies. Very short directions are drawn again, and since the loop counts accepted
            // rays, the set still reaches rayCount.
            vec3 direction(d(random), d(random) - 0.5f, d(random));
            if (length(direction) < 0.1f) continue;
            rays.emplace_back(vec3(x(random), y(random), z(random)), direction);
        }
    }
};

SettledScene& scene() {
    // Built once, by whichever benchmark asks first, and then shared, so the ray and shape queries
    // see the same resting poses. Callers fetch it before their timed loop.
    static SettledScene s;
    return s;
}

/// Median per-call nanoseconds over batches of `batch` calls of f(i).
template <class F>
double medianPerCall(int count, F&& f) {
    std::vector<double> perCall;
    // The clock is read twice per batch, which spreads its cost over 100 calls. A remainder is not
    // run at all: a count of 250 makes two batches and leaves the last 50 indices untouched.
    for (int start = 0; start + batch <= count; start += batch) {
        Clock::time_point t0 = Clock::now();
        for (int i = start; i < start + batch; ++i) f(i);
        perCall.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / batch);
    }
    std::sort(perCall.begin(), perCall.end());
    // For an even number of batches this is the upper of the two middle values: with 20 batches,
    // the 11th smallest. The median keeps a few interrupted batches from shifting the result, as
    // they would a mean.
    return perCall.empty() ? 0 : perCall[perCall.size() / 2];
}

// Written by Raycast and read by RaycastBruteForce and RaycastBullet for their ratios. Those
// ratios mean something only if Raycast ran earlier in the same process, so its registration has
// to stay ahead of theirs.
double oursRay = 0;

void Raycast(benchmark::State& state) {
    SettledScene& s = scene();
    int64_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        oursRay = medianPerCall(rayCount, [&](int i) {
            auto hit = s.world.raycast(s.rays[size_t(i)], rayLength);
            hits += hit ? 1 : 0;
            benchmark::DoNotOptimize(hit);
        });
    }
    state.counters["ns_per_ray"] = oursRay;
    state.counters["hit_fraction"] = double(hits) / rayCount;
}
// A single iteration is enough because the body repeats the work itself and takes a median. The
// reported milliseconds cover the whole pass; the per-ray figure is in the counters.
BENCHMARK(Raycast)->Iterations(1)->Unit(benchmark::kMillisecond);

/// The nearest hit over every body, no tree: the reference for the tree walk.
std::optional<RaycastHit> bruteForceRay(const PhysicsWorld& world, const Ray& ray, float maxDistance) {
    std::optional<RaycastHit> best;
    for (size_t i = 1; i < world.bodies.size(); ++i) {
        if (!world.accepts(int64_t(i), {})) continue;
        // The best distance so far becomes the new limit, so later bodies need not look beyond it.
        // At equal distance the lower body wins; the tree query has to break ties the same way, or
        // RaycastBruteForce counts a mismatch.
        auto hit = world.raycastBody(int64_t(i), ray, best ? best->distance : maxDistance);
        if (hit && (!best || hit->distance < best->distance || (hit->distance == best->distance && hit->body < best->body)))
            best = hit;
    }
    return best;
}

void RaycastBruteForce(benchmark::State& state) {
    SettledScene& s = scene();
    // Each of these rays tests every body, so the reference runs on the first 2,000 rays at most.
    const int count = std::min(rayCount, 2000);
    int64_t mismatches = 0;
    double ns = 0;
    for (auto _ : state) {
        ns = medianPerCall(count, [&](int i) { benchmark::DoNotOptimize(bruteForceRay(s.world, s.rays[size_t(i)], rayLength)); });
        // Compared in a separate pass so that the tree query does not enter the reference's time.
        // The whole optional is compared, so a hit against a miss counts as well as two different
        // hits.
        mismatches = 0;
        for (int i = 0; i < count; ++i)
            if (bruteForceRay(s.world, s.rays[size_t(i)], rayLength) != s.world.raycast(s.rays[size_t(i)], rayLength))
                ++mismatches;
    }
    state.counters["ns_per_ray"] = ns;
    state.counters["mismatches"] = double(mismatches);
    if (oursRay > 0) state.counters["tree_speedup"] = ns / oursRay;
}
BENCHMARK(RaycastBruteForce)->Iterations(1)->Unit(benchmark::kMillisecond);

/// The same bodies as Bullet collision objects, ray-tested with the closest-hit callback.
struct BulletScene {
    // The order of these members matters: the dispatcher points to the configuration, and the
    // world to all three above it. Members are destroyed in reverse, so the world goes before what
    // it uses.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &configuration};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    btTriangleIndexVertexArray meshArray;
    std::vector<int> meshIndices;
    std::vector<btScalar> meshVertices;

    explicit BulletScene(const PhysicsWorld& source) {
        for (size_t i = 1; i < source.bodies.size(); ++i) {
            const Body& b = source.bodies[i];
            const Shape& shape = *source.bodyScene[i].shape;
            Pose pose = b.shapePose();
            if (const auto* mesh = shape.as<Shape::Mesh>()) {
                // Bullet keeps pointers into these two vectors and does not copy them, so they are
                // members and must not grow once the part is added. That holds for a scene with
                // one mesh body; a second would need vectors of its own.
                for (uint32_t k : mesh->mesh->indices()) meshIndices.push_back(int(k));
                for (const vec3& v : mesh->mesh->vertices()) meshVertices.insert(meshVertices.end(), {v.x, v.y, v.z});
                btIndexedMesh part;
                part.m_numTriangles = int(meshIndices.size() / 3);
                part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(meshIndices.data());
                part.m_triangleIndexStride = 3 * sizeof(int);
                part.m_numVertices = int(meshVertices.size() / 3);
                part.m_vertexBase = reinterpret_cast<const unsigned char*>(meshVertices.data());
                part.m_vertexStride = 3 * sizeof(btScalar);
                meshArray.addIndexedMesh(part);
                shapes.push_back(std::make_unique<btBvhTriangleMeshShape>(&meshArray, true));
            } else {
                // Whatever is not a mesh is taken to be a box, and the optional is read without a
                // check. A scene with another kind of shape needs its own branch here.
                vec3 h = *shape.boxHalfExtents();
                shapes.push_back(std::make_unique<btBoxShape>(btVector3(h.x, h.y, h.z)));
                shapes.back()->setMargin(0);
            }
            auto object = std::make_unique<btCollisionObject>();
            object->setCollisionShape(shapes.back().get());
            btTransform t;
            t.setOrigin(btVector3(pose.position.x, pose.position.y, pose.position.z));
            t.setRotation(btQuaternion(pose.rotation.vector.x, pose.rotation.vector.y, pose.rotation.vector.z,
                                       pose.rotation.vector.w));
            // The shape and transform are set before the object joins the world, because Bullet
            // computes its broad-phase box from them on adding.
            object->setWorldTransform(t);
            world.addCollisionObject(object.get());
            objects.push_back(std::move(object));
        }
        world.updateAabbs();
    }
    ~BulletScene() {
        // The objects and shapes are declared after the world and so are destroyed before it.
        // Taking them out here keeps the world's own destructor from reaching freed objects.
        for (auto& object : objects) world.removeCollisionObject(object.get());
    }
};

void RaycastBullet(benchmark::State& state) {
    SettledScene& s = scene();
    // Copied from the settled world before the loop, so Bullet tests the bodies at their resting
    // poses and the conversion is not timed.
    BulletScene bullet(s.world);
    double ns = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        ns = medianPerCall(rayCount, [&](int i) {
            const Ray& ray = s.rays[size_t(i)];
            btVector3 from(ray.origin.x, ray.origin.y, ray.origin.z);
            vec3 end = ray.point(rayLength);
            btVector3 to(end.x, end.y, end.z);
            // The callback remembers the closest fraction found, so each ray needs a new one.
            // Bullet takes two end points, hence the conversion of origin and length above, which
            // is part of the timed call.
            btCollisionWorld::ClosestRayResultCallback result(from, to);
            bullet.world.rayTest(from, to, result);
            hits += result.hasHit() ? 1 : 0;
        });
    }
    state.counters["ns_per_ray"] = ns;
    state.counters["hit_fraction"] = double(hits) / rayCount;
    // Our time over Bullet's: 300 ns against 400 ns gives 0.75, so below 1 means the engine's ray
    // is the faster.
    if (ns > 0) state.counters["vs_bullet"] = oursRay / ns;
}
BENCHMARK(RaycastBullet)->Iterations(1)->Unit(benchmark::kMillisecond);

/// Per query: our query, the all-bodies loop, heap allocations.
template <class Query, class Brute>
void compare(benchmark::State& state, Query&& query, Brute&& brute) {
    SettledScene& s = scene();
    const int count = std::min(rayCount, 5000);
    double ours = 0, reference = 0;
    int64_t allocated = 0;
    for (auto _ : state) {
        // Three passes: the query timed, the reference timed on at most 1,000 rays, then the query
        // again without a clock to count allocations. The separate pass keeps the vector inside
        // medianPerCall out of the count; 10,000 allocations over 5,000 queries would give 2.
        ours = medianPerCall(count, [&](int i) { query(s.world, s.rays[size_t(i)]); });
        reference = medianPerCall(std::min(count, 1000), [&](int i) { brute(s.world, s.rays[size_t(i)]); });
        int64_t before = bench::allocations.load();
        for (int i = 0; i < count; ++i) query(s.world, s.rays[size_t(i)]);
        allocated = bench::allocations.load() - before;
    }
    state.counters["ns_per_query"] = ours;
    state.counters["brute_force_ns"] = reference;
    state.counters["tree_speedup"] = ours > 0 ? reference / ours : 0;
    state.counters["allocations_per_query"] = double(allocated) / count;
}

void SphereCast(benchmark::State& state) {
    compare(
        state,
        [](const PhysicsWorld& w, const Ray& r) {
            benchmark::DoNotOptimize(w.sphereCast(r.origin, 0.3f, r.direction, 10));
        },
        [](const PhysicsWorld& w, const Ray& r) {
            // Every body through the same convex sweep.
            WorldConvex sphere{{r.origin}, 0.3f, std::nullopt};
            vec3 t = r.direction * 10;
            // This box encloses the sphere from start to end of the sweep. `best` begins at 2,
            // past the end of the sweep at fraction 1, so any hit replaces it and 2 left over
            // means no hit.
            AABB swept = AABB(r.origin - vec3(0.3f), r.origin + vec3(0.3f)).swept(t);
            float best = 2;
            for (size_t i = 1; i < w.bodies.size(); ++i)
                w.castAgainst(*w.bodyScene[i].shape, w.bodies[i].shapePose(), sphere, t, swept,
                              [&](const PhysicsWorld::SweepHit& h) { best = std::min(best, h.fraction); });
            benchmark::DoNotOptimize(best);
        });
}
BENCHMARK(SphereCast)->Iterations(1)->Unit(benchmark::kMillisecond);

void SphereOverlap(benchmark::State& state) {
    compare(
        state,
        [](const PhysicsWorld& w, const Ray& r) { benchmark::DoNotOptimize(w.overlapSphere(r.origin, 0.5f)); },
        [](const PhysicsWorld& w, const Ray& r) {
            // Every body's tight box, then the general narrow phase.
            static const Shape sphere(ColliderShape::sphere(0.5f), {1, 1, 1});
            const Pose at(r.origin, Quat::identity);
            const AABB query = sphere.bounds(at);
            int found = 0;
            for (size_t i = 1; i < w.bodies.size(); ++i) {
                const Shape& shape = *w.bodyScene[i].shape;
                const Pose pose = w.bodies[i].shapePose();
                // The cheap box test spares most bodies the narrow phase. After it, a body counts
                // once however many contacts it has, since the break leaves the contact loop at
                // the first one that touches or overlaps; a separation of exactly 0 counts.
                if (!shape.bounds(pose).overlaps(query)) continue;
                for (const ContactPoint& p : Narrowphase::collide(sphere, at, shape, pose, 0))
                    if (p.separation <= 0) {
                        ++found;
                        break;
                    }
            }
            benchmark::DoNotOptimize(found);
        });
}
BENCHMARK(SphereOverlap)->Iterations(1)->Unit(benchmark::kMillisecond);

/// Bullets whose last step crossed their wall, swept again and again.
void ContinuousSweep(benchmark::State& state) {
    PhysicsWorld world;
    world.jobs = std::make_shared<JobSystem>(1);
    addBullets(world, 200);
    std::vector<int64_t> bullets;
    // Picks the moving spheres by index and leaves out the walls, which are not dynamic.
    for (size_t i = 0; i < world.bodies.size(); ++i)
        if (world.bodies[i].isAlive && world.bodies[i].isDynamic()) bullets.push_back(int64_t(i));
    auto place = [&] {
        // Sets each bullet as if a step had just carried it from x = 1.5 to 1.5 + 100/60, about
        // 3.17, through its wall. The sweep changes the pose, so this must run before every round,
        // and the derived state is refreshed after the pose is written. Keeping y and z leaves
        // each bullet facing its own wall.
        for (int64_t i : bullets) {
            Body& b = world.bodies[size_t(i)];
            b.previousPose.position = {1.5f, b.pose.position.y, b.pose.position.z};
            b.pose.position = {1.5f + 100 * step, b.pose.position.y, b.pose.position.z};
            b.linearVelocity = {100, 0, 0};
            b.updateDerived();
        }
    };
    double ns = 0;
    for (auto _ : state) {
        const int rounds = bench::briefOr(200);
        double total = 0;
        for (int r = 0; r < rounds; ++r) {
            place();
            // The clock starts after place(), so the rewinding is not part of the sweep's cost.
            Clock::time_point t0 = Clock::now();
            world.sweepContinuousBodies();
            total += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        }
        ns = total / rounds / double(bullets.size());
    }
    int64_t tunnelled = 0;
    // Reads the poses left by the last round. A bullet the sweep did not stop would still be at
    // about 3.17, beyond the limit of 3.
    for (int64_t i : bullets) tunnelled += world.bodies[size_t(i)].pose.position.x > 3 ? 1 : 0;
    state.counters["ns_per_swept_body"] = ns;
    state.counters["tunnelled"] = double(tunnelled);

    // The whole scene stepped: the continuous scope's share of the step.
    PhysicsWorld stepped;
    stepped.jobs = world.jobs;
    addBullets(stepped, 200);
    // Old events are dropped before recording starts, and each step becomes a frame of its own, so
    // the sum below covers exactly these steps.
    Profiler::clear();
    Profiler::setEnabled(true);
    Clock::time_point t0 = Clock::now();
    const int steps = bench::briefOr(30);
    for (int i = 0; i < steps; ++i) {
        Profiler::beginFrame(i);
        stepped.step(step);
        Profiler::endFrame();
    }
    double stepMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / steps;
    Profiler::setEnabled(false);
    double continuousMs = 0;
    for (const ProfilerFrame& frame : Profiler::frames())
        for (const ProfilerEvent& e : frame.events)
            if (e.thread == 0 && e.name == "continuous") continuousMs += e.duration * 1000;
    Profiler::clear();
    continuousMs /= steps;
    tunnelled = 0;
    for (const Body& b : stepped.bodies) tunnelled += b.isAlive && b.isDynamic() && b.pose.position.x > 3 ? 1 : 0;
    state.counters["stepped_tunnelled"] = double(tunnelled);
    state.counters["step_ms"] = stepMs;
    state.counters["continuous_share_of_step"] = stepMs > 0 ? continuousMs / stepMs : 0;
}
BENCHMARK(ContinuousSweep)->Iterations(1)->Unit(benchmark::kMillisecond);

void DebugDrawPyramid(benchmark::State& state) {
    PhysicsWorld world;
    world.jobs = std::make_shared<JobSystem>(1);
    // Without this the pyramid could fall asleep, and both the step and the drawing would then be
    // measured on a resting scene.
    world.timeToSleep = std::numeric_limits<float>::infinity();
    world.addBody(groundBody());
    addPyramid(world, 15);
    for (int i = 0; i < bench::briefOr(30); ++i) world.step(step);
    const int steps = bench::briefOr(20);
    Clock::time_point t0 = Clock::now();
    // Timed after the warm-up steps above, once contacts have formed. The world is not stepped
    // again afterwards, so each drawing round sees the same state.
    for (int i = 0; i < steps; ++i) world.step(step);
    const double stepMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / steps;
    DebugDraw draw;
    double drawMs = 0;
    for (auto _ : state) {
        const int rounds = bench::briefOr(20);
        Clock::time_point d0 = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            // Without clearing, lines would accumulate from round to round. The last round's lines
            // stay in `draw`, so segmentCount() below is that of one drawing.
            draw.removeAll();
            world.drawDebug(draw, PhysicsDebugOptions::all, PhysicsWorld::DebugColors(), 4096);
        }
        drawMs = std::chrono::duration<double, std::milli>(Clock::now() - d0).count() / rounds;
    }
    state.counters["draw_ms"] = drawMs;
    state.counters["step_ms"] = stepMs;
    state.counters["segments"] = double(draw.segmentCount());
    state.counters["fraction_of_step"] = stepMs > 0 ? drawMs / stepMs : 0;
}
BENCHMARK(DebugDrawPyramid)->Iterations(1)->Unit(benchmark::kMillisecond);

/// A library with a handful of registered and loaded materials.
PhysicsMaterialLibrary& library() {
    static PhysicsMaterialLibrary lib = [] {
        PhysicsMaterialLibrary l;
        PhysicsMaterial boots;
        boots.footstep = PhysicsMaterialEffect{"Sounds/boot.wav", std::nullopt, std::nullopt, std::nullopt};
        boots.pairs["Materials/gravel.physmat"].footstep =
            PhysicsMaterialEffect{"Sounds/crunch.wav", std::nullopt, std::nullopt, std::nullopt};
        l.registerMaterial("boots", boots);
        l.setLoader([](const std::string& name) -> std::optional<PhysicsMaterial> {
            // rfind with position 0 tests for a prefix. Names outside "Materials/" are refused,
            // while "Materials/tiles.physmat" gets the impact sound
            // "Sounds/Materials/tiles.physmat.wav".
            if (name.rfind("Materials/", 0) != 0) return std::nullopt;
            PhysicsMaterial m;
            m.impact = PhysicsMaterialEffect{"Sounds/" + name + ".wav", std::nullopt, std::nullopt, std::nullopt};
            return m;
        });
        return l;
    }();
    return lib;
}

// "boots" is registered, the two paths can come from the loader, and the other three are neither
// registered nor accepted by it. Cycling through them makes each reported time an average over
// these cases.
const std::vector<std::string> lookupNames{"boots", "wood", "Materials/gravel.physmat", "Materials/tiles.physmat",
                                           "Stone", "missing"};

void MaterialLookup(benchmark::State& state) {
    PhysicsMaterialLibrary& lib = library();
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(lib.material(lookupNames[i++ % lookupNames.size()]));
}
BENCHMARK(MaterialLookup);

void EffectLookup(benchmark::State& state) {
    PhysicsMaterialLibrary& lib = library();
    size_t i = 0;
    for (auto _ : state) {
        const std::string& surface = lookupNames[i++ % lookupNames.size()];
        // Always boots on the given surface. The gravel path is the one name here with a pair
        // entry of its own in boots.
        benchmark::DoNotOptimize(lib.effect(PhysicsEffectKind::footstep, "boots", surface));
    }
}
BENCHMARK(EffectLookup);

/// The reference: one lookup in a plain map of the same materials.
void MapLookupReference(benchmark::State& state) {
    std::map<std::string, PhysicsMaterial> plain;
    for (const std::string& name : lookupNames)
        if (const PhysicsMaterial* m = library().material(name)) plain.emplace(name, *m);
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(plain.find(lookupNames[i++ % lookupNames.size()]));
}
BENCHMARK(MapLookupReference);

} // namespace
