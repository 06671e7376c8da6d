// The particle system's compute and draw encoding on the recording device:
// record bytes, pass orders, sort passes, read-back frames, sub-emitter
// failures and draw pipelines.
#include "EngineRendering/Effects/ParticleSystem.h"

#include "EngineGraphics/Frame.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "EngineTests/LogCapture.h"
#include "Support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace quarn;

namespace {

// The members are initialised in order: the system is made from the device, and world points into
// owned. A test that swaps the device must make a new system as well, since the old one was made
// with the former device.
struct ParticleEncodingTest : ::testing::Test {
    std::shared_ptr<quarn::testing::RecordingRenderDevice> device =
        std::make_shared<quarn::testing::RecordingRenderDevice>();
    std::unique_ptr<ParticleSystem> system = ParticleSystem::make(device);
    std::unique_ptr<World> owned = std::make_unique<World>();
    World* world = owned.get();

    // Entities and references from the former world mean nothing in the new one. The raw pointer
    // is renewed together with the owner, or it would dangle.
    void freshWorld() {
        owned = std::make_unique<World>();
        world = owned.get();
    }
    // The global transform is added by hand because the fixture never propagates transforms;
    // without it the emitter's position would stay in the local transform alone.
    Entity spawnEmitter(const ParticleEmitter& emitter, vec3 position = {0, 0, 0}) {
        Entity e = world->spawn(Transform(position), emitter);
        GlobalTransform global;
        global.matrix = Mat4::translation(position);
        world->add(global, e);
        return e;
    }
    /// Prepares and simulates one frame; answers its commands.
    std::vector<std::string> frame(double dt = 1.0 / 60.0) {
        world->update(dt);
        system->prepare(*world, {0, 0, 0});
        // Clearing after prepare limits the answer to the commands from beginFrame to endFrame, so
        // commands recorded during preparation do not disturb the counts.
        device->commands.clear();
        EXPECT_TRUE(device->beginFrame({4, 4}));
        Frame f(device, std::make_shared<CountingRenderPass>());
        system->simulate(f);
        device->endFrame();
        return device->commands;
    }
    // Whole lines are compared, so "dispatchIndirect 2" would not count "dispatchIndirect 28".
    static int64_t countOf(const std::vector<std::string>& commands, const std::string& line) {
        return std::count(commands.begin(), commands.end(), line);
    }
    // The cast is unchecked and relies on the buffer coming from a recording device. Answering a
    // reference lets a test write the values that kernels would have left there.
    std::vector<uint8_t>& bytes(const std::shared_ptr<GPUBuffer>& buffer) {
        return static_cast<quarn::testing::RecordingBuffer&>(*buffer).bytes;
    }
};

/// Notes the frame of every buffer read-back.
class ReadbackCountingDevice final : public quarn::testing::RecordingRenderDevice {
public:
    using RecordingRenderDevice::readBack;
    std::vector<int64_t> readFrames;
    // The frame is noted when the read is asked for, not when it is answered, and the base class
    // still delivers the bytes.
    void readBack(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t length,
                  std::function<void(std::vector<uint8_t>)> completion) override {
        readFrames.push_back(frameNumber);
        RecordingRenderDevice::readBack(buffer, offset, length, std::move(completion));
    }
};

// A rate of 0 emits nothing by itself, so the commands a test counts depend on the capacity, the
// blend and whatever the test adds.
ParticleEmitter quietEmitter(int64_t capacity, ParticleBlend blend = ParticleBlend::additive) {
    ParticleEmitter e;
    e.capacity = capacity;
    e.rate = 0;
    e.blend = blend;
    return e;
}

TEST(ParticleRecords, SimulationUniformsCarryTheEmitterAndStep) {
    auto device = std::make_shared<quarn::testing::RecordingRenderDevice>();
    auto system = ParticleSystem::make(device);
    ParticleSystem::EmitterState state;
    state.capacity = 1024;
    state.key.seed = 7;
    state.transform = Mat4::translation({1, 2, 3});
    ParticleEmitter& e = state.emitter;
    e.shape = ParticleEmitterShape::box;
    e.shapeSize = {1, 2, 3};
    e.direction = {0, 0, 0};
    // A spread of 4 is more than half a turn and is limited to just under pi before its cosine is
    // taken.
    e.spread = 4;
    e.drag = -1;
    e.gravity = {0, std::numeric_limits<float>::quiet_NaN(), -9};
    e.attraction = 4;
    e.orbit = 1;
    e.spiralArms = -2;
    e.killOnCollision = true;
    // Six inside spheres come first, then numbers 0 and 2 are replaced. The uniforms hold four
    // colliders, so the last two are left out.
    for (int i = 0; i < 6; ++i) e.colliders.push_back(ParticleCollider::sphere({float(i), 0, 0}, 2, true));
    e.colliders[0] = ParticleCollider::plane({0, 1, 0}, {0, 0, 0});
    e.colliders[2] = ParticleCollider::box({0, 0, 0}, {1, 2, 3}, false);

    // The fields are first slot, count, first index and time. Slots 1000 to 1023 are the last 24
    // of the 1024, so the step just fits without wrapping.
    const ParticleSystem::Step step{1000, 24, 77, 1003.5};
    const ParticleSystem::SimulationUniforms u = system->simulationUniforms(state, &step, nullptr);
    EXPECT_EQ(u.transform.c3.x, 1);
    // The first component names the shape as a number, 2 for a box, and the other three carry its
    // size.
    EXPECT_EQ((std::array<float, 4>{u.shape.x, u.shape.y, u.shape.z, u.shape.w}), (std::array<float, 4>{2, 1, 2, 3}));
    EXPECT_EQ(u.direction.y, 1);
    EXPECT_FLOAT_EQ(u.direction.w, std::cos(3.1415925f));
    EXPECT_EQ(u.forces.y, 0) << "a non-finite force reaches the kernels as 0";
    EXPECT_EQ(u.forces.z, -9);
    EXPECT_EQ(u.forces.w, 0);
    EXPECT_FLOAT_EQ(u.turbulence.z, 3.5f);
    EXPECT_EQ(u.disc.x, 0);
    EXPECT_FLOAT_EQ(u.disc.w, 1.0f / 60.0f);
    EXPECT_EQ(u.spawn, (std::array<uint32_t, 4>{1000, 24, 77, 7}));
    EXPECT_EQ(u.info, (std::array<uint32_t, 4>{1024, 4, 0, 0}));
    // The angle is reduced to one turn in double precision before it becomes a float, because a
    // large angle would lose its fine digits. Here 1003.5 × 2 = 2007 radians become about 2.664.
    EXPECT_FLOAT_EQ(u.arms.x, float(std::fmod(1003.5 * 2.0, 2 * 3.14159265358979)));
    // The first number is a set of flags: 2 stands for killing on collision, and scene depth adds
    // 1, which gives the 3 expected further down. The second number is the collider count.
    EXPECT_EQ(u.collision, (std::array<uint32_t, 4>{2, 4, 0, 0})) << "six colliders pass four";
    // Collider i takes entries 2i and 2i + 1. The w of the even entry holds the kind, 1 for a
    // sphere and 2 for a box, plus 4 when particles are kept inside: 1 + 4 = 5 for the inside
    // spheres.
    EXPECT_EQ(u.colliders[1].y, 1) << "a plane without a normal faces up";
    EXPECT_EQ(u.colliders[3].w, 0);
    EXPECT_EQ(u.colliders[3].x, 2) << "a sphere's radius passes as size";
    EXPECT_EQ(u.colliders[2].w, 5) << "an inside sphere";
    EXPECT_EQ(u.colliders[4].w, 2) << "an outside box";
    EXPECT_EQ(u.colliders[6].w, 5);
    EXPECT_EQ(u.depthLinear.x, 1);

    ParticleSceneDepth depth;
    depth.texture = device->makeTexture({TextureMipLevel{8, 4, std::vector<uint8_t>(8 * 4 * 4)}},
                                        TextureFormat::rgba8Unorm);
    depth.viewProjection = Mat4::scale({2, 2, 2});
    depth.linear = {0.5f, -1};
    depth.cameraPosition = {4, 5, 6};
    const auto withDepth = system->simulationUniforms(state, nullptr, &depth);
    // Without a step the spawn numbers are 0, but the seed is still passed.
    EXPECT_EQ(withDepth.spawn, (std::array<uint32_t, 4>{0, 0, 0, 7}));
    EXPECT_EQ(withDepth.collision[0], 3u);
    EXPECT_EQ(withDepth.depthParams.y, 8);
    EXPECT_EQ(withDepth.depthParams.z, 4);
    EXPECT_EQ(withDepth.depthLinear.y, -1);
    EXPECT_EQ(withDepth.camera.z, 6);
    // The view projection scales by 2, so its inverse has to scale by 0.5.
    EXPECT_FLOAT_EQ(withDepth.inverseViewProj.c0.x, 0.5f);
    EXPECT_EQ(withDepth.arms.x, 0) << "no step: no turn";
}

TEST(ParticleRecords, DrawUniformsPadKeysAndClampTheLook) {
    ParticleEmitter e;
    e.color.clear();
    // A single key fills all four slots, value and time alike, so the shader can read four keys
    // whatever the emitter gives. An empty colour list is treated as one opaque key.
    e.sizeOverLife = {ParticleCurveKey(0.5f, 2)};
    e.brightnessVariation = 3;
    e.stretch = -2;
    e.atlasColumns = 4;
    e.atlasRows = 4;
    auto u = ParticleSystem::drawUniforms(e, Mat4::identity, {1, 2, 3}, false, nullptr);
    EXPECT_EQ(u.colors[3].w, 1);
    EXPECT_EQ(u.colorTimes.w, 0);
    EXPECT_EQ(u.counts.x, 1);
    EXPECT_EQ((std::array<float, 4>{u.sizes.x, u.sizes.y, u.sizes.z, u.sizes.w}), (std::array<float, 4>{2, 2, 2, 2}));
    EXPECT_EQ(u.sizeTimes.w, 0.5f);
    EXPECT_EQ(u.params.x, 0);
    EXPECT_EQ(u.params.z, 1);
    // Without a frame count of its own the atlas plays all its cells, 4 × 4 = 16.
    EXPECT_EQ(u.atlas.z, 16);
    EXPECT_EQ(u.camera.y, 2);
    EXPECT_EQ((std::array<float, 4>{u.soft.x, u.soft.y, u.soft.z, u.soft.w}), (std::array<float, 4>{0, 1, 0, 0}));

    for (int i = 0; i < 6; ++i) e.color.push_back(ParticleColorKey(float(i) / 5, {float(i), 0, 0, 1}));
    struct Case {
        int64_t columns, frames;
        float expected;
    };
    // Asking for 20 frames is cut to the 16 cells, and 5 is kept. Zero columns count as one, which
    // with 4 rows and no frame count gives 4.
    for (Case c : {Case{4, 20, 16}, Case{4, 5, 5}, Case{0, 0, 4}}) {
        e.atlasColumns = c.columns;
        e.frameCount = c.frames;
        e.brightnessVariation = -1;
        e.softness = 0.5f;
        ParticleSceneDepth depth;
        depth.linear = {3, 4};
        u = ParticleSystem::drawUniforms(e, Mat4::identity, {0, 0, 0}, true, &depth);
        EXPECT_EQ(u.atlas.z, c.expected) << c.columns << " columns, " << c.frames << " frames";
        EXPECT_EQ(u.counts.x, 4);
        EXPECT_EQ(u.colors[3].x, 3) << "only the first four keys";
        EXPECT_EQ(u.params.z, 0);
        EXPECT_EQ(u.atlasFlags.z, 1);
        // Softness is passed as its reciprocal, 1 / 0.5 = 2, followed by the two depth terms.
        // Without scene depth the first component is 0.
        EXPECT_EQ((std::array<float, 3>{u.soft.x, u.soft.y, u.soft.z}), (std::array<float, 3>{2, 3, 4}));
    }
}

TEST_F(ParticleEncodingTest, AnEmptyOrderEncodesNothing) {
    const auto commands = frame();
    EXPECT_EQ(countOf(commands, "beginComputePass particles"), 0);
    // The device frame ran, but the system's own counter moves only when there is something to
    // simulate.
    EXPECT_EQ(system->frameCount(), 0);
}

TEST_F(ParticleEncodingTest, SortPassesFollowTheSortCapacity) {
    struct Case {
        int64_t capacity, globals, locals, writeOffset;
    };
    // A local pass sorts blocks of 2048, so that capacity needs no merging. 262144 is 128 blocks,
    // hence 7 doublings; doubling n takes n global passes, 1 + 2 + ... + 7 = 28, and one local
    // merge, which with the first local sort makes 8.
    for (Case c : {Case{2048, 0, 1, 40}, Case{262144, 28, 8, 40 + 24 * 7}}) {
        freshWorld();
        system = ParticleSystem::make(device);
        spawnEmitter(quietEmitter(c.capacity, ParticleBlend::alpha));
        // No time passes, so no simulation step runs and the indirect dispatches counted below all
        // belong to sorting.
        const auto commands = frame(0);
        ASSERT_EQ(countOf(commands, "beginComputePass particles"), 1) << c.capacity;
        int64_t indirect = 0;
        for (const auto& line : commands) indirect += line.rfind("dispatchIndirect", 0) == 0;
        // keys, first local, per level globals and a local merge, then write.
        EXPECT_EQ(indirect, 1 + c.locals + c.globals + 1) << c.capacity;
        // The search runs backwards because the write pass comes last. Its arguments follow 24
        // bytes for each doubling after offset 40, so 7 doublings put them at 208.
        auto last = std::find_if(commands.rbegin(), commands.rend(),
                                 [](const std::string& l) { return l.rfind("dispatchIndirect", 0) == 0; });
        EXPECT_EQ(*last, "dispatchIndirect " + std::to_string(c.writeOffset));
        EXPECT_EQ(countOf(commands, "dispatchIndirect 16"), 1);
        EXPECT_EQ(countOf(commands, "dispatchIndirect 28"), 1);
    }
    freshWorld();
    system = ParticleSystem::make(device);
    spawnEmitter(quietEmitter(4096));
    const auto additive = frame(0);
    EXPECT_EQ(countOf(additive, "dispatchIndirect 16"), 0) << "additive emitters are not sorted";
    // 4096 particles in groups of 256 make 16 groups.
    EXPECT_EQ(countOf(additive, "dispatch 16x1x1"), 1) << "compaction covers every group";
}

TEST_F(ParticleEncodingTest, CountsAreReadBackOnTheIntervalsFrames) {
    struct Case {
        int64_t interval;
        std::vector<int64_t> frames;
    };
    // An interval of 10 reads on the first frame and again ten frames later. Zero and negative
    // intervals turn reading off.
    for (const Case& c : {Case{1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}, Case{10, {1, 11}}, Case{0, {}},
                          Case{-3, {}}}) {
        auto counting = std::make_shared<ReadbackCountingDevice>();
        device = counting;
        freshWorld();
        system = ParticleSystem::make(device);
        system->countReadbackInterval = c.interval;
        Entity e = spawnEmitter(quietEmitter(256));
        for (int64_t n = 1; n <= 12; ++n) {
            frame(0);
            if (n == 1) {
                // The kernels' count, as the GPU leaves it.
                const uint32_t alive = 42;
                // The state exists only after the first prepare, so the count cannot be written
                // earlier. No particles are emitted in this test, which makes 42 recognisable as
                // the value written here.
                std::memcpy(bytes(system->emitters().at(e)->state).data() + 4, &alive, 4);
            }
        }
        // Outstanding read-backs are delivered here, so the statistics must be read afterwards.
        device->waitIdle();
        std::vector<int64_t> asked;
        // Frames are numbered from the first read, so the device's own starting number does not
        // matter. With no reads the loop body never runs and front is not called on an empty list.
        for (int64_t f : counting->readFrames) asked.push_back(f - counting->readFrames.front() + 1);
        if (!c.frames.empty()) EXPECT_EQ(asked, c.frames) << "interval " << c.interval;
        else EXPECT_TRUE(asked.empty()) << "interval " << c.interval;
        EXPECT_EQ(system->stats().aliveParticles, c.frames.empty() ? 0 : 42) << "interval " << c.interval;
    }
}

TEST_F(ParticleEncodingTest, LateReadBacksOfRemovedStatesAndSystemsDoNothing) {
    Entity kept = spawnEmitter(quietEmitter(256));
    Entity removed = spawnEmitter(quietEmitter(256), {5, 0, 0});
    system->countReadbackInterval = 1;
    frame(0);
    const uint32_t seven = 7, nine = 9;
    std::memcpy(bytes(system->emitters().at(kept)->state).data() + 4, &seven, 4);
    std::memcpy(bytes(system->emitters().at(removed)->state).data() + 4, &nine, 4);
    world->despawn(removed);
    world->update(0);
    // Preparing drops the despawned emitter's state while its read is still outstanding. If that
    // answer were counted, the total below would be 7 + 9 = 16.
    system->prepare(*world, {0, 0, 0});
    device->waitIdle();
    EXPECT_EQ(system->stats().aliveParticles, 7) << "the removed state's answer is ignored";

    frame(0);
    // The second frame has asked for another count, so the system is destroyed with an answer
    // pending. The completion must not reach into the destroyed object.
    system.reset();
    device->waitIdle(); // answers for a system that is gone
    SUCCEED();
}

TEST_F(ParticleEncodingTest, ChildrenStepInLockstepAndALinkWithoutEventsOnlyStepsTheChild) {
    // The capacities differ on purpose: 512 particles take two groups of 256 and the parent's 256
    // take one, so the dispatch size tells whose work it is.
    ParticleEmitter childEmitter = quietEmitter(512);
    Entity child = spawnEmitter(childEmitter);
    ParticleEmitter parent = quietEmitter(256);
    parent.rate = 60;
    parent.subEmitters.push_back(ParticleSubEmitter(ParticleSubEmitterTrigger::death, world->ref(child), 8, 0));
    spawnEmitter(parent);
    // A frame without time creates the states and their buffers, so the next one holds just the
    // two steps under test.
    frame(0);

    auto commands = frame(2.0 / 60.0);
    // Two parent steps, each followed by the link's events, spawn and child step.
    EXPECT_EQ(countOf(commands, "dispatch 1x1x1"), 2 * 2 + 1) << "parent steps, events and compaction";
    // How many particles a link spawns depends on the events the kernels counted, so this dispatch
    // takes its size from a buffer.
    EXPECT_EQ(countOf(commands, "dispatchIndirect 0"), 2);
    EXPECT_EQ(countOf(commands, "dispatch 2x1x1"), 2 + 1) << "child steps and its compaction";
    EXPECT_EQ(countOf(commands, "setPushConstants 32"), 2);
    EXPECT_EQ(countOf(commands, "setPushConstants 8"), 2);

    // A parent whose event flags cannot be made dispatches nothing for the link.
    freshWorld();
    system = ParticleSystem::make(device);
    child = spawnEmitter(childEmitter);
    // The old reference belongs to the discarded world and has to be renewed before the parent is
    // spawned.
    parent.subEmitters[0].emitter = world->ref(child);
    spawnEmitter(parent);
    frame(0);
    test::LogCapture log;
    // This is set after the emitters have their buffers, so the next buffer made is the parent's
    // event flags. It fails once, which lets the following frame succeed.
    device->failMakeBuffer = 1;
    commands = frame(1.0 / 60.0);
    EXPECT_EQ(countOf(commands, "dispatchIndirect 0"), 0);
    EXPECT_EQ(countOf(commands, "setPushConstants 32"), 0);
    EXPECT_EQ(countOf(commands, "dispatch 2x1x1"), 1 + 1) << "the child still steps";
    EXPECT_EQ(log.entries("warning: sub-emitter events unavailable: ").size(), 1u);
    commands = frame(1.0 / 60.0);
    EXPECT_EQ(countOf(commands, "dispatchIndirect 0"), 1) << "the next step tries again";

    // Flags made but the link's own buffers not: the link is skipped, the frame goes on.
    freshWorld();
    system = ParticleSystem::make(device);
    child = spawnEmitter(childEmitter);
    parent.subEmitters[0].emitter = world->ref(child);
    spawnEmitter(parent);
    frame(0);
    // Counting to 2 lets the event flags through and fails the buffer after them, the link's own.
    device->failMakeBuffer = 2;
    commands = frame(1.0 / 60.0);
    EXPECT_EQ(countOf(commands, "setPushConstants 32"), 0);
    EXPECT_EQ(countOf(commands, "dispatch 2x1x1"), 1 + 1) << "the child still steps";
    EXPECT_EQ(log.entries("warning: sub-emitter buffers unavailable: ").size(), 1u);
    commands = frame(1.0 / 60.0);
    EXPECT_EQ(countOf(commands, "setPushConstants 32"), 1) << "the next step tries again";
}

TEST_F(ParticleEncodingTest, EachEmitterDrawsIndirectlyWithAtMostEightPipelines) {
    for (ParticleBlend blend : {ParticleBlend::additive, ParticleBlend::alpha})
        for (bool lit : {false, true}) {
            ParticleEmitter e = quietEmitter(256, blend);
            e.lit = lit;
            spawnEmitter(e, {float(lit), 0, float(blend == ParticleBlend::alpha)});
        }
    frame(0);
    // Four emitters need one pipeline each per depth direction, 4 × 2 = 8. The third pass repeats
    // the first direction and must reuse its pipelines.
    for (bool reversedZ : {false, true, false}) {
        device->commands.clear();
        ASSERT_TRUE(device->beginFrame({4, 4}));
        auto pass = device->beginScreenPass({0, 0, 0, 1}, reversedZ ? 0.0f : 1.0f);
        system->draw(*pass, Mat4::identity, {0, 0, 0}, reversedZ, nullptr);
        device->endPass();
        device->endFrame();
        EXPECT_EQ(countOf(device->commands, "drawIndirect 0"), 4);
        EXPECT_EQ(countOf(device->commands, "setUniformData 272 2 all"), 4);
    }
    EXPECT_EQ(system->pipelineCount(), 8u);

    // A pipeline that cannot be made skips its emitters, is logged and is tried again.
    system = ParticleSystem::make(device);
    frame(0);
    test::LogCapture log;
    for (int attempt = 0; attempt < 2; ++attempt) {
        device->commands.clear();
        // One of the four pipelines fails on the first attempt, so three emitters draw. The
        // failure is not remembered, and the second attempt draws all four.
        if (attempt == 0) device->failMakePipeline = 1;
        ASSERT_TRUE(device->beginFrame({4, 4}));
        auto pass = device->beginScreenPass({0, 0, 0, 1}, 1.0f);
        system->draw(*pass, Mat4::identity, {0, 0, 0}, false, nullptr);
        device->endPass();
        device->endFrame();
        EXPECT_EQ(countOf(device->commands, "drawIndirect 0"), attempt == 0 ? 3 : 4);
    }
    EXPECT_EQ(log.entries("error: pipeline creation failed: ").size(), 1u);
}

} // namespace
