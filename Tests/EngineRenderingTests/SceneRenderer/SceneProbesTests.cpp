// The renderer's probe state on the recording device: what each gather
// finds, which bakes it matches, the probe buffers it makes and keeps, the
// frame constant, the probe-lit programs and the debug spheres.
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Project/Project.h"
#include "EngineRendering/Probes/LightProbeBakeCache.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineRenderingTests/RecordingSceneTest.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "EngineScene/World/Name.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace quarn;
using namespace quarn::test;

namespace {

class SceneProbesTest : public RecordingSceneTest {
protected:
    SceneProbesTest() {
        renderer = make();
        cache = std::make_shared<LightProbeBakeCache>(folder.path() / "Lighting");
        renderer->setProbeBakeCache(cache);
        // These tests hand the renderer their own bakes.
        renderer->setBakesProbesAutomatically(false);
        buildOneCubeScene(world);
    }

    Entity reflectionAt(vec3 at, vec3 size = {10, 5, 10}, int64_t priority = 0, const char* name = nullptr) {
        ReflectionProbe probe;
        probe.size = size;
        probe.priority = priority;
        Entity e = world.spawn(Transform(at), probe);
        if (name) world.add(Name(name), e);
        world.propagateTransforms(JobSystem::shared());
        return e;
    }
    Entity volumeAt(vec3 at, int64_t x, int64_t y, int64_t z) {
        IrradianceVolume volume;
        volume.countX = x;
        volume.countY = y;
        volume.countZ = z;
        Entity e = world.spawn(Transform(at), volume);
        world.propagateTransforms(JobSystem::shared());
        return e;
    }
    std::string keyOf(Entity e) {
        const LightProbeFrame frame(world.find<GlobalTransform>(e)->matrix);
        if (auto* r = world.find<ReflectionProbe>(e)) return r->bakeKey(frame);
        return world.find<IrradianceVolume>(e)->bakeKey(frame);
    }
    static ReflectionProbeBake image(const std::string& key, uint32_t fill) {
        return {key, std::vector<uint32_t>(size_t(ReflectionProbeImage::wordCount), fill)};
    }
    IrradianceVolumeBake grid(Entity e) {
        const IrradianceVolume& v = *world.find<IrradianceVolume>(e);
        std::vector<float> numbers(size_t(36 * v.probeCount()), 0.25f);
        return {keyOf(e), v.counts(), std::move(numbers)};
    }
    std::vector<std::string> run() { return frame(*renderer, world, host); }
    ProbeState& state() { return renderer->probeState(); }
    std::vector<uint32_t> bufferWords() {
        auto* b = dynamic_cast<quarn::testing::RecordingBuffer*>(state().buffer.get());
        if (!b) return {};
        std::vector<uint32_t> words(b->bytes.size() / 4);
        std::memcpy(words.data(), b->bytes.data(), words.size() * 4);
        return words;
    }

    TemporaryFolder folder;
    std::shared_ptr<SceneRenderer> renderer;
    std::shared_ptr<LightProbeBakeCache> cache;
    World world;
    TestSceneHost host{device, {64, 36}};
};

// Priority first, then the smaller box, then the entity index; disabled
// probes are neither found nor counted; unbaked probes are counted only.
TEST_F(SceneProbesTest, FindsSortsAndCountsProbes) {
    reflectionAt({0, 0, 0}, {2, 2, 2}, 0, "low");
    reflectionAt({1, 0, 0}, {3, 3, 3}, 2, "big");
    reflectionAt({2, 0, 0}, {2, 2, 2}, 2, "small");
    Entity twin = reflectionAt({3, 0, 0}, {2, 2, 2}, 2);
    Entity off = reflectionAt({4, 0, 0}, {1, 1, 1}, 9, "off");
    world.modify<ReflectionProbe>(off, [](ReflectionProbe& p) { p.isEnabled = false; });
    volumeAt({0, 0, 0}, 4, 2, 100);
    const std::vector<std::string> commands = run();

    std::vector<std::string> names;
    for (const auto& found : state().reflections) names.push_back(found.name);
    EXPECT_EQ(names, (std::vector<std::string>{"small", "entity " + std::to_string(twin.index), "big", "low"}));
    EXPECT_EQ(renderer->probeSummary(), (ProbeSummary{4, 1, 4 * 2 * 64, 0, 0}));
    EXPECT_FALSE(state().layout);
    EXPECT_EQ(renderer->uniforms()->probes, (vec4{0, 0, 0, 0}));
    EXPECT_EQ(count(commands, "setStorageBuffer 0 1 fragment"), 1);
    EXPECT_EQ(state().buffersMade, 0);
}

// A settled search stands while nothing was written, and every write a
// probe's record depends on (its settings, its placement, its parent, its
// removal) is searched again.
TEST_F(SceneProbesTest, ASettledSearchShowsEveryLaterWrite) {
    Entity probe = reflectionAt({0, 1, 0});
    Entity volume = volumeAt({0, 1, 0}, 2, 2, 2);
    Entity holder = world.spawn(Transform(vec3{0, 0, 4}));
    world.propagateTransforms(JobSystem::shared());
    renderer->findProbes(world);
    renderer->findProbes(world);
    ASSERT_EQ(state().reflections.size(), 1u);
    const std::string settledKey = state().reflections[0].key;

    auto reflectionX = [&] { return state().reflections.at(0).frame.position.x; };
    struct Step {
        const char* name;
        std::function<void()> apply;
        std::function<bool()> shows;
    };
    const std::vector<Step> steps{
        {"nothing", [] {}, [&] { return state().reflections.at(0).key == settledKey; }},
        {"intensity", [&] { world.modify<ReflectionProbe>(probe, [](ReflectionProbe& p) { p.intensity = 3; }); },
         [&] { return state().reflections.at(0).settings.intensity == 3; }},
        {"volume bias", [&] { world.modify<IrradianceVolume>(volume, [](IrradianceVolume& v) { v.normalBias = 0.5f; }); },
         [&] { return state().volumes.at(0).settings.normalBias == 0.5f; }},
        {"move", [&] {
             world.modify<Transform>(probe, [](Transform& t) { t.position = {2, 1, 0}; });
             world.propagateTransforms(JobSystem::shared());
         }, [&] { return reflectionX() == 2; }},
        {"parent", [&] {
             world.setParent(probe, holder);
             world.propagateTransforms(JobSystem::shared());
         }, [&] { return state().reflections.at(0).frame.position.z == 4; }},
        {"disable", [&] { world.modify<ReflectionProbe>(probe, [](ReflectionProbe& p) { p.isEnabled = false; }); },
         [&] { return state().reflections.empty(); }},
        {"despawn", [&] { world.despawn(volume); }, [&] { return state().volumes.empty(); }},
    };
    for (const Step& step : steps) {
        step.apply();
        renderer->findProbes(world);
        EXPECT_TRUE(step.shows()) << step.name;
    }
}

// One look-up per key: a bake stored after its miss shows only once the
// bakes are discarded, and a bake read once outlives its file.
TEST_F(SceneProbesTest, ReadsTheCacheOncePerKeyUntilDiscarded) {
    Entity probe = reflectionAt({0, 1, 0});
    run();
    EXPECT_EQ(renderer->probeSummary().bakedReflectionProbes, 0);
    ASSERT_TRUE(cache->store(image(keyOf(probe), 7)));
    run();
    EXPECT_EQ(renderer->probeSummary().bakedReflectionProbes, 0);

    renderer->discardProbeBakes();
    run();
    EXPECT_EQ(renderer->probeSummary().bakedReflectionProbes, 1);
    std::filesystem::remove_all(folder.path() / "Lighting");
    run();
    EXPECT_EQ(renderer->probeSummary().bakedReflectionProbes, 1);
    EXPECT_EQ(renderer->uniforms()->probes, (vec4{1, 0, 0, 0}));
    EXPECT_EQ(bufferWords().at(size_t(state().layout->imageFirstWord[0])), 7u);
}

// A moved probe draws its old bake at its new place; a volume whose counts
// changed loses its bake at once.
TEST_F(SceneProbesTest, StaleBakesFollowTheirEntities) {
    Entity probe = reflectionAt({0, 1, 0});
    Entity volume = volumeAt({0, 1, 0}, 4, 2, 2);
    const std::string oldKey = keyOf(probe);
    state().storeReflection(image(oldKey, 1));
    state().storeVolume(grid(volume));
    run();
    EXPECT_EQ(renderer->probeSummary(), (ProbeSummary{1, 1, 16, 1, 1}));

    world.modify<Transform>(probe, [](Transform& t) { t.position = {3, 1, 0}; });
    world.modify<IrradianceVolume>(volume, [](IrradianceVolume& v) { v.countX = 5; });
    world.propagateTransforms(JobSystem::shared());
    run();
    ASSERT_TRUE(state().layout);
    ASSERT_EQ(state().layout->reflections.size(), 1u);
    EXPECT_EQ(state().layout->reflections[0].key, oldKey);
    EXPECT_EQ(state().layout->reflections[0].frame.position, (vec3{3, 1, 0}));
    EXPECT_TRUE(state().layout->volumes.empty());
    EXPECT_EQ(renderer->uniforms()->probes, (vec4{1, 0, 0, 0}));
}

// A steady world keeps its last search, yet every change after a steady
// frame shows in the next one, also a world that only looks like the last.
TEST_F(SceneProbesTest, SteadyFramesSeeEveryChange) {
    Entity a = reflectionAt({0, 1, 0}, {10, 5, 10}, 0, "a");
    Entity b = reflectionAt({2, 1, 0}, {10, 5, 10}, 0, "b");
    state().storeReflection(image(keyOf(a), 1));
    run();
    auto names = [&] {
        run();
        std::string joined;
        for (const auto& found : state().reflections) joined += found.name + ",";
        return joined + std::to_string(renderer->probeSummary().bakedReflectionProbes);
    };
    EXPECT_EQ(names(), "a,b,1");
    world.modify<Name>(a, [](Name& n) { n.value = "renamed"; });
    EXPECT_EQ(names(), "renamed,b,1");
    world.modify<ReflectionProbe>(b, [](ReflectionProbe& p) { p.priority = 5; });
    EXPECT_EQ(names(), "b,renamed,1");
    world.modify<ReflectionProbe>(a, [](ReflectionProbe& p) { p.isEnabled = false; });
    EXPECT_EQ(names(), "b,0");
    state().storeReflection(image(keyOf(b), 2));
    EXPECT_EQ(names(), "b,1");

    // A moved probe keeps its old bake only in its own world, even beside
    // a world built the same way.
    World first, second;
    std::string oldKey;
    for (World* w : {&first, &second}) {
        buildOneCubeScene(*w);
        ReflectionProbe probe;
        Entity c = w->spawn(Transform(vec3(0, 1, 4)), probe);
        w->propagateTransforms(JobSystem::shared());
        oldKey = probe.bakeKey(LightProbeFrame(w->find<GlobalTransform>(c)->matrix));
        if (w == &first) {
            state().storeReflection(image(oldKey, 3));
            frame(*renderer, first, host);
        }
        w->modify<Transform>(c, [](Transform& t) { t.position = {0, 1, 6}; });
        w->propagateTransforms(JobSystem::shared());
    }
    frame(*renderer, first, host);
    ASSERT_TRUE(state().layout);
    EXPECT_EQ(state().layout->reflections[0].key, oldKey);
    frame(*renderer, second, host);
    EXPECT_FALSE(state().layout);
}

// Equal layouts share a buffer; four are kept, so the first of five in turn
// is made again; a re-bake under the same key makes a new buffer holding
// the new image.
TEST_F(SceneProbesTest, KeepsRecentBuffersAndShowsReBakes) {
    Entity probe = reflectionAt({0, 1, 0});
    std::vector<std::string> keys;
    for (int i = 0; i < 5; ++i) {
        world.modify<Transform>(probe, [&](Transform& t) { t.position = {float(i), 1, 0}; });
        world.propagateTransforms(JobSystem::shared());
        keys.push_back(keyOf(probe));
        state().storeReflection(image(keys.back(), uint32_t(i)));
    }
    auto place = [&](int i) {
        world.modify<Transform>(probe, [&](Transform& t) { t.position = {float(i), 1, 0}; });
        world.propagateTransforms(JobSystem::shared());
        run();
    };
    place(0);
    place(0);
    EXPECT_EQ(state().buffersMade, 1);
    for (int i = 1; i < 4; ++i) place(i);
    place(0);
    EXPECT_EQ(state().buffersMade, 4);
    place(4);
    place(0);
    EXPECT_EQ(state().buffersMade, 6);

    state().storeReflection(image(keys[0], 99));
    place(0);
    EXPECT_EQ(state().buffersMade, 7);
    EXPECT_EQ(bufferWords().at(size_t(state().layout->imageFirstWord[0])), 99u);
}

TEST_F(SceneProbesTest, ExplicitCacheWinsOverTheDatabases) {
    const Project project = Project::create(folder.path() / "Game");
    auto database = std::make_shared<AssetDatabase>(project);
    renderer->setAssets(database);
    EXPECT_EQ(renderer->probeBakeCache(), cache);
    renderer->setProbeBakeCache(nullptr);
    auto own = renderer->probeBakeCache();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->directory(), project.libraryURL() / "Lighting");
    EXPECT_EQ(renderer->probeBakeCache(), own);
    // Another database, even at a freed one's address, gets its own cache.
    database.reset();
    renderer->setAssets(std::make_shared<AssetDatabase>(project));
    EXPECT_NE(renderer->probeBakeCache(), own);
    renderer->setAssets(nullptr);
    EXPECT_FALSE(renderer->probeBakeCache());
}

TEST_F(SceneProbesTest, QueueAndDebugSwitches) {
    EXPECT_TRUE(make()->bakesProbesAutomatically());
    EXPECT_FALSE(renderer->isBakingProbes());
    renderer->bakeProbes(&world);
    renderer->bakeProbes(nullptr);
    EXPECT_TRUE(renderer->hasProbeBakeRequests());
    EXPECT_TRUE(renderer->isBakingProbes());
    EXPECT_EQ(state().requests[0].world, world.instanceNumber());
    EXPECT_FALSE(state().requests[1].world);
    renderer->discardProbeBakes();
    EXPECT_EQ(state().requests.size(), 2u);

    renderer->setProbeDebug({false, true});
    run();
    EXPECT_EQ(renderer->uniforms()->probes, (vec4{0, 0, 1, 0}));
}

// Probe-lit programs replace both stages for keys with probes; a
// missing one is printed each time and found once it is there.
TEST_F(SceneProbesTest, ProbeLitProgramsAreLoadedByNameAndRetried) {
    TemporaryFolder scratch;
    const std::filesystem::path from = ResourceBundle::engineResources().root() / "Shaders";
    const std::filesystem::path to = scratch.path() / "Shaders";
    std::filesystem::create_directories(to);
    for (const auto& entry : std::filesystem::directory_iterator(from))
        if (entry.path().filename() != "mesh_paint_mask_probes.frag.spv") std::filesystem::copy(entry.path(), to);
    auto other = std::make_shared<SceneRenderer>(device, RenderQuality::high, ResourceBundle(scratch.path()));
    other->messageSink = [this](const std::string& line) { lines.push_back(line); };
    EXPECT_TRUE(other->probeShader("mesh", false, false));
    EXPECT_TRUE(other->probeShader("mesh_paint", true, false));
    EXPECT_TRUE(other->probeShader("mesh", false, true));
    SceneRenderer::PipelineKey key;
    key.probes = key.painted = key.alphaTested = true;
    EXPECT_EQ(other->pipeline(key), nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("SceneRenderer: light probe shader mesh_paint_mask_probes unavailable: ", 0), 0u)
        << lines[0];
    std::filesystem::copy(from / "mesh_paint_mask_probes.frag.spv", to);
    EXPECT_NE(other->pipeline(key), nullptr);

    // The cube of a frame with a baked probe asks for the probe-lit program.
    Entity probe = reflectionAt({0, 1, 0});
    state().storeReflection(image(keyOf(probe), 1));
    device->failPipelinesOf("mesh_probes", "mesh_probes");
    run();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "SceneRenderer: pipeline creation failed: injected makePipeline failure for 'mesh_probes'");
}

// A probe-lit program fixes the frame's numbers of volumes and reflection
// probes (its constants 5 and 6) at 0 or 1 and takes those records from its
// own vertex stage, and with one volume that volume's axes of two or more
// probes (constant 7, all three otherwise); more of a kind are read from the
// frame, and a program left unfixed reads both and all eight corners.
TEST_F(SceneProbesTest, ProbeLitProgramsFixCountsOfNoneOrOne) {
    auto fixedConstants = [&] {
        std::vector<std::vector<uint32_t>> found;
        for (const auto& bound : device->boundPipelines) {
            const auto& d = static_cast<const quarn::testing::RecordingPipeline&>(*bound).descriptor;
            if (d.fragmentConstants.size() == 8)
                found.push_back({d.fragmentConstants[5], d.fragmentConstants[6], d.fragmentConstants[7]});
        }
        return found;
    };
    const uint32_t unfixed = uint32_t(-1);
    Entity first = reflectionAt({0, 1, 0});
    state().storeReflection(image(keyOf(first), 1));
    device->boundPipelines.clear();
    run();
    EXPECT_EQ(fixedConstants(), (std::vector<std::vector<uint32_t>>{{0, 1, 7}}));

    Entity second = reflectionAt({0, 1, 0}, {4, 4, 4});
    state().storeReflection(image(keyOf(second), 2));
    Entity v = volumeAt({0, 1, 0}, 3, 1, 2);
    state().storeVolume(grid(v));
    device->boundPipelines.clear();
    run();
    EXPECT_EQ(fixedConstants(), (std::vector<std::vector<uint32_t>>{{1, unfixed, 5}}));

    world.modify<IrradianceVolume>(v, [](IrradianceVolume& volume) { volume.countX = 1; });
    state().storeVolume(grid(v));
    device->boundPipelines.clear();
    run();
    EXPECT_EQ(fixedConstants(), (std::vector<std::vector<uint32_t>>{{1, unfixed, 4}}));

    renderer->specializesPrograms = false;
    device->boundPipelines.clear();
    run();
    EXPECT_EQ(fixedConstants(), (std::vector<std::vector<uint32_t>>{{unfixed, unfixed, 7}}));
    EXPECT_TRUE(lines.empty()) << lines.front();
}

// One instanced draw of at most 8192 spheres, the reflection probes' first;
// none while off or into an encoded pass.
TEST_F(SceneProbesTest, DebugSpheresAreOneCappedDraw) {
    for (float x : {0.0f, 2.0f}) {
        Entity probe = reflectionAt({x, 1, 0});
        state().storeReflection(image(keyOf(probe), 1));
    }
    Entity volume = volumeAt({0, 1, 0}, 64, 64, 64);
    state().storeVolume(grid(volume));
    run();
    EXPECT_EQ(count(device->commands, "drawIndexed " + std::to_string(renderer->mesh(MeshHandle::sphere)->indexCount) +
                                          " 8192"),
              0);
    renderer->setProbeDebug({true, false});
    const std::vector<std::string> commands = run();
    const std::string spheres = "drawIndexed " + std::to_string(renderer->mesh(MeshHandle::sphere)->indexCount) + " 8192";
    EXPECT_EQ(count(commands, spheres), 1);
    EXPECT_EQ(count(commands, "setVertexData " + std::to_string(8192 * sizeof(MeshInstance)) + " 1"), 1);

    renderer->encodesSky = true;
    EXPECT_EQ(count(run(), spheres), 0);
    renderer->encodesSky = false;
    device->failPipelinesOf("mesh", "probe_debug");
    renderer->probeState().spherePipelines.clear();
    EXPECT_EQ(count(run(), spheres), 0);
    EXPECT_FALSE(renderer->probeDebug().showsProbes);
    EXPECT_EQ(lines.back().rfind("SceneRenderer: light probe debug pipeline unavailable: ", 0), 0u) << lines.back();
}

// Settings that would put a number that is not finite into a record light
// nothing; the probe is still found and counted.
TEST_F(SceneProbesTest, ProbesWithNonFiniteSettingsLightNothing) {
    using Change = void (*)(ReflectionProbe&);
    for (Change change : {Change([](ReflectionProbe& p) { p.blendDistance = INFINITY; }),
                          Change([](ReflectionProbe& p) { p.size.y = NAN; }),
                          Change([](ReflectionProbe& p) { p.intensity = NAN; }),
                          Change([](ReflectionProbe& p) { p.captureOffset.x = -INFINITY; })}) {
        World scene;
        buildOneCubeScene(scene);
        ReflectionProbe probe;
        change(probe);
        Entity e = scene.spawn(Transform(vec3(0, 1, 0)), probe);
        scene.propagateTransforms(JobSystem::shared());
        state().storeReflection(image(probe.bakeKey(LightProbeFrame(scene.find<GlobalTransform>(e)->matrix)), 1));
        frame(*renderer, scene, host);
        EXPECT_EQ(renderer->probeSummary(), (ProbeSummary{1, 0, 0, 0, 0}));
    }
    IrradianceVolume volume;
    volume.normalBias = NAN;
    Entity e = world.spawn(Transform(vec3(0, 1, 0)), volume);
    world.propagateTransforms(JobSystem::shared());
    state().storeVolume(grid(e));
    run();
    EXPECT_EQ(renderer->probeSummary(), (ProbeSummary{0, 1, 32, 0, 0}));
}

TEST_F(SceneProbesTest, RefusedBufferLightsTheFrameWithoutProbes) {
    Entity probe = reflectionAt({0, 1, 0});
    state().storeReflection(image(keyOf(probe), 1));
    device->failMakeBuffer = 1;
    run();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "SceneRenderer: light probe buffer unavailable: injected makeBuffer failure");
    EXPECT_FALSE(state().layout);
    EXPECT_EQ(renderer->uniforms()->probes, (vec4{0, 0, 0, 0}));
    run();
    EXPECT_EQ(renderer->probeSummary().bakedReflectionProbes, 1);
}

} // namespace
