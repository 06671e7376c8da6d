// The scene renderer on the recording device: what construction makes, its
// failures, registration, the frame's steps and the pipeline table.
#include "EngineAssets/Materials/MaterialGraphCompiler.h"
#include "EngineAssets/Meshes/MeshArray.h"
#include "EngineGraphics/GraphicsError.h"
#include "EngineGraphics/RenderDevice+Textures.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineRenderingTests/RecordingSceneTest.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "Support/RecordingRenderDevice.h"
#include "Support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace quarn;
using namespace quarn::test;
using namespace quarn::testing;


namespace {

using SceneRendererTest = RecordingSceneTest;

// The atlas follows the quality; the seven built-ins and the default
// material are registered in their order.
TEST_F(SceneRendererTest, ConstructionMakesAtlasBuiltInsAndDefaultMaterial) {
    for (auto [quality, width, height] : {std::tuple{RenderQuality::low, 2048, 1024},
                                          {RenderQuality::medium, 4096, 4096}, {RenderQuality::ultra, 8192, 8192}}) {
        auto renderer = make(quality);
        EXPECT_EQ(renderer->shadowMap()->width(), width);
        EXPECT_EQ(renderer->shadowMap()->height(), height);
        EXPECT_EQ(renderer->shadowMap()->format(), TextureFormat::depth32Float);
    }
    auto renderer = make();
    RenderPrep& prep = const_cast<RenderPrep&>(renderer->prep());
    const char* builtins[] = {"cube", "plane", "sphere", "cylinder", "capsule", "cone", "torus"};
    for (int64_t i = 0; i < 7; ++i) EXPECT_EQ(prep.meshes.id(builtins[i]), i);
    EXPECT_EQ(prep.materials.id("default"), 0);
    EXPECT_EQ(renderer->meshes()[0].indexCount, 36);
    EXPECT_FALSE(renderer->showsShadowCascades());
    for (const char* name : {"MeshRenderer", "Camera", "DirectionalLight", "SceneEnvironment", "Skin"})
        EXPECT_NE(ComponentRegistry::type(name), nullptr) << name;
    EXPECT_TRUE(lines.empty());
}

// A failing shadow pipeline or atlas fails construction with the device's text.
TEST_F(SceneRendererTest, ConstructionPassesTheFirstFailureOn) {
    device->failMakePipeline = 1;
    EXPECT_THROW(
        {
            try {
                make();
            } catch (const GraphicsError& e) {
                EXPECT_STREQ(e.what(), "injected makePipeline failure");
                throw;
            }
        },
        GraphicsError);
    device->failMakeTexture = 1;
    EXPECT_THROW(make(), GraphicsError);
    const ResourceBundle empty{"/nonexistent-bundle"};
    EXPECT_ANY_THROW(SceneRenderer(device, RenderQuality::high, empty));
}

TEST_F(SceneRendererTest, EnvironmentSwitchesAreReadAtConstruction) {
    struct Case {
        std::optional<std::string> cascades, screenshot;
        bool showsCascades, blocks;
    };
    for (const Case& c : {Case{"1", std::nullopt, true, false}, Case{"true", "", false, true},
                          Case{std::nullopt, "yes", false, true}}) {
        ScopedEnvironment cascades("ENGINE_SHOW_CASCADES", c.cascades);
        ScopedEnvironment screenshot("ENGINE_SCREENSHOT", c.screenshot);
        auto renderer = make();
        EXPECT_EQ(renderer->showsShadowCascades(), c.showsCascades);
        EXPECT_EQ(renderer->blocksOnAssetLoading(), c.blocks);
    }
}

// Re-registering keeps the id; a refused mesh leaves the old one in place;
// an unregistered slot draws nothing.
TEST_F(SceneRendererTest, RegistrationKeepsIdsAndRefusesMismatchedStreams) {
    auto renderer = make();
    RenderPrep& prep = const_cast<RenderPrep&>(renderer->prep());
    renderer->registerMesh(MeshGeometry::cube(2), "box");
    EXPECT_EQ(prep.meshes.id("box"), 7);
    renderer->registerMesh(MeshGeometry::plane(1, 2), "box");
    EXPECT_EQ(prep.meshes.id("box"), 7);
    EXPECT_EQ(renderer->meshes()[7].indexCount, 24);

    MeshGeometry painted = MeshGeometry::cube(1);
    painted.paint = std::vector<VertexPaint>(3);
    try {
        renderer->registerMesh(painted, "box");
        FAIL();
    } catch (const GraphicsError& e) {
        EXPECT_STREQ(e.what(), "Mesh 'box' has 3 vertex paints for 24 vertices");
    }
    MeshGeometry skinned = MeshGeometry::cube(1);
    skinned.skin = std::vector<SkinInfluence>(5);
    EXPECT_THROW(renderer->registerMesh(skinned, "box"), GraphicsError);
    EXPECT_EQ(renderer->meshes()[7].indexCount, 24) << "a refused mesh changes nothing";
    EXPECT_EQ(renderer->meshes().size(), 8u);

    renderer->unregisterMesh("box");
    renderer->unregisterMesh("never registered");
    EXPECT_FALSE(prep.meshes.contains("box"));
    EXPECT_EQ(renderer->meshes()[7].indexCount, 0);
    EXPECT_TRUE(renderer->geometries()[7].vertices.empty());
    renderer->registerMesh(MeshGeometry::cube(1), "box");
    EXPECT_EQ(prep.meshes.id("box"), 8) << "ids are never reused";

    Material swaying;
    swaying.wind = MaterialWind{};
    renderer->registerMaterial(swaying, "grass");
    EXPECT_TRUE(prep.materials.values[size_t(*prep.materials.id("grass"))].alphaTested);
    Material glass;
    glass.baseColor = {1, 1, 1, 0.5f};
    renderer->registerMaterial(glass, "glass");
    EXPECT_TRUE(prep.materials.values[size_t(*prep.materials.id("glass"))].blends);
}

TEST_F(SceneRendererTest, WithoutACameraNothingIsDrawn) {
    auto renderer = make();
    World world;
    world.spawn(Transform(), MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
    world.propagateTransforms(JobSystem::shared());
    TestSceneHost host(device, {64, 36});
    host.setClearColor({1, 0, 0, 1});
    auto commands = frame(*renderer, world, host);
    EXPECT_FALSE(renderer->uniforms().has_value());
    EXPECT_EQ(count(commands, "drawIndexed"), 0);
    EXPECT_EQ(count(commands, "setPipeline"), 0);
    EXPECT_EQ(host.clearColor(), (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(renderer->stats().list, RenderListStats{});
}

// A missing key prints once over many entities and frames (escaped); the
// entity is skipped and the rest still draw.
TEST_F(SceneRendererTest, MissingKeysPrintOnceAndSkipTheEntity) {
    auto renderer = make();
    World world;
    buildLitScene(world, false, MaterialHandle::default_);
    for (int i = 0; i < 3; ++i)
        world.spawn(Transform(), MeshRenderer(MeshHandle("rock\n"), MaterialHandle::default_));
    world.propagateTransforms(JobSystem::shared());
    TestSceneHost host(device, {64, 36});
    frame(*renderer, world, host);
    auto commands = frame(*renderer, world, host);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "SceneRenderer: no mesh or material registered as 'rock\\x0a'; entities using it are skipped"}));
    EXPECT_EQ(count(commands, "drawIndexed"), 2);
}

// Reversed Z compares greater; transparents blend without depth writes or
// motion vectors; double-sided materials are not culled; masks load the
// mask program; pipelines are cached by key.
TEST_F(SceneRendererTest, PipelineTableFollowsTheKey) {
    auto renderer = make();
    using Key = SceneRenderer::PipelineKey;
    struct Case {
        const char* name;
        Key key;
        CompareFunction compare;
        CullMode cull;
        bool depthWrite, motion, blends;
    };
    Key reversed;
    reversed.reversedZ = true;
    Key blending;
    blending.blending = true;
    Key twoSided;
    twoSided.doubleSided = true;
    Key masked;
    masked.alphaTested = true;
    for (const Case& c : {Case{"plain", Key{}, CompareFunction::less, CullMode::back, true, true, false},
                          Case{"reversed", reversed, CompareFunction::greater, CullMode::back, true, true, false},
                          Case{"blending", blending, CompareFunction::less, CullMode::back, false, false, true},
                          Case{"double-sided", twoSided, CompareFunction::less, CullMode::none, true, true, false},
                          Case{"masked", masked, CompareFunction::less, CullMode::back, true, true, false}}) {
        SCOPED_TRACE(c.name);
        auto pipeline = renderer->pipeline(c.key);
        ASSERT_TRUE(pipeline);
        EXPECT_EQ(renderer->pipeline(c.key), pipeline) << "cached";
        auto& d = static_cast<RecordingPipeline&>(*pipeline).descriptor;
        EXPECT_EQ(d.depthCompare, c.compare);
        EXPECT_EQ(d.cullMode, c.cull);
        EXPECT_EQ(d.depthWrite, c.depthWrite);
        EXPECT_EQ(d.writesMotionVectors, c.motion);
        EXPECT_EQ(d.alphaBlending(), c.blends);
        EXPECT_EQ(d.instanceLayout, MeshInstance::layout());
    }
    device->failMakePipeline = 1;
    Key failing;
    failing.reversedZ = true;
    failing.doubleSided = true;
    EXPECT_EQ(renderer->pipeline(failing), nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"SceneRenderer: pipeline creation failed: injected makePipeline failure"}));
    EXPECT_NE(renderer->pipeline(failing), nullptr) << "a failure is not cached";
    Key graph;
    graph.graph = "0123";
    EXPECT_EQ(renderer->pipeline(graph), nullptr) << "a graph without a program is skipped silently";
    EXPECT_EQ(lines.size(), 1u);
}

// Scripted failures by shader: a failing shadow program fails construction
// with its text; a failing alpha-tested program prints one line for the
// key, leaves other programs working and is made once the failure clears.
TEST_F(SceneRendererTest, PipelinesOfAFailingShaderAreRetried) {
    device->failPipelinesOf("mesh_shadow");
    try {
        make();
        ADD_FAILURE() << "construction should fail";
    } catch (const GraphicsError& e) {
        EXPECT_STREQ(e.what(), "injected makePipeline failure for 'mesh_shadow'");
    }
    device->clearShaderFailures();

    auto renderer = make();
    device->failPipelinesOf("mesh", "mesh_mask");
    SceneRenderer::PipelineKey masked;
    masked.alphaTested = true;
    EXPECT_EQ(renderer->pipeline(masked), nullptr);
    EXPECT_NE(renderer->pipeline(SceneRenderer::PipelineKey()), nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "SceneRenderer: pipeline creation failed: injected makePipeline failure for 'mesh_mask'"}));
    device->clearShaderFailures();
    EXPECT_NE(renderer->pipeline(masked), nullptr);
    EXPECT_EQ(lines.size(), 1u);

    device->failMakeBuffer = 1;
    EXPECT_THROW(renderer->registerMesh(MeshGeometry::cube(2), "big cube"), GraphicsError);
    EXPECT_FALSE(renderer->prep().meshes.contains("big cube"));
}

// The frame hands the host the world's post-processing look (none while
// worlds carry no settings) and clears the chain's scene depth.
TEST_F(SceneRendererTest, PrepareSetsThePostProcessingLookAndClearsSceneDepth) {
    auto renderer = make();
    World world;
    buildLitScene(world, false, MaterialHandle::default_);
    TestSceneHost host(device, {64, 36});
    host.postProcess_ = PostProcessSettings::passthrough();
    host.postProcessor_ = std::make_shared<PostProcessor>();
    host.postProcessor_->sceneDepth = PostProcessor::Depth{renderer->whiteTexture(), Mat4::identity};
    renderer->prepare(world, host);
    EXPECT_FALSE(host.postProcess_.has_value());
    EXPECT_FALSE(host.postProcessor_->sceneDepth.has_value());
    EXPECT_EQ(PostFXResolver::profile("Assets/Looks/dusk.postfx", nullptr), std::nullopt);
    EXPECT_EQ(PostProcessSettings::passthrough().gamma, (vec3{1, 1, 1}));
}

// Batches of one material bind it once; instance offsets step by 160 bytes.
TEST(MaterialUniforms, CarryTheUVRowsAndThePackedEdgeWear) {
    Material m;
    m.uvScale = {2, 3};
    EXPECT_EQ(MaterialUniforms(m, false).uvRow0, vec4(2, 0, 0, 0));
    EXPECT_EQ(MaterialUniforms(m, false).uvRow1, vec4(0, 3, 0, 0));
    m.edgeWear = EdgeWear({0, 0, 0}, 1, 0, 0, 1);
    MaterialUniforms u(m, false);
    EXPECT_EQ(u.uvRow0, vec4(2, 0, 0, 0));
    EXPECT_EQ(u.uvRow1, vec4(0, 3, 0, 8388608.0f + 6291456.0f + 255.0f));
}

TEST_F(SceneRendererTest, MainPassBindsEachMaterialOnceAndOffsetsInstances) {
    auto renderer = make();
    World world;
    buildLitScene(world, false, MaterialHandle::default_);
    world.spawn(Transform({0, 0.5f, 1}), MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
    world.propagateTransforms(JobSystem::shared());
    TestSceneHost host(device, {64, 36});
    auto commands = frame(*renderer, world, host);
    EXPECT_EQ(count(commands, "drawIndexed 36 2"), 1) << ::testing::PrintToString(commands);
    EXPECT_EQ(count(commands, "drawIndexed"), 2);
    EXPECT_EQ(count(commands, "setPipeline"), 1);
    EXPECT_EQ(count(commands, "setUniformData 112 2"), 1) << "one material for both batches";
    EXPECT_EQ(renderer->stats().list.opaque, 3);
}

// A shorter reach for the lit scene's sun puts the split between its two
// cascades through the casters, so each of them is drawn into both.
void splitThroughTheCasters(World& world) {
    world.query<DirectionalLight>([&](Entity entity, const DirectionalLight&) {
        world.modify<DirectionalLight>(entity, [](DirectionalLight& light) { light.shadowMaxDistance = 20; });
    });
}

} // namespace

// The atlas is one depth pass with a scissor and the tile's matrices per
// tile with casters; without a plan a new atlas is cleared once, then left.
TEST_F(SceneRendererTest, AtlasIsOneDepthPassWithAScissorPerTile) {
    auto renderer = make(RenderQuality::low);
    World world;
    buildLitScene(world, false, MaterialHandle::default_);
    splitThroughTheCasters(world);
    TestSceneHost host(device, {64, 36}, RenderQuality::low);
    frame(*renderer, world, host);
    ASSERT_TRUE(renderer->shadowSetup().has_value());
    EXPECT_EQ(renderer->stats().shadows, (ShadowStats{2, 0, 0, 2, 2048, 1024}));
    EXPECT_EQ(count(offscreen, "beginDepthPass 2048x1024"), 1);
    EXPECT_EQ(count(offscreen, "setScissorRect 0 0 1024 1024"), 1);
    EXPECT_EQ(count(offscreen, "setScissorRect 1024 0 1024 1024"), 1);
    EXPECT_EQ(count(offscreen, "setUniformData 128"), 2);
    EXPECT_EQ(count(offscreen, "setPipeline"), 1) << "plain casters share the base pipeline";
    EXPECT_EQ(count(offscreen, "drawIndexed"), 4);
    EXPECT_EQ(renderer->uniforms()->lightColor.w, 1);
    EXPECT_EQ(renderer->uniforms()->lightViewProj, renderer->shadowSetup()->tiles[0].clip);

    World dark;
    buildLitScene(dark, false, MaterialHandle::default_);
    dark.query<DirectionalLight>([&](Entity entity, const DirectionalLight&) {
        dark.modify<DirectionalLight>(entity, [](DirectionalLight& light) { light.castsShadows = false; });
    });
    auto fresh = make(RenderQuality::low);
    frame(*fresh, dark, host);
    EXPECT_FALSE(fresh->shadowSetup().has_value());
    EXPECT_EQ(count(offscreen, "beginDepthPass"), 1) << "a new atlas is cleared once";
    EXPECT_EQ(count(offscreen, "drawIndexed"), 0);
    frame(*fresh, dark, host);
    EXPECT_EQ(count(offscreen, "beginDepthPass"), 0);
    EXPECT_EQ(fresh->uniforms()->lightColor.w, 0);
}

// A bar on a two-bone skin; returns its elbow.
Entity spawnSkinnedBar(SceneRenderer& renderer, World& world) {
    renderer.registerMesh(skinnedBar(), "bar");
    const Entity shoulder = world.spawn(Transform());
    const Entity elbow = world.spawn(Transform({0, 1, 0}));
    const Entity bar = world.spawn(Transform(), MeshRenderer(MeshHandle("bar"), MaterialHandle::default_));
    world.add(Skin({shoulder, elbow}, {Mat4::identity, Mat4::translation({0, -1, 0})}), bar);
    return elbow;
}

// Plain casters that did not move under the same light and camera keep last
// frame's atlas; a moved caster draws it again, and a skinned caster (posed
// on the GPU) every frame.
TEST_F(SceneRendererTest, UnmovedPlainCastersKeepTheAtlas) {
    auto renderer = make(RenderQuality::low);
    World world;
    buildLitScene(world, false, MaterialHandle::default_);
    TestSceneHost host(device, {64, 36}, RenderQuality::low);
    auto atlasPasses = [&] {
        frame(*renderer, world, host);
        return count(offscreen, "beginDepthPass 2048x1024");
    };
    EXPECT_EQ(atlasPasses(), 1);
    EXPECT_EQ(atlasPasses(), 0) << "nothing moved";
    EXPECT_TRUE(renderer->stats().shadowAtlasKept);
    const std::optional<Entity> cube = entityWithMesh(world, MeshHandle::cube);
    ASSERT_TRUE(cube.has_value());
    world.modify<Transform>(*cube, [](Transform& t) { t.position.y += 0.25f; });
    world.propagateTransforms(JobSystem::shared());
    EXPECT_EQ(atlasPasses(), 1) << "the cube moved";
    EXPECT_FALSE(renderer->stats().shadowAtlasKept);
    EXPECT_EQ(atlasPasses(), 0);

    spawnSkinnedBar(*renderer, world);
    world.propagateTransforms(JobSystem::shared());
    EXPECT_EQ(atlasPasses(), 1);
    EXPECT_EQ(atlasPasses(), 2) << "the sphere, still for long enough, into a map of its own, then the atlas";
    EXPECT_EQ(atlasPasses(), 1) << "a skinned caster is drawn every frame";
    EXPECT_EQ(atlasPasses(), 1);
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

// One frame's shadow atlas work as the recording device saw it.
struct AtlasStep {
    int64_t atlasPasses, copies, draws, drawn, copied;
    bool operator==(const AtlasStep&) const = default;
};

std::ostream& operator<<(std::ostream& out, const AtlasStep& s) {
    return out << s.atlasPasses << " passes, " << s.copies << " copies, " << s.draws << " draws, " << s.drawn
               << " drawn, " << s.copied << " copied";
}

class SceneAtlasTest : public RecordingSceneTest {
protected:
    AtlasStep atlasStep(SceneRenderer& renderer, World& world, TestSceneHost& host) {
        frame(renderer, world, host);
        return AtlasStep{count(offscreen, "beginDepthPass 2048x1024"), count(offscreen, "copyDepth"),
                         count(offscreen, "drawIndexed"), renderer.stats().shadowTilesDrawn,
                         renderer.stats().shadowTilesCopied};
    }
};

// Beside a skinned caster, plain casters that stayed put under the same clip
// for a few frames are drawn once into a depth map of their own; from then
// on each frame copies their depth into the atlas and draws only the skinned
// caster over it. When one of them moves, the tile is drawn whole until the
// casters have stood still again for as many frames.
TEST_F(SceneAtlasTest, StillCastersBesideASkinnedOneAreCopiedNotDrawnAgain) {
    auto renderer = make(RenderQuality::low);
    World world;
    buildLitScene(world, false, MaterialHandle::default_);
    splitThroughTheCasters(world);
    const Entity elbow = spawnSkinnedBar(*renderer, world);
    world.propagateTransforms(JobSystem::shared());
    TestSceneHost host(device, {64, 36}, RenderQuality::low);
    auto step = [&] { return atlasStep(*renderer, world, host); };
    const int64_t settle = SceneRenderer::stillFramesBeforeHolding;
    // Two casters and the bar in each of the two cascades.
    const AtlasStep whole{1, 0, 6, 2, 0}, refill{2, 2, 6, 2, 2}, copied{1, 2, 2, 0, 2};
    for (int64_t f = 0; f < settle + 3; ++f)
        EXPECT_EQ(step(), f < settle - 1 ? whole : f == settle - 1 ? refill : copied) << "frame " << f;
    world.modify<Transform>(elbow, [](Transform& t) { t.rotation = Quat(0.5f, {0, 0, 1}); });
    world.propagateTransforms(JobSystem::shared());
    EXPECT_EQ(step(), copied) << "the bar bent";
    const std::optional<Entity> cube = entityWithMesh(world, MeshHandle::cube);
    ASSERT_TRUE(cube.has_value());
    world.modify<Transform>(*cube, [](Transform& t) { t.position.y += 0.25f; });
    world.propagateTransforms(JobSystem::shared());
    // The sphere stood still all along, yet the map waits until the cube has
    // stood still as long, then holds both.
    for (int64_t f = 0; f < settle + 2; ++f)
        EXPECT_EQ(step(), f < settle ? whole : f == settle ? refill : copied) << f << " frames after the cube moved";
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

// Plain casters that take turns to move never stand still long enough to be
// held, so their tiles are drawn whole, as without the map, rather than the
// map being drawn again every frame; once they stop, it is drawn once and
// kept.
TEST_F(SceneAtlasTest, AStillSetThatKeepsChangingIsDrawnWhole) {
    auto renderer = make(RenderQuality::low);
    World world;
    buildLitScene(world, false, MaterialHandle::default_);
    splitThroughTheCasters(world);
    spawnSkinnedBar(*renderer, world);
    std::vector<Entity> plain;
    world.query<MeshRenderer>([&](Entity e, const MeshRenderer& m) {
        if (m.mesh == MeshHandle::cube || m.mesh == MeshHandle::sphere) plain.push_back(e);
    });
    ASSERT_EQ(plain.size(), 2u);
    world.propagateTransforms(JobSystem::shared());
    TestSceneHost host(device, {64, 36}, RenderQuality::low);
    auto step = [&] { return atlasStep(*renderer, world, host); };
    const int64_t settle = SceneRenderer::stillFramesBeforeHolding;
    const AtlasStep whole{1, 0, 6, 2, 0}, refill{2, 2, 6, 2, 2};
    for (int64_t f = 0; f < 4 * settle; ++f) {
        // Each stands still for one frame in two, and never the same frame.
        world.modify<Transform>(plain[size_t(f % 2)], [](Transform& t) { t.position.x += 0.05f; });
        world.propagateTransforms(JobSystem::shared());
        EXPECT_EQ(step(), whole) << "frame " << f;
    }
    int64_t rest = 0;
    AtlasStep got = step();
    for (; got == whole && rest < 2 * settle; ++rest) got = step();
    EXPECT_EQ(got, refill);
    EXPECT_LE(rest, settle) << "frames at rest before the map was drawn";
    // The one moved last settled a frame later: too few to draw the map
    // again for, it is drawn with the bar.
    const AtlasStep oneHeld{1, 2, 4, 0, 2};
    EXPECT_EQ(step(), oneHeld);
    EXPECT_EQ(step(), oneHeld);
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

// A tile whose plain casters did not move keeps its depth while another
// tile draws again: a cube far off, in the far cascade only, moves, and only
// that cascade's tile is drawn and cleared; a near caster moving draws the
// near tile alone.
TEST_F(SceneRendererTest, OnlyTheTilesOfMovedCastersDrawAgain) {
    auto renderer = make(RenderQuality::low);
    World world;
    buildLitScene(world, false, MaterialHandle::default_);
    const Entity far = world.spawn(Transform({0, 0.5f, -30}), MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
    world.propagateTransforms(JobSystem::shared());
    TestSceneHost host(device, {64, 36}, RenderQuality::low);
    auto tileDraws = [&] {
        frame(*renderer, world, host);
        return std::array<int64_t, 2>{count(offscreen, "setScissorRect 0 0 1024 1024"),
                                      count(offscreen, "setScissorRect 1024 0 1024 1024")};
    };
    EXPECT_EQ(tileDraws(), (std::array<int64_t, 2>{1, 1}));
    EXPECT_EQ(tileDraws(), (std::array<int64_t, 2>{0, 0}));
    EXPECT_TRUE(renderer->stats().shadowAtlasKept);
    world.modify<Transform>(far, [](Transform& t) { t.position.x += 1; });
    world.propagateTransforms(JobSystem::shared());
    EXPECT_EQ(tileDraws(), (std::array<int64_t, 2>{0, 1}));
    EXPECT_EQ(renderer->stats().shadowTilesDrawn, 1);
    EXPECT_FALSE(renderer->stats().shadowAtlasKept);
    std::optional<Entity> near;
    world.query<MeshRenderer>([&](Entity e, const MeshRenderer& m) {
        if (m.mesh == MeshHandle::sphere) near = e;
    });
    ASSERT_TRUE(near.has_value());
    world.modify<Transform>(*near, [](Transform& t) { t.position.y += 0.25f; });
    world.propagateTransforms(JobSystem::shared());
    EXPECT_EQ(tileDraws(), (std::array<int64_t, 2>{1, 0})) << "the sphere's shadow stays in the near cascade";
}

// An atlas of a new size that cannot be made: the line, no shadow drawing,
// and the frame lit without shadows rather than sampling the old atlas.
TEST_F(SceneRendererTest, AFailedAtlasResizeTurnsTheFramesShadowsOff) {
    auto renderer = make(RenderQuality::low);
    World world;
    buildLitScene(world, false, MaterialHandle::default_);
    world.spawn(Transform({0, 2, 0}), PointLight({1, 1, 1}, 4, 6, true));
    world.propagateTransforms(JobSystem::shared());
    TestSceneHost host(device, {64, 36}, RenderQuality::low);
    device->failMakeTexture = 1;
    frame(*renderer, world, host);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "SceneRenderer: shadow atlas of 2048x1536 unavailable: injected makeTexture failure"}));
    EXPECT_EQ(count(offscreen, "beginDepthPass 2048x1024"), 1) << "only the old atlas's first clear";
    EXPECT_EQ(count(offscreen, "drawIndexed"), 0);
    EXPECT_EQ(renderer->shadowMap()->height(), 1024);
    EXPECT_EQ(renderer->uniforms()->lightColor.w, 0);
    EXPECT_EQ(renderer->uniforms()->shadows.info, (vec4{0, 0, 0, 0}));
    EXPECT_FALSE(renderer->shadowsActive());

    frame(*renderer, world, host);
    EXPECT_EQ(renderer->shadowMap()->height(), 1536);
    EXPECT_EQ(renderer->uniforms()->shadows.info, (vec4{2, 0, 0, 1}));
    EXPECT_GT(count(offscreen, "setScissorRect"), 2) << "cascades and point faces";
}

// Lights bind the five arrays whole; without lights the empty buffer at
// each of the five slots. The frame's cluster constants follow.
TEST_F(SceneRendererTest, LightsBindTheirArraysOrTheEmptyBuffer) {
    auto renderer = make();
    World world;
    buildLitScene(world, false, MaterialHandle::default_);
    TestSceneHost host(device, {64, 36});
    auto commands = frame(*renderer, world, host);
    for (int slot = 3; slot <= 7; ++slot)
        EXPECT_EQ(count(commands, "setUniformBuffer 0 " + std::to_string(slot) + " fragment"), 1) << slot;
    EXPECT_EQ(renderer->uniforms()->clusterGrid, (vec4{0, 0, 0, 0}));

    world.spawn(Transform({0, 1, 1}), PointLight({1, 0.5f, 0}, 3, 4, false));
    world.propagateTransforms(JobSystem::shared());
    commands = frame(*renderer, world, host);
    for (int slot = 3; slot <= 7; ++slot)
        EXPECT_EQ(count(commands, "setUniformData 16384 " + std::to_string(slot) + " fragment"), 1) << slot;
    EXPECT_EQ(renderer->stats().lights.lights, 1);
    const FrameUniforms& u = *renderer->uniforms();
    EXPECT_EQ(u.clusterGrid, (vec4{16, 9, 16, 1}));
    EXPECT_FLOAT_EQ(u.clusterScale.x, 16.0f / 64);
    EXPECT_FLOAT_EQ(u.clusterScale.y, 9.0f / 36);
    EXPECT_FLOAT_EQ(u.clusterScale.w, -std::log2(renderer->clusters().near) * renderer->clusters().sliceScale);
    // Its dot product with a world position is that point's view depth.
    EXPECT_NEAR(u.viewDepth.x * 0 + u.viewDepth.y * 0.3f + u.viewDepth.z * 0 + u.viewDepth.w,
                length(vec3{0, 1.3f, 3.4f}), 1e-4f);
}

// The fragment constants of the last pipeline the device made.
static std::vector<uint32_t> lastFragmentConstantsOf(const RecordingRenderDevice& device) {
    return static_cast<const RecordingPipeline&>(*device.lastPipeline).descriptor.fragmentConstants;
}

// A frame without clustered lights draws with programs that leave the
// local-light code out, a frame with them with the whole programs, in the
// game frame and in an editor view alike.
TEST_F(SceneRendererTest, ClusteredLightsChooseTheProgramVariant) {
    auto renderer = make();
    World world;
    buildLitScene(world, false, MaterialHandle::default_);
    TestSceneHost host(device, {64, 36});
    auto constants = [&] { return lastFragmentConstantsOf(*device); };
    std::optional<Entity> camera;
    world.query<Camera>([&](Entity entity, const Camera&) { camera = entity; });
    RenderTarget target(device, 64, 36, false, "view");
    auto view = [&] {
        ASSERT_TRUE(device->beginFrame({64, 36}));
        Frame f(device, std::make_shared<CountingRenderPass>());
        renderer->beginViews(world, f);
        renderer->renderView(*SceneView::camera(*camera, world, host.aspectRatio()), target, f);
        device->endFrame();
    };
    using Constants = std::vector<uint32_t>;
    frame(*renderer, world, host);
    EXPECT_EQ(constants(), Constants({0, 1, 0, 0, 0}));
    view();
    EXPECT_EQ(constants(), Constants({0, 1, 0, 0, 0}));

    Entity light = world.spawn(Transform({0, 1, 1}), PointLight({1, 0.5f, 0}, 3, 4, false));
    world.propagateTransforms(JobSystem::shared());
    frame(*renderer, world, host);
    EXPECT_EQ(constants(), Constants({1, 1, 0, 0, 0}));
    view();
    EXPECT_EQ(constants(), Constants({1, 1, 0, 0, 0}));

    world.despawn(light);
    frame(*renderer, world, host);
    EXPECT_EQ(constants(), Constants({0, 1, 0, 0, 0}));
}

// Instances that no clustered light reaches draw with the program without
// the light loop, in runs that keep the batch's order; a frame of more
// instance and light pairs than it tests draws them all with the lit one,
// and a batch whose instances alternate draws its last run lit.
TEST_F(SceneRendererTest, InstancesOutOfTheLightsReachDrawWithoutTheLightLoop) {
    // Cubes drawn with the lit and the unlit program, and the main pass's draws.
    auto drawn = [&](SceneRenderer& renderer, World& world) {
        TestSceneHost host(device, {64, 36});
        device->boundPipelines.clear();
        frame(renderer, world, host);
        const auto commands = device->commands;
        // The main pass's pipelines are the last ones bound.
        size_t bound = device->boundPipelines.size() - size_t(count(commands, "setPipeline"));
        std::optional<uint32_t> variant;
        std::array<int64_t, 3> lit{};
        for (const std::string& command : commands) {
            if (command == "setPipeline")
                variant = static_cast<const RecordingPipeline&>(*device->boundPipelines[bound++])
                              .descriptor.fragmentConstants.at(0);
            long long indices = 0, instances = 0;
            if (std::sscanf(command.c_str(), "drawIndexed %lld %lld", &indices, &instances) != 2) continue;
            EXPECT_TRUE(variant.has_value());
            (*variant == 0 ? lit[1] : lit[0]) += instances;
            ++lit[2];
        }
        return lit;
    };
    struct Case {
        int sparks;
        int64_t lit, unlit;
    };
    for (const Case& c : {Case{0, 3, 17}, Case{1000, 20, 0}}) {
        SCOPED_TRACE(std::to_string(c.sparks) + " sparks");
        auto renderer = make();
        World world;
        buildCubeRowScene(world, true, c.sparks);
        const std::array<int64_t, 3> counts = drawn(*renderer, world);
        ASSERT_EQ(renderer->stats().lights.lights, 1 + c.sparks) << "every light is in view";
        EXPECT_EQ(counts[0], c.lit);
        EXPECT_EQ(counts[1], c.unlit);
    }
    // A light inside every other cube: twenty runs, cut at the most a batch takes.
    auto renderer = make();
    World world;
    buildCubeRowScene(world, false, 0);
    for (int i = 0; i < 20; i += 2)
        world.spawn(Transform({-2.375f + 0.25f * float(i), 0.1f, 0}), PointLight({1, 1, 1}, 1, 0.01f, false));
    world.propagateTransforms(JobSystem::shared());
    const std::array<int64_t, 3> counts = drawn(*renderer, world);
    const int64_t runs = SceneRenderer::maxLightReachRuns;
    EXPECT_EQ(counts[1], (runs - 1) / 2);
    EXPECT_EQ(counts[0], 20 - (runs - 1) / 2);
    EXPECT_EQ(counts[2], runs);
}

// Clustered lights that cast no shadow draw with programs that leave the
// local shadow lookups out; a shadowed spot or point light brings them back.
TEST_F(SceneRendererTest, ShadowedLocalLightsChooseTheWholeProgram) {
    auto renderer = make();
    World world;
    buildLitScene(world, false, MaterialHandle::default_);
    TestSceneHost host(device, {64, 36});
    auto constants = [&] { return lastFragmentConstantsOf(*device); };
    using Constants = std::vector<uint32_t>;
    world.spawn(Transform({0, 1, 1}), PointLight({1, 0.5f, 0}, 3, 4, false));
    for (bool point : {false, true}) {
        SCOPED_TRACE(point ? "point" : "spot");
        Entity shadowed = point ? world.spawn(Transform({1, 1, 1}), PointLight({1, 1, 1}, 3, 4, true))
                                : world.spawn(Transform({1, 2, 1}, Quat(-1.5f, {1, 0, 0})),
                                              SpotLight({1, 1, 1}, 3, 6, 0.3f, 0.5f, true));
        world.propagateTransforms(JobSystem::shared());
        frame(*renderer, world, host);
        const FrameUniforms& u = *renderer->uniforms();
        ASSERT_GT(u.shadows.info.z + u.shadows.info.w, 0.5f) << "the light is shadowed in this frame";
        EXPECT_EQ(constants(), Constants({2, 1, 0, 0, 0}));
        world.despawn(shadowed);
        frame(*renderer, world, host);
        EXPECT_EQ(constants(), Constants({1, 1, 0, 0, 0}));
    }
}

// Main-pass programs fix the quality's shadow filter radius, the
// material's shading model and the absence of its colour map; a quality change builds programs of its own
// radius, and a renderer told not to fix them leaves both to the frame.
TEST_F(SceneRendererTest, ProgramsFixTheFilterRadiusAndTheShadingModel) {
    using Constants = std::vector<uint32_t>;
    const uint32_t open = uint32_t(-1);
    struct Case {
        RenderQuality quality;
        ShadingModel shading;
        bool fixed;
        int maps;  // the SurfaceMap bits the material is given textures for
        Constants constants;
    };
    using Map = SceneRenderer::SurfaceMap;
    const Case cases[] = {
        {RenderQuality::low, ShadingModel::blinnPhong, true, 0, {0, 0, 0, 0, 0}},
        {RenderQuality::medium, ShadingModel::pbr, true, 0, {0, 1, 1, 0, 0}},
        {RenderQuality::ultra, ShadingModel::pbr, true, Map::baseColorMap, {0, 2, 1, 1, 0}},
        {RenderQuality::low, ShadingModel::pbr, true, Map::normalMap | Map::emissiveMap, {0, 0, 1, 4 | 16, 0}},
        {RenderQuality::low, ShadingModel::pbr, true, Map::metallicRoughnessMap | Map::occlusionMap, {0, 0, 1, 2 | 8, 0}},
        {RenderQuality::ultra, ShadingModel::blinnPhong, false, Map::normalMap, {0, open, open, open, open}},
    };
    const uint8_t white[4] = {255, 255, 255, 255};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.quality.name()) + (c.shading == ShadingModel::pbr ? ", pbr" : ", blinn-phong"));
        auto renderer = make(c.quality);
        renderer->specializesPrograms = c.fixed;
        Material material;
        material.shading = c.shading;
        auto map = [&](int bit) {
            return (c.maps & bit) ? makeTexture(*device, white, 1, 1, TextureFormat::rgba8Unorm, false) : nullptr;
        };
        material.texture = map(Map::baseColorMap);
        material.metallicRoughnessTexture = map(Map::metallicRoughnessMap);
        material.normalTexture = map(Map::normalMap);
        material.occlusionTexture = map(Map::occlusionMap);
        material.emissiveTexture = map(Map::emissiveMap);
        renderer->registerMaterial(material, "surface");
        World world;
        world.spawn(Transform::looking({0, 1.6f, 3.4f}, {0, 0.3f, 0}, {0, 1, 0}), Camera());
        world.spawn(Transform(), DirectionalLight());
        world.spawn(Transform(), MeshRenderer(MeshHandle::cube, MaterialHandle("surface")));
        world.propagateTransforms(JobSystem::shared());
        TestSceneHost host(device, {64, 36}, c.quality);
        frame(*renderer, world, host);
        EXPECT_EQ(lastFragmentConstantsOf(*device), c.constants);
    }
    // One renderer whose host goes from high to low.
    auto renderer = make(RenderQuality::high);
    World world;
    buildOneCubeScene(world);
    TestSceneHost high(device, {64, 36}, RenderQuality::high);
    frame(*renderer, world, high);
    EXPECT_EQ(lastFragmentConstantsOf(*device), (Constants{0, 1, 0, 0, 0}));
    EXPECT_EQ(renderer->uniforms()->shadows.atlas.z, 1.0f);
    TestSceneHost low(device, {64, 36}, RenderQuality::low);
    frame(*renderer, world, low);
    EXPECT_EQ(lastFragmentConstantsOf(*device), (Constants{0, 0, 0, 0, 0}));
    EXPECT_EQ(renderer->uniforms()->shadows.atlas.z, 0.0f) << "the frame's radius is the program's";
}

// A frame lit by the environment atlas draws with programs that fix the
// image-based ambient and take the atlas's coefficients and lanes from a
// vertex stage that hands them on; a colour-sky frame draws with the plain
// pair, fixing the hemisphere. Every variant of the pairing is built.
TEST_F(SceneRendererTest, ProgramsFixTheEnvironmentAmbient) {
    const ResourceBundle& bundle = ResourceBundle::engineResources();
    for (const char* vertex : {"mesh", "mesh_skinned", "mesh_wind", "mesh_paint", "mesh_paint_wind"})
        EXPECT_TRUE(bundle.engineResourceURL(std::string(vertex) + "_environment", "vert.spv", "Shaders")) << vertex;
    for (const char* fragment : {"mesh", "mesh_mask", "mesh_paint", "mesh_paint_mask"})
        EXPECT_TRUE(bundle.engineResourceURL(std::string(fragment) + "_environment", "frag.spv", "Shaders"))
            << fragment;
    const ShaderSource plain = ShaderSource::load("mesh", bundle);
    const ShaderSource terms = ShaderSource::load("mesh_environment", bundle);
    ASSERT_TRUE(plain.spirvVertex && terms.spirvVertex && plain.spirvFragment && terms.spirvFragment);
    for (SkyMode sky : {SkyMode::procedural, SkyMode::color}) {
        SCOPED_TRACE(sky == SkyMode::color ? "colour" : "procedural");
        auto renderer = make(RenderQuality::high);
        World world;
        buildOneCubeScene(world);
        SceneEnvironment environment;
        environment.sky = sky;
        world.spawn(Transform(), environment);
        TestSceneHost host(device, {64, 36}, RenderQuality::high);
        device->boundPipelines.clear();
        frame(*renderer, world, host);
        const bool lit = renderer->uniforms()->environment.x > 0;
        EXPECT_EQ(lit, sky != SkyMode::color);
        // The mesh programs are the ones with five constants; the procedural
        // sky's program fixes its kind and that it does not encode in its two.
        int meshes = 0, skies = 0;
        for (const auto& bound : device->boundPipelines) {
            const auto& d = static_cast<const RecordingPipeline&>(*bound).descriptor;
            if (d.fragmentConstants.size() == 5) {
                ++meshes;
                EXPECT_EQ(d.fragmentConstants[4], lit ? 1u : 0u);
                EXPECT_EQ(d.shader.spirvVertex, lit ? terms.spirvVertex : plain.spirvVertex);
                EXPECT_EQ(d.shader.spirvFragment, lit ? terms.spirvFragment : plain.spirvFragment);
            } else if (d.fragmentConstants == std::vector<uint32_t>{0, 0}) {
                ++skies;
            }
        }
        EXPECT_GT(meshes, 0);
        EXPECT_EQ(skies, lit ? 1 : 0);
    }
}

// Depth pipelines: the prepass compares by its convention without bias;
// a missing program prints its line, is not cached and is tried again.
TEST_F(SceneRendererTest, DepthPipelinesAndTheirFailures) {
    auto renderer = make();
    using Key = SceneRenderer::PrepassKey;
    auto plain = renderer->prepassPipeline(Key{false, false, false});
    auto reversed = renderer->prepassPipeline(Key{true, true, false});
    ASSERT_TRUE(plain && reversed);
    EXPECT_EQ(renderer->prepassPipeline(Key{false, false, false}), plain);
    auto& d = static_cast<RecordingPipeline&>(*reversed).descriptor;
    EXPECT_EQ(d.depthCompare, CompareFunction::greater);
    EXPECT_FALSE(d.depthBias.has_value());
    EXPECT_TRUE(d.depthOnlyFragment);
    EXPECT_EQ(d.cullMode, CullMode::none);
    auto masked = renderer->maskedShadowPipeline();
    ASSERT_TRUE(masked);
    EXPECT_EQ(static_cast<RecordingPipeline&>(*masked).descriptor.depthBias, (DepthBias{1.5f, 2.5f}));
    EXPECT_TRUE(lines.empty());

    device->failPipelinesOf("mesh_shadow_skinned", "mesh_shadow_skinned");
    device->failPipelinesOf("mesh_shadow_wind", "mesh_shadow_mask");
    EXPECT_EQ(renderer->skinnedShadowPipeline(false), nullptr);
    EXPECT_EQ(renderer->windDepthPipeline(SceneRenderer::DepthVariant::shadow(), true), nullptr);
    EXPECT_EQ(renderer->prepassPipeline(Key{false, false, true}), nullptr);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[0], ::testing::StartsWith("SceneRenderer: skinned shadow pipeline creation failed: "));
    EXPECT_THAT(lines[1], ::testing::StartsWith("SceneRenderer: wind depth pipeline creation failed: "));
    EXPECT_THAT(lines[2], ::testing::StartsWith("SceneRenderer: depth prepass pipeline creation failed: "));
    EXPECT_EQ(renderer->skinnedShadowPipeline(false), nullptr);
    EXPECT_EQ(lines.size(), 4u) << "tried again";
    SceneRenderer::GraphDepthKey graph{SceneRenderer::DepthVariant::shadow(), false, "0123"};
    EXPECT_EQ(renderer->graphDepthPipeline(graph), nullptr) << "no program: silent";
    EXPECT_EQ(lines.size(), 4u);

    // A graph's depth pipeline that fails is made once and logged once: the
    // next try would succeed, and must not happen.
    MaterialGraphCompilation compilation = MaterialGraphCompiler::compile(*MaterialGraph::preset("basic"));
    ASSERT_TRUE(compilation.program);
    Material graphed;
    graphed.graph = std::make_shared<MaterialGraphProgram>(*compilation.program);
    renderer->registerMaterial(graphed, "graphed");
    SceneRenderer::GraphDepthKey failing{SceneRenderer::DepthVariant::shadow(), false, compilation.program->key};
    device->failMakePipeline = 1;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(renderer->graphDepthPipeline(failing), nullptr);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_THAT(lines[4], ::testing::StartsWith("SceneRenderer: material graph depth pipeline creation failed: "));
    SceneRenderer::GraphDepthKey skinned{SceneRenderer::DepthVariant::shadow(), true, compilation.program->key};
    EXPECT_NE(renderer->graphDepthPipeline(skinned), nullptr);
}

// The depth batch list keeps a material only where it masks depth; the
// walk switches pipelines only when a batch needs another, skips a batch
// whose pipeline fails and rebinds the base pipeline at the end.
TEST_F(SceneRendererTest, DepthBatchWalkSwitchesOnlyWhenNeeded) {
    auto renderer = make();
    auto texture = device->makeTexture(TextureDescriptor{4, 4, TextureFormat::rgba8Unorm, false});
    renderer->registerTexture(texture, "leaves");
    Material cutout;
    cutout.alphaMode = AlphaMode::mask;
    cutout.texture = texture;
    Material swaying;
    swaying.wind = MaterialWind{};
    renderer->registerMaterial(cutout, "cutout");
    renderer->registerMaterial(swaying, "swaying");
    World world;
    buildLitScene(world, false, MaterialHandle("cutout"));
    world.spawn(Transform({0, 0.5f, -1}), MeshRenderer(MeshHandle::sphere, MaterialHandle("cutout")));
    world.spawn(Transform({0, 0.5f, -2}), MeshRenderer(MeshHandle::cone, MaterialHandle("swaying")));
    world.propagateTransforms(JobSystem::shared());
    TestSceneHost host(device, {64, 36});
    device->failPipelinesOf("mesh_shadow_wind", "mesh_shadow_mask");
    frame(*renderer, world, host);

    auto batches = renderer->depthBatches(renderer->list());
    ASSERT_EQ(batches.size(), 3u);
    int64_t cutoutId = -1;
    for (const RenderBatch& b : batches)
        if (b.mesh == 2) cutoutId = b.material;
    EXPECT_GE(cutoutId, 1) << "a masked material keeps its id";
    EXPECT_EQ(batches[0].material, -1);

    std::vector<RenderBatch> walk{{2, cutoutId, 0, 1, -1}, {2, cutoutId, 1, 1, -1}, {5, 2, 2, 1, -1},
                                  {0, -1, 3, 1, -1}};
    ASSERT_TRUE(device->beginFrame({64, 36}));
    std::vector<uint8_t> zeros(160 * 4);
    std::optional<TransientBuffer> instances = device->uploadTransient(zeros);
    auto pass = device->beginDepthPass(renderer->shadowMap(), 1);
    device->commands.clear();
    lines.clear();
    renderer->drawShadows(*pass, walk, instances, SceneRenderer::DepthVariant::shadow(), {0, 0, 0});
    device->endPass();
    device->endFrame();
    EXPECT_EQ(count(device->commands, "setPipeline"), 2) << "masked once, then the base again";
    EXPECT_EQ(count(device->commands, "drawIndexed"), 3) << "the swaying batch's pipeline fails";
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(count(device->commands, "setUniformData 112 2"), 2);
}

namespace {

/// A unit cube whose upper vertices follow joint 1 and lower ones joint 0.
MeshGeometry skinnedCube() {
    MeshGeometry cube = MeshGeometry::cube(1);
    cube.skin.emplace();
    for (const MeshVertex& v : cube.vertices) cube.skin->push_back(SkinInfluence(v.position.y > 0 ? 1 : 0));
    return cube;
}

std::string registrationError(SceneRenderer& renderer, const MeshGeometry& geometry, const std::string& key) {
    try {
        renderer.registerMesh(geometry, key);
    } catch (const GraphicsError& e) {
        return e.what();
    }
    return "";
}

// Skinned meshes keep their joints' boxes, up to 128 joints; a refused
// mesh leaves the earlier one; slots without weight name joint 0 in the
// buffer, whatever the data said; the skin goes with an unskinned
// re-registration and with unregistering.
TEST_F(SceneRendererTest, SkinnedMeshesRegisterUpToTheJointLimit) {
    auto renderer = make();
    const RenderPrep& prep = renderer->prep();
    renderer->registerMesh(skinnedCube(), "arm");
    const int64_t id = *const_cast<RenderPrep&>(prep).meshes.id("arm");
    ASSERT_TRUE(prep.skinnedMeshes.contains(id));
    EXPECT_EQ(prep.skinnedMeshes.at(id).jointCount, 2);
    EXPECT_TRUE(renderer->meshes()[size_t(id)].isSkinned);

    MeshGeometry wide = skinnedCube();
    (*wide.skin)[3] = SkinInfluence(127);
    renderer->registerMesh(wide, "arm");
    EXPECT_EQ(prep.skinnedMeshes.at(id).jointCount, 128) << "128 joints are accepted";
    (*wide.skin)[3] = SkinInfluence(128);
    EXPECT_EQ(registrationError(*renderer, wide, "arm"), "Mesh 'arm' uses 129 joints; at most 128 are supported");
    MeshGeometry short_ = skinnedCube();
    short_.skin->pop_back();
    EXPECT_EQ(registrationError(*renderer, short_, "arm"), "Mesh 'arm' has 23 skin influences for 24 vertices");
    EXPECT_EQ(prep.skinnedMeshes.at(id).jointCount, 128) << "a refused mesh changes nothing";

    MeshGeometry unsafe = skinnedCube();
    unsafe.paint = std::vector<VertexPaint>(unsafe.vertices.size());
    (*unsafe.skin)[0] = SkinInfluence({1, 900, 65535, 7}, vec4{1, 0, -0.5f, NAN});
    renderer->registerMesh(unsafe, "arm");
    const GPUMesh& mesh = renderer->meshes()[size_t(id)];
    EXPECT_FALSE(mesh.paintBuffer) << "a skinned mesh is never painted";
    const auto& bytes = static_cast<RecordingBuffer&>(*mesh.vertexBuffer).bytes;
    ASSERT_EQ(bytes.size(), 24 * sizeof(SkinnedMeshVertex));
    SkinnedMeshVertex first;
    std::memcpy(&first, bytes.data(), sizeof first);
    EXPECT_EQ(first.joints, (vec4{1, 0, 0, 0}));
    EXPECT_EQ(first.weights.x, 1);
    EXPECT_EQ(prep.skinnedMeshes.at(id).jointCount, 2);

    renderer->registerMesh(MeshGeometry::cube(1), "arm");
    EXPECT_FALSE(prep.skinnedMeshes.contains(id));
    renderer->registerMesh(skinnedCube(), "arm");
    renderer->unregisterMesh("arm");
    EXPECT_FALSE(prep.skinnedMeshes.contains(id));
}

// Every skinned batch binds its skin block (material and palettes) for
// both stages, and the batch after it binds its material again; shadow
// casters without a material bind the block alone. A skinned mesh array
// draws its copies as one skinned batch.
TEST_F(SceneRendererTest, SkinnedBatchesBindTheirSkinBlock) {
    auto renderer = make();
    renderer->registerMesh(skinnedCube(), "arm");
    World world;
    buildLitScene(world, false, MaterialHandle::default_);
    Entity shoulder = world.spawn(Transform({0, 0.5f, 0}));
    Entity elbow = world.spawn(Transform({0, 1, 0}, Quat(0.5f, {0, 0, 1})));
    for (float x : {-0.3f, 0.3f}) {
        Entity arm = world.spawn(Transform({x, 0.5f, 0}), MeshRenderer(MeshHandle("arm"), MaterialHandle::default_));
        world.add(Skin({shoulder, elbow}, {}), arm);
    }
    world.spawn(Transform({0, 0.5f, 1}), MeshRenderer(MeshHandle::cone, MaterialHandle::default_));
    MeshArray row;
    row.countX = 2;
    row.spacing = {0.5f, 1, 1};
    world.spawn(Transform({0, 0.5f, -1}), MeshRenderer(MeshHandle("arm"), MaterialHandle::default_), row);
    world.propagateTransforms(JobSystem::shared());
    TestSceneHost host(device, {64, 36});
    auto commands = frame(*renderer, world, host);
    EXPECT_EQ(renderer->prep().skins.size(), 3u);
    EXPECT_EQ(count(commands, "setUniformData 12416 2 all"), 3) << ::testing::PrintToString(commands);
    EXPECT_EQ(count(commands, "setUniformData 112 2 fragment"), 2) << "before and after the skinned batches";
    EXPECT_EQ(count(commands, "drawIndexed 36 1"), 3) << "the cube and both arms";
    EXPECT_EQ(count(commands, "drawIndexed 36 2"), 1) << "the array's copies";
    const auto& casters = renderer->shadowCasters().batches;
    int64_t skinnedCasters = std::count_if(casters.begin(), casters.end(), [](const RenderBatch& b) { return b.skin >= 0; });
    EXPECT_GE(skinnedCasters, 2);
    EXPECT_EQ(count(offscreen, "setUniformData 12416 2 all"), skinnedCasters) << "the casters' skins";
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

} // namespace

// Every program the renderer's sources name (the mesh, decal, post and
// volumetric families) is in the engine's bundle, as a vertex or a fragment
// stage, so no variant quietly fails to load on a device.
TEST(SceneRendererPrograms, EveryNamedProgramIsInTheBundle) {
    const std::regex name("\"((mesh|decal|post|volumetric)(_[a-z0-9]+)*)\"");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(QUARN_RENDERING_SOURCES)) {
        if (entry.path().extension() != ".cpp") continue;
        std::ifstream file(entry.path());
        std::stringstream text;
        text << file.rdbuf();
        const std::string source = text.str();
        for (auto it = std::sregex_iterator(source.begin(), source.end(), name); it != std::sregex_iterator(); ++it)
            names.insert((*it)[1].str());
    }
    EXPECT_TRUE(names.contains("mesh_shadow_graph_skinned"));
    EXPECT_GE(names.size(), 20u);
    const ResourceBundle& bundle = ResourceBundle::engineResources();
    for (const std::string& program : names) {
        const bool found = bundle.engineResourceURL(program, "vert.spv", "Shaders") ||
                           bundle.engineResourceURL(program, "frag.spv", "Shaders");
        EXPECT_TRUE(found) << program << " is asked for but not built";
    }
}
