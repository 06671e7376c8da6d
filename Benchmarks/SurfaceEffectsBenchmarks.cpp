// One frame of the surface effects over 1,000 touching boxes that slide too
// slowly to scrape, and 64 characters walking on grass whose footsteps spawn
// sound entities, beside a bare loop that walks the same sliding contacts and
// characters and reads the same two surface names per contact. The counter
// "frameShare" is the frame's time as a share of a 60 Hz frame.
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Physics/PhysicsSurfaceEffects.h"
#include "EnginePhysics/Character/CharacterController.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EnginePhysics/Scene/PhysicsSystems.h"
#include "EnginePhysics/World/PhysicsSurface.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

// Builds one shared scene on first use and times two loops over it, one running the effects update
// and one walking the same data by hand. Both loops move the characters first, so each iteration
// has fresh travel to measure. Neither loop steps the world, so the settled contacts and the
// velocities set during construction are what both read. Character positions carry over from one
// run to the next.
constexpr int boxCount = 1000, characterCount = 64;
constexpr float frame = 1.0f / 60;

struct Scene {
    // The process id keeps two runs at the same time from sharing, and then deleting, one folder.
    fs::path root = fs::temp_directory_path() / ("quarn-effects-bench-" + std::to_string(::getpid()));
    std::shared_ptr<AssetDatabase> database;
    World world;
    std::shared_ptr<PhysicsWorld> physics = std::make_shared<PhysicsWorld>();
    std::shared_ptr<PhysicsSurfaceEffects> effects;
    std::vector<Entity> characters;

    Scene() {
        Project project = Project::create(root / "Game");
        fs::create_directories(project.url("Sounds"));
        // The temporary stream closes at the end of this statement, so the file is on disk before
        // the database refreshes.
        std::ofstream(project.url("Sounds/step.wav"), std::ios::binary) << "RIFF";
        database = std::make_shared<AssetDatabase>(project);
        database->refresh();

        PhysicsWorld::registerComponents();
        addPhysics(world, physics);
        // The lambda captures this and reads the member at each call, so the scene must stay at
        // one address while the effects live.
        effects = addSurfaceEffects(world, physics, [this] { return database; });
        PhysicsMaterial grass;
        grass.footstep = PhysicsMaterialEffect{"Sounds/step.wav", std::nullopt, 0.7f, std::nullopt};
        grass.scrape = PhysicsMaterialEffect{"Sounds/step.wav", std::nullopt, std::nullopt, std::nullopt};
        physics->materials()->registerMaterial("grass", grass);

        world.spawn(Transform({0, -0.5f, 0}), Collider(ColliderShape::box({60, 0.5f, 60})), PhysicsSurface("grass"));
        for (int i = 0; i < boxCount; ++i) {
            // Rows of 32, 1.5 m apart: box 33 lands at x = -22.5, z = -22.5. The boxes are 0.8 m
            // wide, so neighbours stay clear of each other and touch only the ground.
            const float x = float(i % 32) * 1.5f - 24, z = float(i / 32) * 1.5f - 24;
            world.spawn(Transform({x, 0.4f, z}), RigidBody(MotionType::dynamic), Collider(ColliderShape::box(vec3(0.4f))),
                        PhysicsSurface("wood"));
        }
        for (int i = 0; i < characterCount; ++i) {
            CharacterController controller(0.3f, 1.8f);
            controller.isGrounded = true;
            // The line of characters at z = 40 is clear of the boxes, whose last row is at z =
            // 22.5.
            characters.push_back(world.spawn(Transform({float(i) - 32, 0, 40}), controller));
        }
        // Settled and touching, but still awake.
        for (int i = 0; i < 10; ++i) world.update(frame);
        // A body's id is its index plus the generation stored there, so both are needed to address
        // it.
        for (int64_t b = 0; b < int64_t(physics->bodies.size()); ++b) {
            const BodyID id{uint32_t(b), physics->bodies[size_t(b)].generation};
            // Set after the settling updates, so no later step in this constructor slows the
            // boxes. The motion type test leaves out the ground.
            if (physics->motion(id) == MotionType::dynamic) physics->setLinearVelocity(id, {0.3f, 0, 0});
        }
        // The timed loops never call world.update, so the frame time is set by hand.
        world.time.delta = frame;
    }
    ~Scene() {
        database.reset();
        // With an error code remove_all reports a failure instead of throwing, which matters
        // inside a destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    /// The characters walk 1.5 m/s along x.
    void walk() {
        ComponentStore<Transform>& transforms = world.store<Transform>();
        // Adds 0.025 m a frame. Each entity must still have its Transform, as the pointer is not
        // checked.
        for (Entity e : characters) transforms.get(e)->position.x += 1.5f * frame;
    }
};

/// The mean wall time of one iteration as a share of a 60 Hz frame.
void reportFrameShare(benchmark::State& state, std::chrono::steady_clock::time_point start) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The floor of 1 avoids dividing by zero when no iteration ran. For example, 1,000 iterations
    // in 0.5 s give 0.0005 s each, a share of 0.03.
    state.counters["frameShare"] = seconds / double(std::max<int64_t>(state.iterations(), 1)) / frame;
}

// Built at the first call, which both benchmarks make before starting their clocks, so setup is
// not timed.
Scene& scene() {
    static Scene s;
    return s;
}

void BM_SurfaceEffectsFrame(benchmark::State& state) {
    Scene& s = scene();
    // With fewer sliding contacts the frame would do less work and its time would mean nothing.
    if (s.physics->slidingContacts(PhysicsSurfaceEffects::minSlideSpeed).size() < size_t(boxCount))
        state.SkipWithError("the boxes do not all slide");
    // The counts run on over the life of the effects, and the library may call this function
    // several times, so the starting value is subtracted below. Before the first footstep the key
    // may be absent.
    int64_t before = s.effects->counts().contains(PhysicsEffectKind::footstep)
                         ? s.effects->counts().at(PhysicsEffectKind::footstep)
                         : 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        s.walk();
        s.effects->update(s.world);
    }
    reportFrameShare(state, start);
    const int64_t steps = s.effects->counts().at(PhysicsEffectKind::footstep) - before;
    state.counters["footstepsPerFrame"] = double(steps) / double(state.iterations());
}
BENCHMARK(BM_SurfaceEffectsFrame)->Unit(benchmark::kMicrosecond);

// The same walk over contacts and characters with nothing chosen or played.
void BM_BareContactAndCharacterWalk(benchmark::State& state) {
    Scene& s = scene();
    std::vector<vec3> last(s.characters.size());
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        s.walk();
        size_t named = 0;
        for (const ContactSlide& slide : s.physics->slidingContacts(PhysicsSurfaceEffects::minSlideSpeed)) {
            // Summing the name lengths gives the lookups a result that is used.
            named += s.physics->surfaceMaterialName(slide.bodyA, slide.point).size();
            named += s.physics->surfaceMaterialName(slide.bodyB, slide.point).size();
        }
        float travelled = 0;
        const ComponentStore<Transform>& transforms = s.world.store<Transform>();
        for (size_t i = 0; i < s.characters.size(); ++i) {
            const vec3 p = transforms.get(s.characters[i])->position;
            // Distance over the ground only; height is ignored.
            travelled += std::hypot(p.x - last[i].x, p.z - last[i].z);
            last[i] = p;
        }
        // Keeps the compiler from dropping the loops whose sums are otherwise unread.
        benchmark::DoNotOptimize(named);
        benchmark::DoNotOptimize(travelled);
    }
    reportFrameShare(state, start);
}
BENCHMARK(BM_BareContactAndCharacterWalk)->Unit(benchmark::kMicrosecond);

} // namespace
