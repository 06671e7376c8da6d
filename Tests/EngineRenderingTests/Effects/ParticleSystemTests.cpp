// The particle system's creation and frame preparation: fixed steps, restarts,
// sub-emitter drivers, the draw order and buffer failures.
#include "EngineRendering/Effects/ParticleSystem.h"

#include "EngineAssets/Effects/VFXBuildImporter.h"
#include "EngineAssets/Import/ImportContext.h"
#include "EngineAssets/Prefabs/World+Prefabs.h"
#include "EngineGraphics/GraphicsError.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "EngineTests/LogCapture.h"
#include "Support/ProportionalCost.h"
#include "Support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace quarn;

namespace {

/// Counts buffers and fails every one while `failBuffers` is set.
class CountingDevice final : public quarn::testing::RecordingRenderDevice {
public:
    using RenderDevice::makeBuffer;
    bool failBuffers = false;
    int64_t buffersMade = 0;
    std::shared_ptr<GPUBuffer> makeBuffer(int64_t length, BufferUsage usage) override {
        // The throw comes before the count, so refused requests are not included in buffersMade.
        if (failBuffers) throw GraphicsError("out of device memory");
        ++buffersMade;
        return quarn::testing::RecordingRenderDevice::makeBuffer(length, usage);
    }
};

/// A bundle folder holding stand-in programs under the particle names.
class ShaderFolder {
public:
    ShaderFolder() {
        // mkdtemp replaces the X letters in place, which is why this is a writable array. The
        // unique name keeps tests running side by side out of each other's folders.
        char pattern[] = "/tmp/quarn-particles-XXXXXX";
        root = mkdtemp(pattern);
        std::filesystem::create_directory(root / "Shaders");
        // The SPIR-V header and one LocalSize 256 x 1 x 1 execution mode.
        const uint32_t words[] = {0x07230203, 0x00010600, 0, 8, 0, (6u << 16) | 16, 1, 17, 256, 1, 1};
        // The vertex and fragment files below get the same words, since these tests load the
        // programs but never run them on a GPU.
        for (const char* name : ParticleSystem::kernelNames()) write(std::string(name) + ".comp.spv", words);
        write("particle.vert.spv", words);
        write("particle.frag.spv", words);
    }
    ~ShaderFolder() { std::filesystem::remove_all(root); }
    // The words go out as raw bytes in the machine's own order, and the binary flag keeps them
    // from being altered. The Shaders folder must already exist.
    void write(const std::string& name, std::span<const uint32_t> words) {
        std::ofstream out(root / "Shaders" / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(words.data()), std::streamsize(words.size_bytes()));
    }
    std::filesystem::path root;
};

// The order of members matters: the folder has to be filled before the system loads its programs
// from it, and it is removed last because members are destroyed in reverse.
struct ParticleFixture : ::testing::Test {
    ShaderFolder folder;
    std::shared_ptr<CountingDevice> device = std::make_shared<CountingDevice>();
    std::unique_ptr<ParticleSystem> system = ParticleSystem::make(device, ResourceBundle(folder.root));
    std::unique_ptr<World> owned = std::make_unique<World>();
    World* world = owned.get();

    // The system is kept, so its states for the former world's entities remain until the next
    // prepare drops them.
    void freshWorld() {
        owned = std::make_unique<World>();
        world = owned.get();
    }
    Entity spawn(const ParticleEmitter& emitter, vec3 position = {0, 0, 0}) {
        Entity e = world->spawn(Transform(position), emitter);
        GlobalTransform global;
        global.matrix = Mat4::translation(position);
        world->add(global, e);
        return e;
    }
    /// Advances the world by `dt` and prepares; answers the entity's steps.
    int64_t frame(double dt, Entity e) {
        world->update(dt);
        system->prepare(*world, {0, 0, 0});
        // An entity without a state answers -1, which keeps it apart from one whose state ran 0
        // steps.
        auto it = system->emitters().find(e);
        return it == system->emitters().end() ? -1 : int64_t(it->second->steps.size());
    }
    const ParticleSystem::EmitterState& state(Entity e) { return *system->emitters().at(e); }
};

TEST_F(ParticleFixture, CreationMakesTheSharedResourcesAndFailsWhole) {
    EXPECT_EQ(system->kernels().size(), 9u);
    for (const auto& kernel : system->kernels()) EXPECT_EQ(kernel->workgroupSize().x, 256);
    EXPECT_EQ(system->placeholderBuffer()->length(), 16);
    EXPECT_TRUE(system->whiteTexture());
    EXPECT_TRUE(system->sampler());

    // Creation must fail as a whole when one kernel is absent, and the message has to name it. The
    // exception is caught by hand so that its text can be checked.
    std::filesystem::remove(folder.root / "Shaders" / "particle_sort_global.comp.spv");
    try {
        ParticleSystem::make(device, ResourceBundle(folder.root));
        FAIL() << "made without a kernel";
    } catch (const GraphicsError& error) {
        EXPECT_NE(std::string(error.what()).find("particle_sort_global"), std::string::npos) << error.what();
    }
}

TEST_F(ParticleFixture, FrameTimesTurnIntoFixedStepsWithACap) {
    struct Case {
        double dt;
        std::vector<int64_t> steps;
    };
    // At 1/120 s half a step is carried over, so a step runs every second frame. Half a second
    // would be 30 steps, but a frame runs at most 8.
    const Case cases[] = {
        {1.0 / 60, {1, 1, 1, 1}},
        {1.0 / 30, {2, 2, 2}},
        {1.0 / 120, {0, 1, 0, 1}},
        {0.5, {8, 8}},
    };
    for (const Case& c : cases) {
        freshWorld();
        Entity e = spawn(ParticleEmitter());
        EXPECT_EQ(frame(0, e), 0) << "no prewarm, no first steps";
        std::vector<int64_t> steps;
        for (size_t i = 0; i < c.steps.size(); ++i) steps.push_back(frame(c.dt, e));
        EXPECT_EQ(steps, c.steps) << c.dt;
        // The time beyond the cap is dropped, not saved: the 22 steps that did not run in the last
        // case must not pile up into later frames.
        EXPECT_LE(state(e).pendingTime, system->fixedTimestep + 1e-9) << c.dt;
    }
}

TEST_F(ParticleFixture, PrewarmRunsPastTheFrameCapAndPausedWorldsRunNothing) {
    ParticleEmitter warm;
    // One second is 60 steps, all run in the first frame although an ordinary frame stops at 8.
    warm.prewarm = 1;
    Entity e = spawn(warm);
    EXPECT_EQ(frame(0, e), 60);
    EXPECT_EQ(system->stats().steps, 60);
    EXPECT_EQ(system->stats().spawned, 200);

    // A time scale of 0 turns the frame times below into no elapsed time. The statistics describe
    // the latest prepare alone, so the spawned count falls back to 0.
    world->setTimeScale(0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(frame(1.0 / 60, e), 0);
    EXPECT_EQ(system->stats().spawned, 0);
}

// A prewarm read from a scene file, or a step set by a caller, that asks for
// millions of steps runs only the last ones and counts the rest.
TEST_F(ParticleFixture, APrewarmBeyondTheStepCapRunsItsLastStepsAndCountsTheRest) {
    // Skipped steps are the prewarm divided by the step length, less the cap: 100 s at 1/60 s is
    // 6000 steps. The huge float exceeds 64 bits and stops at the largest integer, and 60 s is
    // 3600 steps, exactly the cap, so nothing is skipped or logged.
    const struct Case {
        float prewarm;
        double step;
        int64_t skipped;
    } cases[] = {
        {100, 1.0 / 60, 6000 - ParticleSystem::maxPrewarmSteps},
        {1e7f, 1.0 / 60, 600000000 - ParticleSystem::maxPrewarmSteps},
        {3e38f, 1.0 / 60, INT64_MAX},
        {1, 1e-9, 1000000000 - ParticleSystem::maxPrewarmSteps},
        {60, 1.0 / 60, 0},
    };
    for (const Case& c : cases) {
        freshWorld();
        system->prepare(*world, {0, 0, 0});  // the last case's state goes
        // The step length has to be set before the emitter's first prepare, which is when its
        // prewarm is divided into steps.
        system->fixedTimestep = c.step;
        ParticleEmitter warm;
        warm.prewarm = c.prewarm;
        const Entity e = spawn(warm);
        test::LogCapture log;
        EXPECT_EQ(frame(0, e), ParticleSystem::maxPrewarmSteps) << c.prewarm;
        // The tolerance of 2 allows for rounding in the float prewarm and in the division.
        EXPECT_NEAR(double(system->stats().prewarmStepsSkipped), double(c.skipped), 2) << c.prewarm;
        EXPECT_EQ(log.entries("warning: ").size(), c.skipped > 0 ? 1u : 0u) << c.prewarm;
        // Then ordinary frames: the skipped time is not carried.
        EXPECT_LE(state(e).pendingTime, c.step + 1e-9) << c.prewarm;
        // A remainder left from the prewarm may complete a second step here, so a range is checked
        // instead of exactly 1.
        const int64_t next = frame(c.step, e);
        EXPECT_TRUE(next >= 1 && next <= system->maxStepsPerFrame) << c.prewarm << ": " << next;
        EXPECT_EQ(system->stats().prewarmStepsSkipped, 0) << c.prewarm;
    }
}

TEST_F(ParticleFixture, AStepBeyondTheCapacityKeepsTheNewestParticles) {
    ParticleEmitter e;
    e.rate = 0;
    Entity entity = spawn(e);
    frame(0, entity);
    // Of 5000 particles only the newest 4096 fit, so the first index becomes 5000 - 4096 = 904.
    // They fill every slot once and the cursor is back at 0. The negative burst after it adds
    // nothing.
    system->burst(5000, entity);
    system->burst(-7, entity);
    ASSERT_EQ(frame(1.0 / 60, entity), 1);
    const ParticleSystem::Step step = state(entity).steps[0];
    EXPECT_EQ(step.count, 4096);
    EXPECT_EQ(step.firstIndex, 904u);
    EXPECT_EQ(state(entity).cursor, 0);
    system->burst(100, entity);
    frame(1.0 / 60, entity);
    EXPECT_EQ(state(entity).steps[0].firstSlot, 0);
    EXPECT_EQ(state(entity).cursor, 100);
}

TEST_F(ParticleFixture, KeyChangesRestartAndOtherEditsDoNot) {
    Entity e = spawn(ParticleEmitter());
    frame(0, e);
    frame(1.0 / 60, e);
    const int64_t made = device->buffersMade;
    // The address identifies the state: it stays the same through edits made in place and changes
    // when the emitter restarts.
    const ParticleSystem::EmitterState* first = &state(e);
    for (int i = 0; i < 5; ++i) frame(1.0 / 60, e);
    EXPECT_EQ(device->buffersMade, made) << "steady frames make no buffers";

    // The rate is not part of the key, so the running state takes the new value. The seed changed
    // below is part of it and forces a new state.
    world->modifyInPlace<ParticleEmitter>(e, [](ParticleEmitter& p) { p.rate = 50; });
    frame(1.0 / 60, e);
    EXPECT_EQ(&state(e), first);
    EXPECT_EQ(state(e).emitter.rate, 50);

    world->modifyInPlace<ParticleEmitter>(e, [](ParticleEmitter& p) { p.seed = 2; });
    EXPECT_EQ(frame(1.0 / 60, e), 0) << "a fresh state starts with its prewarm";
    EXPECT_NE(&state(e), first);
    EXPECT_EQ(state(e).schedule.spawned(), 0u);
    // A fresh additive state takes three buffers.
    EXPECT_EQ(device->buffersMade, made + 3);

    world->modifyInPlace<ParticleEmitter>(e, [](ParticleEmitter& p) { p.blend = ParticleBlend::alpha; });
    frame(1.0 / 60, e);
    EXPECT_EQ(state(e).sortCapacity, 4096);
    // 4096 is one doubling of the 2048 a local sort handles, so the sort arguments take 52 + 24 =
    // 76 bytes.
    EXPECT_EQ(state(e).sortArgs->length(), 52 + 24 * 1);
    EXPECT_EQ(state(e).particles->length(), 4096 * 48);
    EXPECT_EQ(state(e).state->length(), 16 + 16 * 16);

    world->remove<ParticleEmitter>(e);
    frame(1.0 / 60, e);
    EXPECT_TRUE(system->emitters().empty());
    EXPECT_TRUE(system->order().empty());
    // Removing the last emitter brings the figures back to their defaults at the next prepare.
    EXPECT_EQ(system->stats(), ParticleSystem::Stats());
}

TEST_F(ParticleFixture, AlphaEmittersDrawFarToNearBeforeAdditiveOnes) {
    ParticleEmitter alpha;
    alpha.blend = ParticleBlend::alpha;
    alpha.softness = 0.5f;
    // This one and near2 are both 5 away from the camera at the origin, and equal distances keep
    // the order of spawning.
    Entity near1 = spawn(alpha, {5, 0, 0});
    ParticleEmitter additive;
    additive.lit = true;
    Entity glow = spawn(additive, {1, 0, 0});
    Entity far = spawn(alpha, {0, 9, 0});
    Entity near2 = spawn(alpha, {0, 0, -5});
    system->prepare(*world, {0, 0, 0});
    // Alpha blending depends on order, so the emitter 9 away comes first. The additive one is
    // nearest at 1 but still draws last, because adding light gives the same sum in any order.
    EXPECT_EQ(system->order(), (std::vector<Entity>{far, near1, near2, glow}));
    EXPECT_EQ(system->stats().emitters, 4);
    EXPECT_EQ(system->stats().capacity, 4 * 4096);
    // A single soft emitter is enough to ask for scene depth, and a single lit one is enough for
    // the flag below.
    EXPECT_TRUE(system->needsSceneDepth());
    EXPECT_TRUE(system->hasLitEmitters());
}

TEST_F(ParticleFixture, SubEmitterDriversAreOneLevelDeep) {
    auto linking = [&](std::vector<Entity> children) {
        ParticleEmitter e;
        for (Entity child : children)
            e.subEmitters.emplace_back(ParticleSubEmitterTrigger::death, world->ref(child), 16, 0);
        return e;
    };
    Entity a = spawn(ParticleEmitter()), b = spawn(ParticleEmitter()), c = spawn(ParticleEmitter());
    Entity d = spawn(ParticleEmitter()), loner = spawn(ParticleEmitter());
    // a → b → c, d → c as well, b ↔ nothing else; a also names itself and a dead entity.
    Entity dead = world->spawn(Transform());
    // The reference is taken before the despawn, so the link to it is well formed but resolves to
    // nothing.
    EntityRef deadRef = world->ref(dead);
    world->despawn(dead);
    // Adding a component the entity already has replaces it, so the plain emitters spawned above
    // become linking ones.
    world->add(linking({b, a}), a);
    world->modifyInPlace<ParticleEmitter>(a, [&](ParticleEmitter& p) {
        p.subEmitters.emplace_back(ParticleSubEmitterTrigger::birth, deadRef, 1, 0);
    });
    world->add(linking({c}), b);
    world->add(linking({c}), d);

    std::vector<std::pair<Entity, const ParticleEmitter*>> pairs;
    std::vector<ParticleEmitter> copies;
    for (Entity e : {a, b, c, d, loner}) copies.push_back(*world->get<ParticleEmitter>(e));
    // The pointers are taken only after copies has stopped growing, since a growing vector moves
    // its elements.
    for (size_t i = 0; i < copies.size(); ++i) pairs.emplace_back(std::vector<Entity>{a, b, c, d, loner}[i], &copies[i]);
    auto drivers =
        ParticleSystem::subEmitterDrivers(pairs, [&](const EntityRef& ref) { return world->resolve(ref); });
    // b is a child, so it drives nobody; c's first eligible parent is d.
    EXPECT_EQ(drivers, (std::unordered_map<Entity, Entity>{{b, a}, {c, d}}));

    frame(0, a);
    frame(1.0 / 30, a);
    EXPECT_TRUE(state(b).driven);
    EXPECT_TRUE(state(c).driven);
    EXPECT_FALSE(state(d).driven);
    // A driven child schedules no particles of its own; they come from the parent's events.
    EXPECT_EQ(state(b).schedule.spawned(), 0u);
    // Links to itself and to the dead entity are dropped, which leaves just the one to b.
    ASSERT_EQ(state(a).links.size(), 1u);
    EXPECT_EQ(state(a).links[0].child, b);
    // With 16 particles per event, 4096 slots are filled by 4096 / 16 = 256 events, so more would
    // only overwrite each other.
    EXPECT_EQ(state(a).links[0].maxEvents, 4096 / 16);
    EXPECT_TRUE(state(b).links.empty());
    ASSERT_EQ(state(b).steps.size(), 2u);
    EXPECT_EQ(state(b).steps[0].count, 0);
    // A child steps at its parent's times, two steps for 1/30 s, even though it schedules nothing.
    EXPECT_EQ(state(b).steps[1].time, state(a).steps[1].time);
    EXPECT_EQ(system->stats().subEmitterLinks, 2);

    // Mutual references: both are children, neither drives.
    freshWorld();
    Entity x = spawn(ParticleEmitter()), y = spawn(ParticleEmitter());
    world->add(linking({y}), x);
    world->add(linking({x}), y);
    frame(0, x);
    frame(1.0 / 60, x);
    EXPECT_FALSE(state(x).driven);
    EXPECT_FALSE(state(y).driven);
    // Neither drives the other, so y runs its own single step like an ordinary emitter.
    EXPECT_EQ(state(y).steps.size(), 1u);
}

TEST_F(ParticleFixture, AnEmitterWithoutBuffersIsLoggedEveryFrameAndLeftOut) {
    test::LogCapture log;
    Entity ok = spawn(ParticleEmitter());
    // This emitter gets its buffers before the failures begin, and so it stays in the order
    // throughout.
    system->prepare(*world, {0, 0, 0});
    ParticleEmitter big;
    // The capacity is rounded up to 1024, the number the warning names.
    big.capacity = 1000;
    Entity e = spawn(big);
    device->failBuffers = true;
    for (int i = 0; i < 3; ++i) frame(1.0 / 60, e);
    EXPECT_EQ(log.entries("warning: "),
              std::vector<std::string>(3, "warning: emitter of 1024 particles unavailable: out of device memory"));
    EXPECT_EQ(system->order(), std::vector<Entity>{ok});
    // Creation is tried again in each prepare, so the emitter joins the order as soon as buffers
    // can be made.
    device->failBuffers = false;
    frame(1.0 / 60, e);
    EXPECT_EQ(system->order().size(), 2u);
}

} // namespace

TEST_F(ParticleFixture, AnImportedEffectSpawnsEmittersThatDriveTheirSubEmitters) {
    VFXBuild build = *VFXBuild::preset("explosion");
    // The effect names its sub-emitter by text. The last checks confirm that the name has become a
    // reference to the fourth spawned child.
    build.emitters[1].subEmitters = {VFXSubEmitter(ParticleSubEmitterTrigger::death, "Sparks", 4, 0)};
    ImportContext context(AssetID(), "Effects/boom.vfx", "Effects/boom.vfx", "", std::nullopt, AssetPathTable());
    const ImportedAsset asset = VFXBuildImporter::importBytes(build.fileData(), context);
    const std::vector<Entity> roots =
        instantiate(*world, *asset.object(asset.main, AssetKind::prefab)->value.prefab());
    ASSERT_EQ(roots.size(), 1u);
    const std::vector<Entity> spawned = world->children(roots[0]);
    ASSERT_EQ(spawned.size(), 4u);
    // These entities do not come from the fixture's spawn, so their global transforms have to be
    // computed here before preparing.
    world->propagateTransforms(JobSystem::shared());
    frame(0, spawned[0]);
    EXPECT_EQ(system->emitters().size(), 4u);
    EXPECT_TRUE(state(spawned[3]).driven);
    ASSERT_EQ(state(spawned[1]).links.size(), 1u);
    EXPECT_EQ(state(spawned[1]).links[0].child, spawned[3]);
}

// An emitter's state is found by its entity's slot: an entity that takes
// the slot of a despawned one gets a fresh state, never the old one's, and
// the old one's is dropped.
TEST_F(ParticleFixture, AReusedEntitySlotGetsAFreshState) {
    ParticleEmitter emitter;
    emitter.rate = 30;
    Entity first = spawn(emitter);
    Entity kept = spawn(emitter, {3, 0, 0});
    // At 30 particles per second a step adds half a particle, so at least two steps are needed
    // before the schedule counts one.
    for (int i = 0; i < 3; ++i) frame(1.0 / 60, first);
    ASSERT_GT(state(first).schedule.spawned(), 0u);
    const ParticleSystem::EmitterState* keptState = &state(kept);

    world->despawn(first);
    Entity second = spawn(emitter);
    ASSERT_EQ(second.index, first.index) << "the fixture needs the slot reused";
    ASSERT_NE(second, first);
    frame(0, second);
    EXPECT_FALSE(system->emitters().contains(first));
    EXPECT_EQ(state(second).schedule.spawned(), 0u) << "a fresh schedule, not the despawned emitter's";
    // The neighbour's state must stay the same object while the slot beside it changes hands.
    EXPECT_EQ(&state(kept), keptState);
    EXPECT_EQ(system->emitters().size(), 2u);
}

// Ten thousand emitters: a steady frame's preparation costs time in
// proportion to the emitters, never more.
TEST_F(ParticleFixture, TenThousandEmittersPrepareInProportion) {
    auto steadyFrames = [this](int count) {
        freshWorld();
        // A new system keeps the states of an earlier run out of this measurement.
        system = ParticleSystem::make(device, ResourceBundle(folder.root));
        for (int i = 0; i < count; ++i) {
            ParticleEmitter e;
            e.capacity = 16;
            e.bursts = {{0, 4, 0.5f, 0}};
            spawn(e, vec3(float(i % 100), 0, float(i / 100)));
        }
        // States and buffers are made in these frames, outside the timed part. The empty entity
        // has no state, and the answer of frame is ignored.
        for (int i = 0; i < 3; ++i) frame(1.0 / 60, Entity());
        const double start = test::processSeconds();
        for (int i = 0; i < 8; ++i) frame(1.0 / 60, Entity());
        const double seconds = test::processSeconds() - start;
        EXPECT_EQ(system->emitters().size(), size_t(count));
        return seconds;
    };
    // Ten times the emitters should cost about ten times as much, while quadratic work would cost
    // about a hundred times. The 15 leaves room for noise between the two.
    const double bound = test::proportionalBound(15);
    const test::ProportionalCost cost =
        test::proportionalCost(2, bound, [&] { return steadyFrames(1'000); }, [&] { return steadyFrames(10'000); });
    RecordProperty("small_ms", int(cost.small * 1000));
    RecordProperty("large_ms", int(cost.large * 1000));
    EXPECT_LT(cost.ratio(), bound) << "1,000 emitters in " << cost.small << " s, 10,000 in " << cost.large << " s";
}
