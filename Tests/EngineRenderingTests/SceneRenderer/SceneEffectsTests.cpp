// Volumetric fog and depth of field on the recording device: when fog
// applies and with which settings, the scene effect and its pass, failures,
// and the scene depth handed to depth of field and to editor views.
#include "EngineAssets/Components/Decal.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "Support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace quarn;
using namespace quarn::test;
using namespace quarn::testing;

namespace {

// Each default already lies inside the march's limits, so a test that passes one argument out of
// range changes that one value alone. The steps come first here but fifth in the constructor.
VolumetricFog fogSettings(int64_t steps = 32, float anisotropy = 0.5f, float maxDistance = 100,
                          bool localLights = true) {
    return VolumetricFog(true, 1, anisotropy, maxDistance, steps, localLights);
}

// Every renderer a test makes shares the one device, so an injected failure or a recorded command
// outlives the renderer that met it, and tests that loop over cases have to clear both. GoogleTest
// builds a new fixture for each test, so nothing carries over between tests.
class SceneEffectsTest : public ::testing::Test {
protected:
    std::shared_ptr<SceneRenderer> make() {
        auto renderer = std::make_shared<SceneRenderer>(device, RenderQuality::low);
        // The sink captures the fixture, so a renderer must not print after the fixture is gone;
        // the tests hold theirs as locals.
        renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
        return renderer;
    }
    /// The lit scene under an environment with the given fog.
    void build(World& world, const VolumetricFog& fog, float density = 0.05f, bool pointLight = false) {
        buildLitScene(world, false, MaterialHandle::default_);
        SceneEnvironment environment;
        environment.fogDensity = density;
        environment.volumetricFog = fog;
        world.spawn(Transform(), environment);
        if (pointLight) world.spawn(Transform({0, 1, 0}), PointLight({1, 1, 1}, 5, 4, false));
        // Runs last, once everything has been spawned. A test that spawns more after build() has
        // to propagate again, as the depth of field test does for its decal.
        world.propagateTransforms(JobSystem::shared());
    }
    /// The offscreen phase of one frame, its commands kept in `offscreen`;
    /// the frame stays open for the effect when `keepOpen`.
    void offscreenFrame(SceneRenderer& renderer, World& world, TestSceneHost& host, bool keepOpen = false) {
        // Drops what earlier frames or setup recorded, so that `offscreen` holds this phase alone.
        device->commands.clear();
        // A failed assertion here returns from this helper but not from the test that called it,
        // which then goes on with the previous `offscreen`.
        ASSERT_TRUE(device->beginFrame({64, 36}));
        Frame frame(device, std::make_shared<CountingRenderPass>());
        renderer.renderOffscreen(world, host, frame);
        // Copied before the frame ends, and kept apart from the device's list because tests clear
        // that list again before they run the effect.
        offscreen = device->commands;
        // With `keepOpen` the caller owns the open frame and has to call endFrame itself after
        // running the effect.
        if (!keepOpen) device->endFrame();
    }
    std::shared_ptr<GPUTexture> sceneTexture(int64_t width = 64, int64_t height = 36) {
        return device->makeTexture(TextureDescriptor{width, height, TextureFormat::rgba16Float, false});
    }
    // Counts the commands that start with `prefix`: rfind from position 0 can match only at the
    // very start. "drawIndexed" therefore counts such draws whatever their arguments, while a
    // prefix that appears later in a command does not count.
    static int64_t count(const std::vector<std::string>& commands, const std::string& prefix) {
        return std::count_if(commands.begin(), commands.end(),
                             [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    }

    std::shared_ptr<RecordingRenderDevice> device = std::make_shared<RecordingRenderDevice>();
    std::vector<std::string> lines;
    std::vector<std::string> offscreen;
};

// The march runs with its settings clamped; the flags' second lane follows
// the local-lights switch whether or not there are clustered lights.
TEST_F(SceneEffectsTest, FogSettingsAreClampedForTheMarch) {
    struct Case {
        VolumetricFog fog;
        bool pointLight;
        // From here on the fields are the expected results; `fog` and `pointLight` are the input.
        int64_t steps;
        float anisotropy;
        float maxDistance;
        bool lightData;
    };
    // Steps of 0 and 4 rise to 8 and 500 falls to 128; anisotropy 1 and -2 stop at 0.95 and -0.95;
    // a distance of 0.5 rises to 1. The last two cases share a point light and differ only in the
    // switch, so light data needs both the light and the switch.
    const Case cases[] = {
        {fogSettings(0), false, 8, 0.5f, 100, false},
        {fogSettings(4), false, 8, 0.5f, 100, false},
        {fogSettings(500), false, 128, 0.5f, 100, false},
        {fogSettings(32, 1), false, 32, 0.95f, 100, false},
        {fogSettings(32, -2), false, 32, -0.95f, 100, false},
        {fogSettings(32, 0.5f, 0.5f), false, 32, 0.5f, 1, false},
        {fogSettings(32, 0.5f, 100, false), true, 32, 0.5f, 100, false},
        {fogSettings(32, 0.5f, 100, true), true, 32, 0.5f, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fog.steps) + " steps, anisotropy " + std::to_string(c.fog.anisotropy) +
                     ", local lights " + std::to_string(c.fog.localLights));
        auto renderer = make();
        World world;
        build(world, c.fog, 0.05f, c.pointLight);
        TestSceneHost host(device, {64, 36}, RenderQuality::low);
        host.postProcessor_ = std::make_shared<PostProcessor>();
        // The setup is worked out in prepare alone; no device frame has to be open for it.
        renderer->prepare(world, host);
        const auto& setup = renderer->volumetric().setup;
        ASSERT_TRUE(setup.has_value());
        EXPECT_EQ(setup->settings.steps, c.steps);
        // Exact comparison works here because clamping gives back either the value itself or the
        // limit.
        EXPECT_EQ(setup->settings.anisotropy, c.anisotropy);
        EXPECT_EQ(setup->settings.maxDistance, c.maxDistance);
        EXPECT_EQ(setup->lights != nullptr, c.lightData);
        VolumetricFogConstants constants = setup->constants();
        EXPECT_EQ(constants.params, (vec4{1, c.anisotropy, c.maxDistance, float(c.steps)}));
        // In the first six cases `lights` is null, there being no point light, and yet this lane
        // is 1, because their switch is on.
        EXPECT_EQ(constants.flags, (vec4{0, c.fog.localLights ? 1.0f : 0.0f, 0, 0}));
        // Takes the world point (1, 2, 3) to clip space with the renderer's own matrix and back
        // with the fog's inverse. Getting the point back shows that the two belong to the same
        // camera; the tolerance allows for float rounding in the inversion.
        vec4 back = constants.inverseViewProj * (renderer->uniforms()->viewProj * vec4{1, 2, 3, 1});
        EXPECT_NEAR(back.x / back.w, 1, 1e-4f);
        EXPECT_NEAR(back.z / back.w, 3, 1e-4f);
    }
}

// Fog applies only when enabled, with density above 0, a size and a
// post-processor; then a host without settings gets the passthrough ones.
TEST_F(SceneEffectsTest, FogAppliesOnlyWhenEnabledWithDensity) {
    struct Case {
        const char* name;
        bool enabled;
        float density;
        PixelSize size;
        bool chain;
        bool applies;
    };
    // Each case after the first breaks one condition and leaves the others met, so a failure
    // points at that condition. NaN is a case of its own because every ordered comparison with it
    // is false: a test for "above 0" turns it away, while one for "0 or below" would let it
    // through.
    const Case cases[] = {
        {"on", true, 0.05f, {64, 36}, true, true},
        {"disabled", false, 0.05f, {64, 36}, true, false},
        {"density 0", true, 0, {64, 36}, true, false},
        {"NaN density", true, std::numeric_limits<float>::quiet_NaN(), {64, 36}, true, false},
        {"no height", true, 0.05f, {64, 0}, true, false},
        {"no post-processor", true, 0.05f, {64, 36}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto renderer = make();
        World world;
        VolumetricFog fog = fogSettings();
        fog.enabled = c.enabled;
        build(world, fog, c.density);
        TestSceneHost host(device, c.size, RenderQuality::low);
        if (c.chain) host.postProcessor_ = std::make_shared<PostProcessor>();
        renderer->prepare(world, host);
        EXPECT_EQ(renderer->volumetric().setup.has_value(), c.applies);
        // The host starts without settings, so finding some here means that prepare filled them
        // in, which it must not do when fog stays off.
        EXPECT_EQ(host.postProcess_.has_value(), c.applies);
        if (c.applies) {
            EXPECT_EQ(*host.postProcess_, PostProcessSettings::passthrough());
        }
        // The case without a post-processor has a null pointer here.
        if (c.chain) {
            EXPECT_EQ(bool(host.postProcessor_->sceneEffect), c.applies);
        }
    }
}

// The effect draws one full-screen triangle into a half-float target of the
// scene's size with the inputs bound in order; the fog depth comes from the
// prepass at the host's size.
TEST_F(SceneEffectsTest, FogPassBindsItsInputs) {
    auto renderer = make();
    World world;
    // The point light gives the setup light data, so slots 3 to 7 below carry data and not the
    // empty buffer.
    build(world, fogSettings(), 0.05f, true);
    TestSceneHost host(device, {64, 36}, RenderQuality::low);
    host.postProcessor_ = std::make_shared<PostProcessor>();
    offscreenFrame(*renderer, world, host, true);
    EXPECT_EQ(count(offscreen, "beginDepthPass 64x36"), 1) << "the fog's depth";
    ASSERT_NE(renderer->volumetric().depth, nullptr);
    EXPECT_EQ(renderer->volumetric().depth->format(), TextureFormat::depth32Float);

    // Leaves just the effect's own commands for the comparison with the whole list below.
    device->commands.clear();
    auto fogged = host.postProcessor_->sceneEffect(sceneTexture());
    ASSERT_NE(fogged, nullptr);
    EXPECT_EQ(fogged->width(), 64);
    EXPECT_EQ(fogged->format(), TextureFormat::rgba16Float);
    const std::vector<std::string> expected = {
        "beginPass volumetric fog",     "setPipeline",
        "setUniformData 1744",          "setUniformData 16384 3 fragment",
        "setUniformData 16384 4 fragment", "setUniformData 16384 5 fragment",
        "setUniformData 16384 6 fragment", "setUniformData 16384 7 fragment",
        "setTexture 1 fragment",        "setTexture 2 fragment",
        "setTexture 3 fragment",        "setSampler 1 fragment",
        "setPushConstants 96",          "draw 3 1 0",
        "endPass"};
    // The whole list is compared, so an extra, absent or reordered command fails the test, and so
    // does a changed uniform or push constant size.
    EXPECT_EQ(device->commands, expected);
    // The cast is unchecked; it holds because the recording device makes the pipelines. The
    // non-null result above shows that this one exists.
    auto& pipeline = static_cast<RecordingPipeline&>(*renderer->volumetric().pipeline);
    EXPECT_EQ(pipeline.descriptor.target, PipelineTarget::color(TextureFormat::rgba16Float));
    EXPECT_EQ(pipeline.descriptor.cullMode, CullMode::none);
    EXPECT_FALSE(pipeline.descriptor.depthTest);
    EXPECT_FALSE(pipeline.descriptor.depthWrite);
    EXPECT_EQ(renderer->volumetric().sampler->descriptor(),
              SamplerDescriptor(SamplerFilter::nearest, SamplerMipFilter::none, SamplerAddressMode::clampToEdge));

    // Another size than prepared: no effect, the scene goes on unchanged.
    device->commands.clear();
    // Only the width differs, 32 against the prepared 64, so one unequal dimension is enough to
    // refuse. The frame is still open, so the refusal comes from the size.
    EXPECT_EQ(host.postProcessor_->sceneEffect(sceneTexture(32, 36)), nullptr);
    EXPECT_TRUE(device->commands.empty());
    device->endFrame();

    // The target is kept while the size stays and remade when it changes.
    auto target = renderer->volumetric().target;
    offscreenFrame(*renderer, world, host, true);
    host.postProcessor_->sceneEffect(sceneTexture());
    EXPECT_EQ(renderer->volumetric().target, target);
    device->endFrame();
    // The device frame stays at 64x36 in offscreenFrame; the fog follows the host's size, and the
    // scene texture has to match that.
    host.size_ = {48, 20};
    offscreenFrame(*renderer, world, host, true);
    EXPECT_EQ(host.postProcessor_->sceneEffect(sceneTexture(48, 20))->width(), 48);
    EXPECT_NE(renderer->volumetric().target, target);
    device->endFrame();
    EXPECT_TRUE(lines.empty());
}

// Without local lights wanted the empty light buffer is bound.
TEST_F(SceneEffectsTest, FogWithoutLocalLightsBindsTheEmptyLightBuffer) {
    auto renderer = make();
    World world;
    // The scene does have a point light, so it is the switch alone that keeps light data out.
    build(world, fogSettings(32, 0.5f, 100, false), 0.05f, true);
    TestSceneHost host(device, {64, 36}, RenderQuality::low);
    host.postProcessor_ = std::make_shared<PostProcessor>();
    offscreenFrame(*renderer, world, host, true);
    device->commands.clear();
    ASSERT_NE(host.postProcessor_->sceneEffect(sceneTexture()), nullptr);
    // These are the same five slots that carry light data in the test above, so the shader finds
    // each of them bound either way.
    for (int slot = 3; slot <= 7; ++slot)
        EXPECT_EQ(count(device->commands, "setUniformBuffer 0 " + std::to_string(slot) + " fragment"), 1);
    device->endFrame();
}

// A pass that cannot be made prints once and switches fog off for the
// renderer's life, even once the cause is gone.
TEST_F(SceneEffectsTest, FogFailurePrintsOnceAndStaysOff) {
    for (bool sampler : {false, true}) {
        SCOPED_TRACE(sampler ? "sampler" : "pipeline");
        // The fixture's lines outlive the first turn of the loop, and the count of one below is
        // meant for each turn.
        lines.clear();
        auto renderer = make();
        World world;
        build(world, fogSettings());
        TestSceneHost host(device, {64, 36}, RenderQuality::low);
        host.postProcessor_ = std::make_shared<PostProcessor>();
        // Injected after make(), so the renderer itself is built on a working device and the
        // failure falls on the fog pass.
        if (sampler) device->failMakeSampler = 1;
        else device->failPipelinesOf("post", "volumetric_fog");
        offscreenFrame(*renderer, world, host, true);
        EXPECT_EQ(host.postProcessor_->sceneEffect(sceneTexture()), nullptr);
        // The second call shows that the failure is remembered: trying again would print a second
        // line.
        EXPECT_EQ(host.postProcessor_->sceneEffect(sceneTexture()), nullptr);
        device->endFrame();
        // Both causes are lifted before the next frame, whichever was set. Otherwise the empty
        // setup below could come from a fresh failure and would not show that fog stays off.
        device->clearShaderFailures();
        device->failMakeSampler = 0;
        offscreenFrame(*renderer, world, host);
        EXPECT_FALSE(renderer->volumetric().setup.has_value());
        EXPECT_FALSE(host.postProcessor_->sceneEffect);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], sampler ? "SceneRenderer: volumetric fog unavailable: injected makeSampler failure"
                                    : "SceneRenderer: volumetric fog unavailable: injected makePipeline failure "
                                      "for 'volumetric_fog'");
    }
}

// No depth texture: the line, and the effect skips that frame only.
TEST_F(SceneEffectsTest, FogWithoutADepthTextureSkipsTheFrame) {
    auto renderer = make();
    World world;
    build(world, fogSettings());
    TestSceneHost host(device, {64, 36}, RenderQuality::low);
    host.postProcessor_ = std::make_shared<PostProcessor>();
    // Fails one creation and is then used up, which is why the second frame below succeeds without
    // a reset. At low quality that one creation is the depth texture.
    device->failMakeTexture = 1;
    offscreenFrame(*renderer, world, host, true);
    EXPECT_EQ(lines, std::vector<std::string>{
                         "SceneRenderer: particle depth texture of 64x36 unavailable: injected makeTexture failure"});
    EXPECT_FALSE(renderer->volumetric().setup.has_value());
    // The effect is still installed although the setup is gone; it has to answer null so that the
    // scene goes on without fog.
    EXPECT_EQ(host.postProcessor_->sceneEffect(sceneTexture()), nullptr);
    device->endFrame();
    offscreenFrame(*renderer, world, host, true);
    EXPECT_NE(host.postProcessor_->sceneEffect(sceneTexture()), nullptr);
    device->endFrame();
    EXPECT_EQ(lines.size(), 1u);
}

// A failed atlas resize lights the frame unshadowed; the march follows it.
TEST_F(SceneEffectsTest, FogMarchesWithTheFramesShadowState) {
    auto renderer = make();
    World world;
    build(world, fogSettings());
    // The renderer was made at low quality and the host asks for high, so the atlas has to be
    // resized. That makes the atlas the first texture created in the frame, and the one injected
    // failure lands on it and not on the fog's depth.
    TestSceneHost host(device, {64, 36}, RenderQuality::high);
    host.postProcessor_ = std::make_shared<PostProcessor>();
    device->failMakeTexture = 1;
    offscreenFrame(*renderer, world, host);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("SceneRenderer: shadow atlas of ", 0), 0u);
    // Fog must survive the atlas failure; the uniforms it marches with then have to carry the
    // zeroed shadow state, or it would sample an atlas that was not made.
    ASSERT_TRUE(renderer->volumetric().setup.has_value());
    EXPECT_EQ(renderer->volumetric().setup->uniforms.lightColor.w, 0);
    EXPECT_EQ(renderer->volumetric().setup->uniforms.shadows.info, (vec4{0, 0, 0, 0}));
}

// The installed effect does not keep the renderer alive.
TEST_F(SceneEffectsTest, EffectHoldsTheRendererWeakly) {
    auto renderer = make();
    World world;
    build(world, fogSettings());
    TestSceneHost host(device, {64, 36}, RenderQuality::low);
    host.postProcessor_ = std::make_shared<PostProcessor>();
    offscreenFrame(*renderer, world, host, true);
    // A copy of the effect, held beyond the renderer's life to show that it owns no strong
    // reference.
    auto effect = host.postProcessor_->sceneEffect;
    std::weak_ptr<SceneRenderer> weak = renderer;
    renderer.reset();
    EXPECT_TRUE(weak.expired());
    // The frame is open and the size is the prepared one, so null can only come from the renderer
    // being gone.
    EXPECT_EQ(effect(sceneTexture()), nullptr);
    device->endFrame();
}

// Depth of field gets the frame's scene depth when decals made one, else the
// fog's depth, else its own prepass; none without its switch, a projection,
// a post-processor or a size. The scene depth is rendered once a frame.
TEST_F(SceneEffectsTest, DepthOfFieldDepthIsTheSceneDepthElseTheFogsElseItsOwn) {
    const Mat4 projection = Mat4::perspective(1, 2, 0.5f, 50);
    struct Case {
        const char* name;
        bool decal;
        bool fog;
        bool depthOfField;
        bool hasProjection;
        PixelSize size;
        bool handed;
        int64_t depthPasses;
    };
    // The first case has both a decal and fog and still expects one depth pass: the fog shares the
    // scene depth, so the three users read one texture. The last three cases expect no pass, since
    // nothing else in them needs depth.
    const Case cases[] = {
        {"scene depth", true, true, true, true, {64, 36}, true, 1},
        {"fog", false, true, true, true, {64, 36}, true, 1},
        {"own prepass", false, false, true, true, {64, 36}, true, 1},
        {"switched off", false, false, false, true, {64, 36}, false, 0},
        {"no projection", false, false, true, false, {64, 36}, false, 0},
        {"0x0", false, false, true, true, {0, 0}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto renderer = make();
        World world;
        VolumetricFog fog = fogSettings();
        fog.enabled = c.fog;
        build(world, fog);
        if (c.decal) world.spawn(Transform({0, 0, 0}, Quat::identity, vec3(2)), Decal());
        // The decal was spawned after build() had propagated, so its world transform is not worked
        // out yet.
        world.propagateTransforms(JobSystem::shared());
        TestSceneHost host(device, {64, 36}, RenderQuality::low);
        host.postProcessor_ = std::make_shared<PostProcessor>();
        device->commands.clear();
        ASSERT_TRUE(device->beginFrame({64, 36}));
        Frame frame(device, std::make_shared<CountingRenderPass>());
        // Called directly, not through renderOffscreen, because the settings have to be put in
        // between this step and prepareDepthOfField.
        renderer->prepare(world, host);
        // Worlds carry no settings yet; a host that wants depth of field sets them.
        PostProcessSettings settings;
        settings.depthOfField = c.depthOfField;
        // Has to follow prepare, which puts passthrough settings here when fog applies; these
        // replace them.
        host.postProcess_ = settings;
        // Size and projection are arguments of their own. In the 0x0 case the host is still 64x36,
        // so it is this size that turns the depth down.
        renderer->prepareDepthOfField(host, c.hasProjection ? std::optional<Mat4>(projection) : std::nullopt,
                                      renderer->uniforms()->viewProj, {0, 1.6f, 3.4f}, false, c.size);
        EXPECT_EQ(renderer->depthOfField().setup.has_value(), c.handed);
        // The depth passes are recorded here, so the choice of texture above has to be made first.
        renderer->renderShadows(frame);
        device->endFrame();
        // The prefix carries the host's size, which leaves out shadow passes of other sizes.
        EXPECT_EQ(count(device->commands, "beginDepthPass 64x36"), c.depthPasses);
        const auto& depth = host.postProcessor_->sceneDepth;
        // Fatal on a mismatch, because the lines below dereference the depth.
        ASSERT_EQ(depth.has_value(), c.handed);
        if (!c.handed) continue;
        EXPECT_EQ(depth->projection, projection);
        EXPECT_EQ(depth->texture->width(), 64);
        if (c.decal) {
            ASSERT_TRUE(renderer->particleDepth().has_value());
            EXPECT_EQ(depth->texture, renderer->particleDepth()->texture);
        }
        // Also runs for the first case, where the fog's depth and the scene depth are the same
        // texture.
        if (c.fog) {
            EXPECT_EQ(depth->texture, renderer->volumetric().depth);
        }
    }
    // The next preparation clears what the chain was handed.
    auto renderer = make();
    World world;
    build(world, fogSettings());
    TestSceneHost host(device, {64, 36}, RenderQuality::low);
    host.postProcessor_ = std::make_shared<PostProcessor>();
    // Stands in for a depth left by an earlier frame. Fog is on, but nobody asks for depth of
    // field, so prepare has to empty this and not replace it.
    host.postProcessor_->sceneDepth = PostProcessor::Depth{renderer->whiteTexture(), projection};
    renderer->prepare(world, host);
    EXPECT_FALSE(host.postProcessor_->sceneDepth.has_value());
    EXPECT_EQ(renderer->depthOfField().postProcessor.lock(), host.postProcessor_);
    EXPECT_TRUE(lines.empty());
}

// Editor views: a texture per size, at most four sizes, the fifth empties
// the cache; a 0x5 view gets a 1x5 texture; the view's projection comes back.
TEST_F(SceneEffectsTest, ViewDepthKeepsFourSizes) {
    auto renderer = make();
    World world;
    build(world, fogSettings());
    TestSceneHost host(device, {64, 36}, RenderQuality::low);
    // The host has no post-processor, so there is no fog setup here; a view's depth needs just the
    // prepared scene.
    renderer->prepare(world, host);
    SceneView view;
    view.view = Camera::viewMatrix(Transform::looking({0, 1.6f, 3.4f}, {0, 0.3f, 0}, {0, 1, 0}).matrix());
    view.projection = Mat4::perspective(1, 1.5f, 0.1f, 100);
    ASSERT_TRUE(device->beginFrame({64, 36}));
    Frame frame(device, std::make_shared<CountingRenderPass>());
    std::shared_ptr<GPUTexture> first;
    for (int64_t width : {10, 20, 30, 40}) {
        // Cleared for each view, so the draw count below belongs to one view.
        device->commands.clear();
        auto depth = renderer->renderDepth(view, {width, 8}, frame);
        ASSERT_TRUE(depth.has_value());
        EXPECT_EQ(depth->texture->width(), width);
        EXPECT_EQ(depth->projection, view.projection);
        EXPECT_EQ(count(device->commands, "drawIndexed"), 2) << "the cube and the sphere";
        if (!first) first = depth->texture;
    }
    EXPECT_EQ(renderer->viewParticleDepthTextures().size(), 4u);
    // Asking again for 10x8 gives the first texture back and adds no entry, so the cache still
    // holds four.
    EXPECT_EQ(renderer->renderDepth(view, {10, 8}, frame)->texture, first) << "a cached size is reused";
    EXPECT_EQ(renderer->viewParticleDepthTextures().size(), 4u);
    // With four sizes held, 50x8 is the fifth: the four are dropped first and the new one is then
    // stored, which leaves exactly one entry.
    renderer->renderDepth(view, {50, 8}, frame);
    ASSERT_EQ(renderer->viewParticleDepthTextures().size(), 1u);
    EXPECT_EQ(renderer->viewParticleDepthTextures().begin()->first, (std::pair<int64_t, int64_t>{50, 8}));
    // Each dimension is raised to at least 1, so 0x5 becomes 1x5 and a collapsed view still gets a
    // valid texture.
    auto narrow = renderer->renderDepth(view, {0, 5}, frame);
    ASSERT_TRUE(narrow.has_value());
    EXPECT_EQ(narrow->texture->width(), 1);
    EXPECT_EQ(narrow->texture->height(), 5);

    // 60x8 is not in the cache, so a texture has to be made and meets the failure; a cached size
    // would not create one.
    device->failMakeTexture = 1;
    EXPECT_FALSE(renderer->renderDepth(view, {60, 8}, frame).has_value());
    device->endFrame();
    // The full list is compared, so this also shows that the earlier views printed nothing.
    EXPECT_EQ(lines, std::vector<std::string>{
                         "SceneRenderer: particle depth texture of 60x8 unavailable: injected makeTexture failure"});
}

} // namespace
