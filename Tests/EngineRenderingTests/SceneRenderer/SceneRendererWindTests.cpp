// Wind and vertex paint on the recording device: the wind clock, the wind
// block's bytes, the shader table of swaying and painted surfaces and the
// wind depth pipelines.
#include "EngineAssets/Components/SceneEnvironment.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineRenderingTests/RecordingSceneTest.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "Support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace quarn;
using namespace quarn::test;
using namespace quarn::testing;

namespace {

// Checks how the renderer handles wind and vertex paint, by reading what a recording device stored
// rather than by looking at pixels. The clock test calls gather() step by step and reads
// windState(), while the uniform test compares the block's bytes with known values. The pipeline
// tests ask the renderer for a pipeline, then look into its recorded descriptor and compare shader
// code. The last test records whole frames and counts their commands. Failures are injected by
// shader name on the device and stay active until they are cleared, and printed messages gather in
// `lines`, so their order within a test matters.
class SceneWindTest : public RecordingSceneTest {
protected:
    std::shared_ptr<SceneRenderer> make() { return RecordingSceneTest::make(RenderQuality::low); }
    // The cast is unchecked, so the pipeline must be non-null and made by the recording device.
    // The result refers into the pipeline, which something else has to keep alive while the
    // reference is in use.
    static const PipelineDescriptor& descriptor(const std::shared_ptr<RenderPipeline>& pipeline) {
        return static_cast<RecordingPipeline&>(*pipeline).descriptor;
    }
    // Loads the named pair afresh and compares the SPIR-V of both stages, so a match means equal
    // code, not an equal name.
    static bool uses(const PipelineDescriptor& d, const char* vertex, const char* fragment) {
        ShaderSource wanted = ShaderSource::load(vertex, fragment, ResourceBundle::engineResources());
        return d.shader.spirvVertex == wanted.spirvVertex && d.shader.spirvFragment == wanted.spirvFragment;
    }
};

// The clock wraps at an hour; a step of a second keeps the old time and a
// jump of more than a second keeps the sway's velocity at zero for that
// frame; the world's time drives it when unset; the environment's wind is
// this frame's wind.
TEST_F(SceneWindTest, WindClockWrapsAndJumpsRestartTheVelocity) {
    auto renderer = make();
    World world;
    SceneEnvironment environment;
    environment.wind = Wind({0, 0, 1}, 2, 0.25f);
    world.spawn(environment);
    // `time` and `previous` are the expected results. The steps share one renderer, so each
    // `previous` depends on the step before it and the rows can't be reordered.
    struct Step {
        std::optional<float> clock;
        double worldTime;
        float time, previous;
    };
    // 3601 wraps to 1, one second after the initial 0, so 0 is kept as the previous time. From 2
    // to 3.5 is 1.5 seconds, too far, so both times become 3.5. World time 3604.25 wraps to 4.25,
    // only 0.75 later, and keeps 3.5. The last step runs backwards from 3599.75 to 0.5 and
    // restarts as well.
    for (const Step& s : {Step{3601.0f, 0, 1, 0}, Step{1.5f, 0, 1.5f, 1}, Step{2.0f, 0, 2, 1.5f},
                          Step{3.5f, 0, 3.5f, 3.5f}, Step{std::nullopt, 3604.25, 4.25f, 3.5f},
                          Step{std::nullopt, 3599.75, 3599.75f, 3599.75f}, Step{std::nullopt, 0.5, 0.5f, 0.5f}}) {
        SCOPED_TRACE(s.time);
        renderer->windClock = s.clock;
        world.time.elapsed = s.worldTime;
        renderer->gather(world);
        EXPECT_FLOAT_EQ(renderer->windState().time, s.time);
        EXPECT_FLOAT_EQ(renderer->windState().previousTime, s.previous);
    }
    EXPECT_EQ(renderer->windState().wind, environment.wind);
    // A world without an environment must give the default wind, not the one left over from the
    // previous world.
    World calm;
    renderer->gather(calm);
    EXPECT_EQ(renderer->windState().wind, SceneEnvironment().wind);
}

// The block keeps the material's constants, zeroes vector 7 and carries
// the plant, the limited wind and both times.
TEST(WindUniforms, BytesCarryTheLimitedWindAndBothTimes) {
    Material m;
    m.baseColor = {0.25f, 0.5f, 0.75f, 1};
    MaterialUniforms material(m, false);
    // The axis is given with length 2 on purpose: the block must hold it as the unit vector (0, 1,
    // 0).
    MaterialWind plant(2, 3, 2, {0, 0.5f, 0}, {0, 2, 0});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Wind wind;
        float strength, gustiness;
    };
    // Strength is held to 0 to 10 and gustiness to 0 to 1, with NaN becoming 0: 25 gives 10, -2
    // gives 0, and a gustiness of 4 gives 1. The last wind blows straight up, so it has no
    // horizontal part.
    for (const Case& c : {Case{Wind({1, 5, 0}, 25, -1), 10, 0}, Case{Wind({0, 0, -2}, 0.5f, nan), 0.5f, 0},
                          Case{Wind({3, 0, 4}, -2, 4), 0, 1}, Case{Wind({0, 1, 0}, nan, 0.5f), 0, 0.5f}}) {
        WindState state{c.wind, 7.5f, 7.25f};
        WindUniforms u(material, plant, state);
        EXPECT_EQ(std::memcmp(&u, &material, sizeof(MaterialUniforms)), 0);
        const auto* lanes = reinterpret_cast<const float*>(&u);
        // Floats 28 to 31 are bytes 112 to 127, the eighth 16-byte vector counted from 0 as vector
        // 7.
        for (int i = 28; i < 32; ++i) EXPECT_EQ(lanes[i], 0.0f) << "vector 7";
        vec2 d = c.wind.horizontalDirection();
        // The direction comes from the wind's own method, so this line checks where it is placed,
        // while strength and gustiness are compared with literal limits.
        EXPECT_EQ(u.wind, vec4(d.x, d.y, c.strength, c.gustiness));
        // 42 floats of 4 bytes make 168, the third float of vector 10. This fixes the wind vector
        // at byte 160, whatever the C++ member is called.
        EXPECT_EQ(lanes[42], c.strength) << "byte 168";
        EXPECT_EQ(u.plant, plant.plantVector());
        EXPECT_EQ(u.axis, vec4(0, 1, 0, 1.5f));
        EXPECT_EQ(u.times, vec4(7.5f, 7.25f, 0, 0));
    }
}

// Swaying, painted and skinned keys pick their programs; painted surfaces read the
// paint stream and, when blended, compare with equality allowed.
TEST_F(SceneWindTest, ShaderTableForSwayingAndPaintedSurfaces) {
    auto renderer = make();
    using Key = SceneRenderer::PipelineKey;
    struct Case {
        bool wind, painted, alphaTested;
        const char* vertex;
        const char* fragment;
    };
    for (const Case& c : {Case{true, false, false, "mesh_wind", "mesh"},
                          Case{true, false, true, "mesh_wind", "mesh_mask"},
                          Case{true, true, false, "mesh_paint_wind", "mesh_paint"},
                          Case{true, true, true, "mesh_paint_wind", "mesh_paint_mask"},
                          Case{false, true, false, "mesh_paint", "mesh_paint"},
                          Case{false, true, true, "mesh_paint", "mesh_paint_mask"}}) {
        SCOPED_TRACE(std::string(c.vertex) + " " + c.fragment);
        // windShader() takes no wind flag, so the last two rows ask for the same sources as the
        // two before them. Only their presence is checked here; the choice between swaying and
        // still programs is checked through the key below.
        auto source = renderer->windShader(c.painted, c.alphaTested);
        ASSERT_TRUE(source);
        Key key;
        key.wind = c.wind;
        key.painted = c.painted;
        key.alphaTested = c.alphaTested;
        auto made = renderer->pipeline(key);
        ASSERT_TRUE(made);
        const PipelineDescriptor& d = descriptor(made);
        EXPECT_TRUE(uses(d, c.vertex, c.fragment));
        // The second layout must be there exactly when the key is painted, since an unpainted mesh
        // has no such stream to bind.
        EXPECT_EQ(d.secondVertexLayout.has_value(), c.painted);
        if (c.painted) {
            EXPECT_EQ(*d.secondVertexLayout, VertexPaint::layout());
        }
    }
    Key blendedPaint;
    blendedPaint.painted = true;
    blendedPaint.blending = true;
    EXPECT_EQ(descriptor(renderer->pipeline(blendedPaint)).depthCompare, CompareFunction::lessEqual);
    // Only the depth direction changes in the reused key, so the compare must flip while still
    // allowing equality.
    blendedPaint.reversedZ = true;
    EXPECT_EQ(descriptor(renderer->pipeline(blendedPaint)).depthCompare, CompareFunction::greaterEqual);
    // Checked before any failure is injected, so the count of one further down belongs to the
    // injected failure alone.
    EXPECT_TRUE(lines.empty());

    for (bool alphaTested : {false, true}) {
        Key skinned;
        skinned.skinned = true;
        skinned.wind = true;
        skinned.alphaTested = alphaTested;
        const PipelineDescriptor& d = descriptor(renderer->pipeline(skinned));
        EXPECT_TRUE(uses(d, "mesh_skinned", alphaTested ? "mesh_mask" : "mesh")) << "skinning wins over wind";
        EXPECT_EQ(d.vertexLayout, SkinnedMeshVertex::layout());
        const PipelineDescriptor& shadow = descriptor(renderer->skinnedShadowPipeline(alphaTested));
        // The masked shadow pairs a skinned vertex program with the general mask fragment, while
        // the opaque one has a fragment program of its own name.
        EXPECT_TRUE(alphaTested ? uses(shadow, "mesh_shadow_mask_skinned", "mesh_shadow_mask")
                                : uses(shadow, "mesh_shadow_skinned", "mesh_shadow_skinned"));
        EXPECT_EQ(shadow.vertexLayout, SkinnedMeshVertex::layout());
    }

    device->failPipelinesOf("mesh_wind", "mesh");
    Key swaying;
    swaying.wind = true;
    // Being double-sided sets this key apart from the table's first row, which was already built,
    // so a new pipeline has to be made and the injected failure is reached.
    swaying.doubleSided = true;
    EXPECT_EQ(renderer->pipeline(swaying), nullptr);
    EXPECT_EQ(lines.size(), 1u);
    device->clearShaderFailures();
    EXPECT_NE(renderer->pipeline(swaying), nullptr) << "retried on the next request";
}

// Shadows carry the depth bias, prepasses the camera's compare; pipelines
// are cached per variant and a failure is printed and retried.
TEST_F(SceneWindTest, WindDepthPipelinesByVariant) {
    auto renderer = make();
    using Variant = SceneRenderer::DepthVariant;
    auto shadow = renderer->windDepthPipeline(Variant::shadow(), false);
    ASSERT_TRUE(shadow);
    const PipelineDescriptor& s = descriptor(shadow);
    EXPECT_EQ(s.depthBias, (DepthBias{1.5f, 2.5f}));
    EXPECT_EQ(s.cullMode, CullMode::none);
    EXPECT_FALSE(s.depthOnlyFragment);
    EXPECT_TRUE(uses(s, "mesh_shadow_wind", "mesh_shadow_mask"));
    // The same pointer proves the second request came from the cache.
    EXPECT_EQ(renderer->windDepthPipeline(Variant::shadow(), false), shadow);
    // The flag is part of what tells pipelines apart: with true the fragment stage is depth-only,
    // with false it is the mask program checked above.
    EXPECT_TRUE(descriptor(renderer->windDepthPipeline(Variant::shadow(), true)).depthOnlyFragment);

    auto reversed = renderer->windDepthPipeline(Variant::cameraPrepass(true), false);
    EXPECT_EQ(descriptor(reversed).depthCompare, CompareFunction::greater);
    EXPECT_FALSE(descriptor(reversed).depthBias.has_value());
    EXPECT_EQ(descriptor(renderer->windDepthPipeline(Variant::cameraPrepass(false), true)).depthCompare,
              CompareFunction::less);

    // Injected after the reversed prepass was built, so that one must still be served, while the
    // forward prepass with false has not been requested yet and must fail.
    device->failPipelinesOf("mesh_shadow_wind", "mesh_shadow_mask");
    EXPECT_EQ(renderer->windDepthPipeline(Variant::cameraPrepass(true), false), reversed) << "cached";
    // Two requests must print two lines: a null result is not remembered, or the second call would
    // stay silent.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(renderer->windDepthPipeline(Variant::cameraPrepass(false), false), nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>(2, "SceneRenderer: wind depth pipeline creation failed: "
                                                  "injected makePipeline failure for 'mesh_shadow_mask'")));
    device->clearShaderFailures();
    EXPECT_NE(renderer->windDepthPipeline(Variant::cameraPrepass(false), false), nullptr);
}

// A swaying material binds the 192-byte wind block for both stages; a
// painted mesh whose program fails prints once and is drawn unpainted for
// good.
TEST_F(SceneWindTest, MainPassBindsTheWindBlockAndFallsBackFromPaint) {
    auto renderer = make();
    Material grass;
    // Setting a default wind is enough to make the material sway.
    grass.wind = MaterialWind{};
    renderer->registerMaterial(grass, "grass");
    MeshGeometry painted = MeshGeometry::cube(1);
    // The paint stream runs parallel to the vertices, one entry for each.
    painted.paint = std::vector<VertexPaint>(painted.vertices.size(), VertexPaint{{1, 0, 0, 1}, {1, 1, 1, 0}});
    renderer->registerMesh(painted, "painted box");
    World world;
    buildLitScene(world, false, MaterialHandle("grass"));
    world.spawn(Transform({0, 0.5f, -1}), MeshRenderer(MeshHandle("painted box"), MaterialHandle::default_));
    world.propagateTransforms(JobSystem::shared());
    TestSceneHost host(device, {64, 36});

    auto commands = frame(*renderer, world, host);
    EXPECT_EQ(count(commands, "setUniformData 192 2"), 1) << ::testing::PrintToString(commands);
    // The same count is expected again below without paint, which shows that the fallback replaces
    // the painted draw instead of dropping it.
    EXPECT_EQ(count(commands, "drawIndexed"), 3);
    EXPECT_FALSE(renderer->paintUnavailable());

    // A second renderer is needed because the first has already drawn with the paint program.
    // Materials and meshes are registered per renderer, so both are repeated, while the world
    // refers to them by name and can be reused.
    auto fresh = make();
    fresh->registerMaterial(grass, "grass");
    fresh->registerMesh(painted, "painted box");
    lines.clear();
    device->failPipelinesOf("mesh_paint", "mesh_paint");
    commands = frame(*fresh, world, host);
    EXPECT_EQ(count(commands, "drawIndexed"), 3) << "the painted box drawn unpainted";
    EXPECT_TRUE(fresh->paintUnavailable());
    EXPECT_EQ(lines.size(), 1u);
    // The program could be built again from here, yet unlike a failed swaying pipeline it must not
    // be retried, and the second frame must print nothing more.
    device->clearShaderFailures();
    frame(*fresh, world, host);
    EXPECT_TRUE(fresh->paintUnavailable()) << "painting stays off";
    EXPECT_EQ(lines.size(), 1u);
}

} // namespace
