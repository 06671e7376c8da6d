// Particles on the Vulkan device (lavapipe in CI) with validation: counts
// read back, ring wrap, death sub-emitters, the back-to-front draw list and
// pictures of additive, soft, lit and fire particles in the scene renderer.
#include "EngineAssets/Components/Lights.h"
#include "EngineAssets/Effects/VFXBuild.h"
#include "EngineAssets/Effects/VFXBuildImporter.h"
#include "EngineAssets/Import/ImportContext.h"
#include "EngineAssets/Prefabs/World+Prefabs.h"
#include "EngineRenderingTests/ReferenceImage.h"
#include "EngineRenderingTests/SceneVulkanTest.h"

#include <algorithm>
#include <cstring>
#include <numeric>

using namespace quarn;
using namespace quarn::test;

namespace {

// Runs particle emitters on a Vulkan device, either directly through a ParticleSystem or inside a
// whole SceneRenderer, and checks what comes back. The direct tests place an emitter with
// spawnEmitter, advance it with step, and then read the live count through alive or copy the GPU
// buffers. The picture tests render a FloorScene for some frames and compare pixels with each
// other or with a named reference image. The member eye is what step hands to prepare, so a test
// that cares about it sets it before its first step.
class ParticleVulkanTest : public SceneVulkanTest {
protected:
    void SetUp() override {
        SceneVulkanTest::SetUp();
        // A skip or fatal failure inside the base SetUp only returns from that function, so this
        // override has to check for it before it touches shared().
        if (IsSkipped() || HasFatalFailure()) return;
        system = ParticleSystem::make(shared());
        // The tests compare counts straight after a step; a longer interval could leave them
        // looking at the count of an earlier frame.
        system->countReadbackInterval = 1;
    }
    void TearDown() override {
        // TearDown runs before the members are destroyed, so without this reset the system would
        // outlive the base fixture's teardown although it was made from shared().
        system.reset();
        SceneVulkanTest::TearDown();
    }
    // The GlobalTransform is added by hand because the tests using this helper never call
    // propagateTransforms. It has to match the Transform, here a pure translation.
    Entity spawnEmitter(const ParticleEmitter& emitter, vec3 position = {0, 0, 0}) {
        Entity e = world->spawn(Transform(position), emitter);
        GlobalTransform global;
        global.matrix = Mat4::translation(position);
        world->add(global, e);
        return e;
    }
    /// One simulated frame, waited for; `after` encodes more into the frame.
    void step(double dt, const std::function<void(Frame&)>& after = {}) {
        world->update(dt);
        system->prepare(*world, eye);
        // A failed ASSERT leaves only step, not the calling test. The size is nominal, since these
        // frames simulate and copy but draw no picture.
        ASSERT_TRUE(device->beginFrame({4, 4}));
        Frame frame(shared(), std::make_shared<CountingRenderPass>());
        system->simulate(frame);
        // Encoded after simulate, so that copies made here see this frame's particles, and before
        // endFrame, while the frame can still take commands.
        if (after) after(frame);
        device->endFrame();
        // Callers look at counts and read-back bytes as soon as step returns, so the device has to
        // be finished by then.
        device->waitIdle();
    }
    int64_t alive(Entity e) const { return system->emitters().at(e)->alive; }

    // Lets one test run several cases on the same ParticleSystem. Entities from the earlier world
    // must not be used afterwards, and world has to be repointed, or it would dangle once the old
    // World is destroyed.
    void freshWorld() {
        owned = std::make_unique<World>();
        world = owned.get();
    }
    std::unique_ptr<World> owned = std::make_unique<World>();
    // Initialised from owned, so it has to stay declared after it.
    World* world = owned.get();
    vec3 eye{0, 0, 0};
    std::unique_ptr<ParticleSystem> system;
};

// With a rate of 0 the burst is the only source of particles. Equal lower and upper ends make
// every lifetime the same, so a test can work out exactly when all particles are dead.
ParticleEmitter burstEmitter(int64_t capacity, int64_t count, float lifetime) {
    ParticleEmitter e;
    e.capacity = capacity;
    e.rate = 0;
    e.bursts = {ParticleBurst{0, count, 0, 1}};
    e.lifetime = {lifetime, lifetime};
    e.speed = {0, 0};
    return e;
}

TEST_F(ParticleVulkanTest, ABurstReadsBackItsCountUntilItsLifetimesEnd) {
    struct Case {
        int64_t capacity, burst, expected;
    };
    // 300 into 256 slots: the ring keeps the newest 256.
    for (Case c : {Case{1024, 700, 700}, Case{256, 300, 256}}) {
        freshWorld();
        Entity e = spawnEmitter(burstEmitter(c.capacity, c.burst, 0.5f));
        // Adds no time, so at the first count check only 1/60 s has passed, far below the 0.5 s
        // lifetime.
        step(0);
        step(1.0 / 60.0);
        EXPECT_EQ(alive(e), c.expected) << c.burst << " into " << c.capacity;
        EXPECT_EQ(system->stats().aliveParticles, c.expected);
        // Brings the total to 1/60 + 5 * 8/60 = 41/60 s, about 0.68 s, which is past the 0.5 s
        // lifetime.
        for (int i = 0; i < 5; ++i) step(8.0 / 60.0);
        EXPECT_EQ(alive(e), 0) << "lifetimes of 0.5 s are over";
        EXPECT_EQ(system->stats().aliveParticles, 0);
    }
}

TEST_F(ParticleVulkanTest, ADeathSubEmitterSpawnsItsCountPerDeath) {
    ParticleEmitter child = burstEmitter(1024, 0, 10);
    // With no bursts and a rate of 0 the child emits nothing by itself, so each spark counted
    // below must come from the link. Its lifetime of 10 s keeps sparks from dying during the test.
    child.bursts.clear();
    Entity sparks = spawnEmitter(child);
    ParticleEmitter parent = burstEmitter(256, 10, 0.05f);
    // The link refers to the child by entity, which is why the child is spawned first.
    parent.subEmitters = {ParticleSubEmitter(ParticleSubEmitterTrigger::death, world->ref(sparks), 6, 0.5f)};
    Entity flash = spawnEmitter(parent);
    step(0);
    // Six steps make 0.1 s, twice the parent's 0.05 s lifetime, so all ten deaths fall inside the
    // loop with frames to spare for their sparks.
    for (int i = 0; i < 6; ++i) step(1.0 / 60.0);
    // The CPU reference: every death spawns the link's count.
    const int64_t deaths = 10;
    EXPECT_EQ(alive(flash), 0);
    EXPECT_EQ(alive(sparks), deaths * 6);
    step(1.0 / 60.0);
    EXPECT_EQ(alive(sparks), deaths * 6) << "no death, no more sparks";
}

TEST_F(ParticleVulkanTest, AnAlphaDrawListIsBackToFront) {
    eye = {0, 0, 30};
    // 3000 is the one count here that is not a power of two, so the sort is also tried on a list
    // that does not fill such a size.
    for (int64_t live : {2048, 3000, 4096, 65536}) {
        freshWorld();
        ParticleEmitter e = burstEmitter(live, live, 100);
        e.blend = ParticleBlend::alpha;
        e.shape = ParticleEmitterShape::box;
        e.shapeSize = {10, 10, 10};
        // Gives each count its own repeatable set of positions.
        e.seed = uint32_t(live);
        Entity entity = spawnEmitter(e);
        step(0);
        std::vector<uint8_t> order, particles;
        step(1.0 / 60.0, [&](Frame& frame) {
            const auto& state = *system->emitters().at(entity);
            frame.readBack(state.drawList, 0, std::nullopt, [&](std::vector<uint8_t> b) { order = std::move(b); });
            frame.readBack(state.particles, 0, std::nullopt, [&](std::vector<uint8_t> b) { particles = std::move(b); });
        });
        ASSERT_EQ(alive(entity), live);
        std::vector<uint32_t> slots(static_cast<size_t>(live));
        // Only the first `live` entries of the list are looked at, four bytes per slot index.
        std::memcpy(slots.data(), order.data(), slots.size() * 4);
        std::vector<float> distance;
        for (uint32_t slot : slots) {
            // Guards the copy below, which would read past the particle bytes for a slot outside
            // the ring.
            ASSERT_LT(slot, uint32_t(system->emitters().at(entity)->capacity));
            float p[3];
            // Particles lie 48 bytes apart with the position in the first 12, so slot 2 is read
            // from byte 96.
            std::memcpy(p, particles.data() + size_t(slot) * 48, 12);
            distance.push_back(length(vec3{p[0], p[1], p[2]} - eye));
        }
        int64_t unordered = 0;
        // Counts the places where a particle is farther away than the one before it. The slack of
        // 1e-4 lets rounding swap nearly equal distances: 20, 19.5, 19.50005 counts as ordered.
        for (size_t i = 1; i < distance.size(); ++i) unordered += distance[i] > distance[i - 1] + 1e-4f;
        EXPECT_EQ(unordered, 0) << live << " live particles";
        // Sorting destroys the draw order, so it comes after the distance check. It puts
        // duplicates side by side: slots 5, 2, 5 become 2, 5, 5 and adjacent_find reports them.
        std::sort(slots.begin(), slots.end());
        EXPECT_EQ(std::adjacent_find(slots.begin(), slots.end()), slots.end()) << "each particle once";
    }
}

/// A floor seen from the front and above, with room for particles.
struct FloorScene {
    World world;
    explicit FloorScene(SceneRenderer& renderer, bool sunShadows = false) {
        Material grey;
        grey.shading = ShadingModel::blinnPhong;
        grey.baseColor = {0.3f, 0.3f, 0.3f, 1};
        grey.specular = 0;
        // Must be the renderer that later draws this world, since the floor finds its material by
        // the key "grey".
        renderer.registerMaterial(grey, "grey");
        Camera camera;
        camera.clearColor = {0.05f, 0.05f, 0.1f, 1};
        camera.far = 50;
        world.spawn(Transform::looking({0, 1.5f, 4}, {0, 0.5f, 0}, {0, 1, 0}), camera);
        DirectionalLight sun;
        sun.direction = vec3{0.2f, -1.0f, -0.3f};
        sun.castsShadows = sunShadows;
        world.spawn(Transform(), sun);
        world.spawn(Transform({0, 0, 0}, Quat::identity, vec3(20)),
                    MeshRenderer(MeshHandle::plane, MaterialHandle("grey")));
        world.propagateTransforms(JobSystem::shared());
    }
    /// Runs `frames` frames and answers the last picture.
    Image render(int frames, const std::function<std::optional<Image>(World&)>& renderOne) {
        // Stays empty if `frames` is 0 or the last call gives no picture. The result is then a 1
        // by 1 image, which a size check can catch without dereferencing nothing.
        std::optional<Image> image;
        for (int i = 0; i < frames; ++i) {
            world.update(1.0 / 30.0);
            world.propagateTransforms(JobSystem::shared());
            image = renderOne(world);
        }
        return image.value_or(Image(1, 1, std::vector<uint8_t>(4, 0)));
    }
};

// Rows are stored one after another with four bytes per pixel: in a 64 wide image, (32, 32) starts
// at (32 * 64 + 32) * 4 = 8320. There is no bounds check, and the pointer lasts only as long as
// the image.
const uint8_t* particlePixel(const Image& image, int64_t x, int64_t y) {
    return image.pixels().data() + size_t(y * image.width() + x) * 4;
}

// Sum of red, green and blue without alpha, so it ranges from 0 to 765; the thresholds in the
// tests are on that scale.
int particleBrightness(const Image& image, int64_t x, int64_t y) {
    const size_t at = size_t(y * image.width() + x) * 4;
    return int(image.pixels()[at]) + int(image.pixels()[at + 1]) + int(image.pixels()[at + 2]);
}

TEST_F(ParticleVulkanTest, AdditiveParticlesBrightenAndSoftOnesFadeAtTheFloor) {
    constexpr int64_t size = 64;
    // No softness means no particle at all, which gives the background to compare with. Each
    // picture gets its own renderer and world, so none inherits particles from another.
    auto picture = [&](std::optional<float> softness) {
        auto renderer = makeRenderer(RenderQuality::low);
        FloorScene scene(*renderer);
        if (softness) {
            // One large particle resting half in the floor in front of the camera.
            ParticleEmitter e = burstEmitter(256, 1, 100);
            e.size = {1.2f, 1.2f};
            e.color = {ParticleColorKey(0, {1, 0.6f, 0.2f, 1})};
            e.softness = *softness;
            Entity entity = scene.world.spawn(Transform({0, 0.2f, 0}), e);
            (void)entity;
        }
        TestSceneHost host(shared(), {size, size}, RenderQuality::low);
        return scene.render(4, [&](World& w) { return renderFrame(*renderer, w, host); });
    };
    const Image plain = picture(std::nullopt), hard = picture(0.0f), soft = picture(1.0f);
    ASSERT_EQ(hard.width(), size);
    // Above the floor line the particle adds its colour.
    const int64_t cx = size / 2;
    int brighter = 0, faded = 0;
    for (int64_t y = 0; y < size; ++y) {
        // Walks the middle column. With sums of 100 plain, 170 hard and 130 soft, a row counts as
        // brighter (170 > 160) and as faded (160 < 170).
        if (particleBrightness(hard, cx, y) > particleBrightness(plain, cx, y) + 60) ++brighter;
        if (particleBrightness(soft, cx, y) + 30 < particleBrightness(hard, cx, y)) ++faded;
    }
    EXPECT_GT(brighter, 4) << "additive particles brighten the frame";
    EXPECT_GT(faded, 1) << "a soft particle fades where it meets the floor";
    expectCloseToReference(soft, "particles-soft-additive", 2.0, 0.02);
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("particles unavailable") != std::string::npos;
    }));
}

TEST_F(ParticleVulkanTest, APointLightAndTheSunsShadowChangeALitParticle) {
    constexpr int64_t size = 64;
    enum class Extra { none, redLight, occluder };
    auto picture = [&](Extra extra, bool receivesShadows) {
        auto renderer = makeRenderer(RenderQuality::low);
        // Sun shadows are switched on in all four pictures, so they differ only in the extra
        // object and the particle's own flag.
        FloorScene scene(*renderer, true);
        // A grey particle where the camera looks, so its centre is the picture's.
        ParticleEmitter e = burstEmitter(256, 1, 100);
        e.blend = ParticleBlend::alpha;
        e.size = {0.5f, 0.5f};
        e.color = {ParticleColorKey(0, {0.4f, 0.4f, 0.4f, 1})};
        e.lit = true;
        e.receivesShadows = receivesShadows;
        scene.world.spawn(Transform({0, 0.5f, 0}), e);
        if (extra == Extra::redLight)
            scene.world.spawn(Transform({0.5f, 0.7f, 0.6f}), PointLight({1, 0, 0}, 6, 3, false));
        // Starting at the particle and going 1.9 times against the sun's direction (0.2, -1, -0.3)
        // gives (-0.38, 0.5 + 1.9, 0.57), which is the cube's centre.
        if (extra == Extra::occluder) // between the sun and the particle, out of the camera's line to it
            scene.world.spawn(Transform({-0.38f, 2.4f, 0.57f}), MeshRenderer(MeshHandle::cube, MaterialHandle("grey")));
        TestSceneHost host(shared(), {size, size}, RenderQuality::low);
        return scene.render(4, [&](World& w) { return renderFrame(*renderer, w, host); });
    };
    const Image plain = picture(Extra::none, true), red = picture(Extra::redLight, true);
    const Image shaded = picture(Extra::occluder, true), unshaded = picture(Extra::occluder, false);
    ASSERT_EQ(plain.width(), size);
    const uint8_t* p = particlePixel(plain, size / 2, size / 2);
    const uint8_t* r = particlePixel(red, size / 2, size / 2);
    EXPECT_GT(int(r[0]) - int(p[0]), 40) << "the red light reddens the particle";
    EXPECT_LE(std::abs(int(r[2]) - int(p[2])), 3) << "and leaves its blue alone";
    // Both pictures contain the occluder, so the gap can come only from receivesShadows.
    EXPECT_GT(particleBrightness(unshaded, size / 2, size / 2), particleBrightness(shaded, size / 2, size / 2) + 60)
        << "the sun's shadow darkens a particle that receives shadows";
    EXPECT_LE(std::abs(particleBrightness(unshaded, size / 2, size / 2) - particleBrightness(plain, size / 2, size / 2)), 6)
        << "one that does not receive them is lit as in the open";
}

TEST_F(ParticleVulkanTest, TheFirePresetRendersThroughTheEngine) {
    auto renderer = makeRenderer(RenderQuality::low);
    FloorScene scene(*renderer);
    // The preset takes the full route of an asset: written out as file bytes, imported, then
    // instantiated as a prefab.
    VFXBuild build = *VFXBuild::preset("fire");
    ImportContext context(AssetID(), "Effects/fire.vfx", "Effects/fire.vfx", "", std::nullopt, AssetPathTable());
    const ImportedAsset asset = VFXBuildImporter::importBytes(build.fileData(), context);
    (void)instantiate(scene.world, *asset.object(asset.main, AssetKind::prefab)->value.prefab());
    TestSceneHost host(shared(), {96, 96}, RenderQuality::low);
    // Twenty frames of 1/30 s give the fire about 0.67 s to develop before the picture is judged.
    const Image image = scene.render(20, [&](World& w) { return renderFrame(*renderer, w, host); });
    ASSERT_TRUE(renderer->particles());
    // Shows that the prefab's emitters reached the renderer, apart from how the picture looks.
    EXPECT_GT(renderer->particles()->stats().emitters, 0);
    // Deterministic seeds on a software rasteriser: within 3 of 255 on
    // average per channel, at most 3 % of pixels off by more than 24.
    expectCloseToReference(image, "particles-fire", 3.0, 0.03);
}

} // namespace
