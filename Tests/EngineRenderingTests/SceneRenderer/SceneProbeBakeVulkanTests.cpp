// Probe bakes on the Vulkan device (lavapipe in CI, validation on): a closed
// room of boxes with a red wall, one reflection probe and a 2 × 1 × 1
// volume, baked with one bounce and then two, cached, and shown by a second
// renderer from the cache alone; an open scene bakes the same numbers with
// the sky drawn first or last.
#include "EngineAssets/Materials/MaterialGraphCompiler.h"
#include "EngineAssets/Materials/TerrainSplat.h"
#include "EngineGraphics/MipChain.h"
#include "EngineGraphics/RenderDevice+Textures.h"
#include "EngineRendering/Lighting/EnvironmentMath.h"
#include "EngineRendering/Probes/LightProbeBakeCache.h"
#include "EngineRendering/Probes/ProbeCapture.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "EngineRenderingTests/SceneVulkanTest.h"
#include "Support/TestSupport.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

using namespace quarn;
using namespace quarn::test;

namespace {

// Each test gets a fresh world and temporary folder, and takes its renderers from `makeBaker`,
// which opens its cache in that folder. A bake is a request plus rendered frames: `bake` queues it
// and draws until the callback delivers the report, after which the results sit in the renderer's
// `probeState`. `volumeBake` finds the volume's result there by a key rebuilt from the entity's
// current settings and placement. Transforms must be propagated before a bake or a look-up, since
// both depend on global matrices.
class SceneProbeBakeVulkanTest : public SceneVulkanTest {
protected:
    static constexpr int64_t side = 64;

    SceneProbeBakeVulkanTest() {
        world.spawn(Transform::looking({0, 1.5f, 2.5f}, {0, 1.2f, 0}, {0, 1, 0}), Camera());
        PointLight lamp;
        lamp.intensity = 8;
        world.spawn(Transform({0, 2.5f, 0}), lamp);
        // A null name selects the default material. A given name is only a handle, so the renderer
        // that draws the world must have registered a material under it.
        auto box = [&](vec3 at, vec3 scale, const char* material) {
            world.spawn(Transform(at, Quat::identity, scale),
                        MeshRenderer(MeshHandle::cube, material ? MaterialHandle(material) : MaterialHandle::default_));
        };
        // With a cube of side 1, the slabs leave a space from 0 to 3 in height and from -3 to 3
        // across. The walls are 3.4 high, from -0.2 to 3.2, so they overlap the floor and ceiling
        // slabs and leave no gap at the edges for outside light.
        box({0, -0.1f, 0}, {6.4f, 0.2f, 6.4f}, nullptr);
        box({0, 3.1f, 0}, {6.4f, 0.2f, 6.4f}, nullptr);
        box({-3.1f, 1.5f, 0}, {0.2f, 3.4f, 6.4f}, nullptr);
        box({3.1f, 1.5f, 0}, {0.2f, 3.4f, 6.4f}, "red");
        box({0, 1.5f, -3.1f}, {6.4f, 3.4f, 0.2f}, nullptr);
        box({0, 1.5f, 3.1f}, {6.4f, 3.4f, 0.2f}, nullptr);
        ReflectionProbe probe;
        // Matches the inner faces of the room: 6 wide and deep, and 3 high around a centre at 1.5.
        probe.size = {6, 3, 6};
        world.spawn(Transform({0, 1.5f, 0}), probe);
        IrradianceVolume grid;
        // The box reaches the walls, so a second bounce lights them from the first.
        grid.size = {6.6f, 3.6f, 6.6f};
        // The two probes lie along x, so cell 0 is on the side of the plain wall at -3.1 and cell
        // 1 on the side of the red wall at 3.1. The redness comparison depends on this order.
        grid.countX = 2;
        grid.countY = grid.countZ = 1;
        grid.bounces = 1;
        volume = world.spawn(Transform({0, 1.5f, 0}), grid);
        // Comes after the last spawn because the probes' frames and keys are computed from global
        // transforms, not from the local ones set above.
        world.propagateTransforms(JobSystem::shared());
    }

    // Automatic bakes are off, so a bake starts only when a test asks for one. "red" is registered
    // for each renderer because the world stores just the name.
    std::shared_ptr<SceneRenderer> makeBaker() {
        auto renderer = makeRenderer(RenderQuality::high);
        Material red;
        red.baseColor = {0.9f, 0.1f, 0.1f, 1};
        renderer->registerMaterial(red, "red");
        renderer->setBakesProbesAutomatically(false);
        // Each renderer gets its own cache object over the same folder, so two renderers of one
        // test share bakes through the files alone.
        renderer->setProbeBakeCache(std::make_shared<LightProbeBakeCache>(folder.path() / "Library" / "Lighting"));
        return renderer;
    }
    /// Bakes and renders frames until the report comes back.
    std::optional<LightProbeBakeReport> bake(SceneRenderer& renderer, TestSceneHost& host) {
        std::optional<LightProbeBakeReport> got;
        renderer.bakeProbes(&world, [&](const LightProbeBakeReport& r) { got = r; });
        bakeFrames = 0;
        // Gives up after 8 frames and then returns an empty optional. The count rises after each
        // frame, so a report that arrives during the first frame leaves `bakeFrames` at 1. The
        // check is an EXPECT because a gtest ASSERT cannot be used in a function that returns a
        // value.
        for (int i = 0; i < 8 && !got; ++i, ++bakeFrames) EXPECT_TRUE(renderFrame(renderer, world, host));
        return got;
    }
    // Throws if no bake is stored under the key of the volume's present settings. The result
    // refers into the renderer's map, so copy the coefficients before baking again if they are to
    // be compared later.
    const IrradianceVolumeBake& volumeBake(SceneRenderer& renderer) {
        const IrradianceVolume& v = *world.find<IrradianceVolume>(volume);
        return renderer.probeState().volumeBakes.at(v.bakeKey(LightProbeFrame(world.find<GlobalTransform>(volume)->matrix))).bake;
    }

    TemporaryFolder folder;
    World world;
    Entity volume;
    /// The frames the last `bake` rendered.
    int bakeFrames = 0;
};

TEST_F(SceneProbeBakeVulkanTest, BakesTheRoomAndShowsItFromTheCache) {
    TestSceneHost host(shared(), {side, side});
    {
        // The inner scope releases this renderer before the later one is made, which leaves the
        // files as the only link between them.
        auto renderer = makeBaker();
        const auto report = bake(*renderer, host);
        ASSERT_TRUE(report);
        // The device waits for the bake in the frame that records it.
        EXPECT_EQ(bakeFrames, 1);
        // The message after `<<` is evaluated only on failure, so `front()` is not reached on an
        // empty list.
        EXPECT_TRUE(report->warnings.empty()) << report->warnings.front();
        EXPECT_TRUE(lines.empty()) << lines.front();
        EXPECT_EQ(report->reflectionProbes, 1);
        EXPECT_EQ(report->irradianceProbes, 2);
        // One file per bake, not per probe: the reflection probe has one and the volume's two
        // probes share the other.
        EXPECT_EQ(report->cacheFiles.size(), 2u);
        for (const auto& name : report->cacheFiles)
            EXPECT_TRUE(std::filesystem::is_regular_file(folder.path() / "Library" / "Lighting" / name)) << name;

        ASSERT_EQ(renderer->probeState().reflectionBakes.size(), 1u);
        const auto& image = renderer->probeState().reflectionBakes.begin()->second.bake.words;
        // Counts words that are not zero, since an all-black image would also have the right size.
        EXPECT_GT(std::count_if(image.begin(), image.end(), [](uint32_t w) { return w != 0; }), 1000);

        // Cell 1 sits beside the red wall: its constant term leans red.
        const std::vector<float> first = volumeBake(*renderer).coefficients;
        // 2 cells of 36 floats: nine coefficients with four lanes each. The check stops the test
        // before the fixed indices below could run past the end.
        ASSERT_EQ(first.size(), 72u);
        // Red over green of a cell's constant term; for cell 1 that is c[36] / c[37]. The small
        // floor keeps a cell without green from dividing by zero.
        auto redness = [&](const std::vector<float>& c, size_t cell) {
            return c[36 * cell] / std::max(c[36 * cell + 1], 1e-6f);
        };
        // Both cells must hold real light first, because a ratio taken from nearly black cells
        // would say nothing about the wall.
        EXPECT_GT(first[0] + first[1] + first[2], 0.01f);
        EXPECT_GT(first[36] + first[37] + first[38], 0.01f);
        // The margin is 5 percent: if cell 0 has a ratio of 1.0, cell 1 must exceed 1.05.
        EXPECT_GT(redness(first, 1), redness(first, 0) * 1.05f) << redness(first, 1) << " " << redness(first, 0);
        EXPECT_EQ(first[3], 1.0f) << "captured cells are valid";

        // A second bounce sees the first one's light.
        world.modify<IrradianceVolume>(volume, [](IrradianceVolume& v) { v.bounces = 2; });
        const auto again = bake(*renderer, host);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->bounces, 2);
        const std::vector<float> second = volumeBake(*renderer).coefficients;
        ASSERT_EQ(second.size(), 72u);
        EXPECT_NE(second, first);
        // Inequality alone would also accept a darker result. An added bounce can only add light,
        // so the constant red term has to grow.
        EXPECT_GT(second[0], first[0]);
        EXPECT_TRUE(lines.empty()) << lines.front();
    }

    // A later run finds both bakes in the cache and bakes nothing.
    auto later = makeBaker();
    // Nothing requests a bake here, so the baked counts below can come only from stored files.
    ASSERT_TRUE(renderFrame(*later, world, host));
    ASSERT_TRUE(renderFrame(*later, world, host));
    EXPECT_FALSE(later->isBakingProbes());
    EXPECT_EQ(later->probeSummary().bakedReflectionProbes, 1);
    // Counts volumes, not the probes in them, hence 1 where the bake report said 2.
    EXPECT_EQ(later->probeSummary().bakedIrradianceVolumes, 1);
    EXPECT_EQ(later->probeState().pending.has_value(), false);
    EXPECT_TRUE(lines.empty()) << lines.front();
}

// Faces hold c / (1 + c) whatever draws them: a room of graph or terrain
// walls lit far past 1 bakes a bright but finite image. Written linear, such
// walls would come back from the decode near its 9999 ceiling.
TEST_F(SceneProbeBakeVulkanTest, GraphAndTerrainWallsAreEncodedInCaptures) {
    MaterialGraphCompilation compilation = MaterialGraphCompiler::compile(*MaterialGraph::preset("basic"));
    ASSERT_TRUE(compilation.program);
    TerrainSplat splat({1, 1}, {false, false}, {4, 4}, 1, 16);
    auto terrainProgram = splat.program(0, 0.9f, 1);
    ASSERT_TRUE(terrainProgram);
    TestSceneHost host(shared(), {side, side});
    for (const char* name : {"graphed", "terrain"}) {
        SCOPED_TRACE(name);
        auto renderer = makeBaker();
        Material wall;
        // Compared as a string view, since `==` on two `const char*` would compare addresses.
        if (std::string_view(name) == "graphed") {
            wall.graph = std::make_shared<MaterialGraphProgram>(*compilation.program);
        } else {
            wall.shading = ShadingModel::pbr;
            wall.graph = std::make_shared<const MaterialGraphProgram>(*terrainProgram);
            wall.texture = makeTexture(*device, TerrainSplat::atlas({}, {{1, 1, 1}}, splat.cellSize), true, false);
            wall.metallicRoughnessTexture = makeTexture(*device, Image(1, 1, {255, 0, 0, 0}), false, false);
            wall.emissiveTexture = makeTexture(*device, Image(1, 1, {0, 0, 0, 0}), false, false);
        }
        renderer->registerMaterial(wall, name);
        // Replaces the material on all the meshes, the red wall included, so the captures see just
        // the kind of wall under test.
        for (Entity entity : world.entities()) {
            if (world.has<MeshRenderer>(entity))
                world.modify<MeshRenderer>(entity, [&](MeshRenderer& m) { m.material = MaterialHandle(name); });
            // Raised from 8 so that the walls go well past 1, where encoded and linear values
            // differ clearly. A radiance of 4 is held as 4 / 5 = 0.8 and decodes as 0.8 / 0.2 = 4.
            if (world.has<PointLight>(entity)) world.modify<PointLight>(entity, [](PointLight& l) { l.intensity = 60; });
        }
        const auto report = bake(*renderer, host);
        ASSERT_TRUE(report);
        ASSERT_EQ(renderer->probeState().reflectionBakes.size(), 1u);
        const ReflectionProbeBake& image = renderer->probeState().reflectionBakes.begin()->second.bake;
        float brightest = 0;
        const auto& level = ReflectionProbeImage::levels[0];
        for (int64_t y = 0; y < level.height; ++y)
            for (int64_t x = 0; x < level.width; ++x) {
                const vec4 t = image.texel(0, x, y);
                brightest = std::max({brightest, t.x, t.y, t.z});
            }
        // The lower bound proves that the walls were lit beyond 1, and the upper one lies far
        // below the decode's ceiling, so a wall written linear would fail it.
        EXPECT_GT(brightest, 1.0f);
        EXPECT_LT(brightest, 1000.0f);
        EXPECT_TRUE(lines.empty()) << lines.front();
    }
}

// The coefficient dispatch over a known lat-long image gives the block the
// CPU projection packs, within one half ulp.
TEST_F(SceneProbeBakeVulkanTest, StoredCoefficientsMatchTheCPUProjection) {
    auto renderer = makeBaker();
    // Called directly because no bake runs in this test, while the dispatch below needs the
    // pipeline, image and sampler held in the probe state.
    renderer->makeBakeResources();
    ProbeState& p = renderer->probeState();
    constexpr int64_t w = IrradianceProbeCapture::equirectWidth, h = IrradianceProbeCapture::equirectHeight;
    // Each channel is rounded through a half, so the CPU projection starts from exactly the values
    // that the rgba16Float texture can hold. For unit directions the channels stay positive: red,
    // for example, runs from 0.1 to 1.1.
    auto radiance = [](const vec3& d) {
        const vec3 c{0.6f + 0.5f * d.x, 0.3f + 0.25f * d.y, 0.2f - 0.15f * d.z};
        return vec3{Half::value(Half::bits(c.x)), Half::value(Half::bits(c.y)), Half::value(Half::bits(c.z))};
    };
    // 8 bytes per texel: four halves of 2 bytes.
    TextureMipLevel level{w, h, std::vector<uint8_t>(size_t(w * h * 8))};
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            // Samples at texel centres, so column 0 uses 0.5 / w rather than the image's edge.
            const vec3 c = radiance(EnvironmentMath::equirectDirection(
                {(float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h)}));
            const std::array<uint16_t, 4> halves{Half::bits(c.x), Half::bits(c.y), Half::bits(c.z), Half::bits(1)};
            std::memcpy(level.pixels.data() + 8 * (y * w + x), halves.data(), 8);
        }
    auto image = device->makeTexture({level}, TextureFormat::rgba16Float);
    // 64 bytes hold one packed block: 16 words of two halves each.
    auto buffer = device->makeBuffer(int64_t(64), BufferUsage::storage);
    std::optional<std::vector<uint8_t>> read;
    ASSERT_TRUE(device->beginFrame({side, side}));
    {
        Frame frame(shared(), std::make_shared<CountingRenderPass>());
        frame.computePass("probe store", [&](ComputePass& pass) {
            pass.setPipeline(p.shPipeline);
            pass.setStorageTexture(p.shImage, 0);
            pass.setTexture(image, 1);
            pass.setSampler(p.pointSampler, 1);
            pass.setStorageBuffer(buffer, 0, 0);
            pass.setPushConstants(ProbeStoreConstants{{int32_t(w), int32_t(h), 0, 0}, {1, 0, 0, 0}});
            pass.dispatch({1, 1, 1});
        });
        frame.readBack(buffer, 0, std::nullopt, [&](std::vector<uint8_t> bytes) { read = std::move(bytes); });
        auto pass = device->beginScreenPass({0, 0, 0, 1}, 1);
        device->endPass();
        device->endFrame();
    }
    // The bytes are read below, so the device must have finished the copy first. `read` is
    // declared outside the frame's scope because the callback fills it by reference.
    device->waitIdle();
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 64u);

    const SHCoefficients cpu = EnvironmentMath::projectIrradianceSH(w, h, radiance);
    std::array<float, 36> lanes{};
    // Coefficient i fills lanes 4i to 4i + 2, so i = 2 writes 8, 9 and 10. The fourth lane of each
    // stays zero, apart from lane 3, set next.
    for (size_t i = 0; i < 9; ++i) lanes[4 * i] = cpu[i].x, lanes[4 * i + 1] = cpu[i].y, lanes[4 * i + 2] = cpu[i].z;
    // The validity lane, the same one the room test expects to be 1 for a captured cell.
    lanes[3] = 1;
    const std::array<uint32_t, 16> expected = ProbeBufferLayout::packSH(lanes);
    for (size_t word = 0; word < 16; ++word) {
        uint32_t got = 0;
        std::memcpy(&got, read->data() + 4 * word, 4);
        // Takes the low 16 bits first, then the high ones; the shift binds tighter than the mask.
        for (int half = 0; half < 2; ++half) {
            // Ordered so that -0 and +0 meet and neighbours differ by 1.
            auto ordered = [](uint32_t bits) { return bits & 0x8000 ? -int(bits & 0x7FFF) : int(bits); };
            // For example 0x8000 maps to 0, 0x8001 to -1 and 0x0001 to 1, so values on both sides
            // of zero are still compared by their distance in steps.
            const int a = ordered(got >> (16 * half) & 0xFFFF), b = ordered(expected[word] >> (16 * half) & 0xFFFF);
            EXPECT_LE(std::abs(a - b), 1) << "half " << 2 * word + size_t(half) << ": " << a << " against " << b;
        }
    }
    EXPECT_TRUE(lines.empty()) << lines.front();
}

// A bake's captures see the sky past an open floor and a red cube; the sky
// drawn first in them, untested, bakes the same numbers as the sky drawn
// behind the surfaces.
TEST_F(SceneProbeBakeVulkanTest, TheSkyDrawnFirstBakesTheSameNumbers) {
    // A separate world, so the fixture's closed room takes no part; `makeBaker` still supplies
    // "red".
    World open;
    open.spawn(Transform::looking({0, 1.5f, 2.5f}, {0, 1.2f, 0}, {0, 1, 0}), Camera());
    DirectionalLight sun;
    sun.direction = vec3{0.5f, -1.0f, 0.6f};
    open.spawn(Transform(), sun);
    SceneEnvironment environment;
    environment.sky = SkyMode::procedural;
    open.spawn(Transform(), environment);
    open.spawn(Transform({0, -0.1f, 0}, Quat::identity, {6.4f, 0.2f, 6.4f}),
               MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
    open.spawn(Transform({1.2f, 0.5f, 0}), MeshRenderer(MeshHandle::cube, MaterialHandle("red")));
    open.spawn(Transform({0, 1.5f, 0}), ReflectionProbe());
    IrradianceVolume grid;
    grid.countX = 2;
    grid.countY = grid.countZ = 1;
    open.spawn(Transform({0, 1.5f, 0}), grid);
    open.propagateTransforms(JobSystem::shared());
    TestSceneHost host(shared(), {side, side});
    // Index 0 holds the run with the sky behind the surfaces and index 1 the run with the sky
    // first.
    std::vector<uint32_t> words[2];
    std::vector<float> coefficients[2];
    for (int first : {0, 1}) {
        auto renderer = makeBaker();
        // 0 keeps the sky behind the surfaces, 2 puts it first in every capture.
        renderer->skyFirstCover = first ? 2.0f : 0.0f;
        std::optional<LightProbeBakeReport> got;
        renderer->bakeProbes(&open, [&](const LightProbeBakeReport& r) { got = r; });
        // Has its own loop because `bake` renders the fixture's world.
        for (int i = 0; i < 8 && !got; ++i) ASSERT_TRUE(renderFrame(*renderer, open, host));
        ASSERT_TRUE(got);
        // With exactly one entry in each map, `begin()` below is certain to be the bake of this
        // scene's probe or volume.
        ASSERT_EQ(renderer->probeState().reflectionBakes.size(), 1u);
        ASSERT_EQ(renderer->probeState().volumeBakes.size(), 1u);
        // Copied out because the renderer goes away at the end of each turn.
        words[first] = renderer->probeState().reflectionBakes.begin()->second.bake.words;
        coefficients[first] = renderer->probeState().volumeBakes.begin()->second.bake.coefficients;
    }
    // Two empty images would also compare equal, so the first must hold something.
    EXPECT_FALSE(words[0].empty());
    // Exact equality with no tolerance: the order in which the sky is drawn may not change a
    // single bit of the image.
    EXPECT_TRUE(words[0] == words[1]);
    EXPECT_EQ(coefficients[0], coefficients[1]);
    EXPECT_TRUE(lines.empty()) << lines.front();
}

} // namespace
