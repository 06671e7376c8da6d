// The planar-reflection state as far as the renderer drives it: reset by
// every gather, one target per editor view by index, the target sizes and
// the reflection constants.
#include "EngineRendering/Lighting/PlanarReflection.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineRenderingTests/RecordingSceneTest.h"
#include "EngineRenderingTests/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

using namespace quarn;
using namespace quarn::test;

namespace {

using SceneReflectionTest = RecordingSceneTest;

// Each row is a target width and height, a resolution scale and the size expected from them. The
// scale is held between 0.05 and 1 and neither side goes below 8: at 0.01, 200 x 100 becomes 10 by
// 5, and the 5 is raised to 8. A scale of 2 gives the full 64 x 36, half of 1001 is 500.5 and
// gives 501, and NAN falls to the lower bound, so 1000 gives 50.
TEST(ReflectionState, SizesPlaneAndConstants) {
    for (auto [width, height, scale, w, h] : {std::tuple{200, 100, 0.01f, 10, 8}, {64, 36, 0.5f, 32, 18},
                                              {64, 36, 2.0f, 64, 36}, {1001, 600, 0.5f, 501, 300},
                                              {1000, 1000, NAN, 50, 50}})
        EXPECT_EQ(ReflectionState::size({width, height}, scale), (PixelSize{w, h})) << width << " " << scale;

    // The plane is a normal and an offset along it, so this surface lies at y = 1. A point at y =
    // 3 is 3 - 1 = 2 above it, and its mirror image is at 2 * 1 - 3 = -1 with x and z unchanged.
    ReflectionPlane water{{0, 1, 0}, 1};
    EXPECT_EQ(water.distance({4, 3, 2}), 2);
    vec4 mirrored = water.mirror() * vec4{1, 3, 2, 1};
    EXPECT_EQ(mirrored, (vec4{1, -1, 2, 1}));

    // Most of these settings lie outside their usable range on purpose, to show what setReflection
    // does with them before the shader sees them.
    ReflectionPass pass;
    pass.plane = water;
    pass.settings.strength = 2;
    pass.settings.maxRoughness = 0;
    pass.settings.blur = -1;
    pass.settings.distortion = 3;
    pass.settings.tolerance = 0;
    pass.view = Mat4::translation({0, 0, -2});
    pass.projection = Mat4::perspective(1, 2, 0.1f, 50);
    pass.size = {200, 100};
    FrameUniforms u;
    u.setReflection(pass);
    EXPECT_EQ(u.reflectionViewProj, pass.projection * pass.view);
    EXPECT_EQ(u.reflectionPlane, (vec4{0, 1, 0, 1}));
    // Strength 2 is cut to 1, roughness 0 is raised to 0.01 and blur -1 to 0, while distortion 3
    // passes through unchanged.
    EXPECT_EQ(u.reflectionParams, (vec4{1, 0.01f, 0, 3}));
    // The tolerance of 0 is raised to 0.0001. The third component is 1 when a reflection is set;
    // it is 0 in a frame that draws none.
    EXPECT_EQ(u.reflectionExtra, (vec4{0.0001f, 0.5f, 1, 0}));
}

TEST_F(SceneReflectionTest, ViewsTakeTheirTargetsInOrderEachFrame) {
    auto renderer = make();
    World world;
    buildLitScene(world, false, MaterialHandle::default_);
    RenderTarget wide(device, 200, 100, false, "wide");
    RenderTarget small(device, 64, 36, false, "small");
    SceneView above{Mat4::lookAt({0, 3, 6}, {0, 0, 0}, {0, 1, 0}), Mat4::perspective(1, 2, 0.1f, 50), false,
                    {0, 0, 0, 1}};
    // The eye is at y = -3, on the far side of the plane at y = 0 that the views below are drawn
    // with.
    SceneView below{Mat4::lookAt({0, -3, 6}, {0, 0, 0}, {0, 1, 0}), above.projection, false, {0, 0, 0, 1}};
    PlanarReflection settings;
    settings.resolutionScale = 0.01f;
    settings.clipBias = 0.5f;

    ASSERT_TRUE(device->beginFrame({64, 36}));
    Frame frame(device, std::make_shared<CountingRenderPass>());
    // Captures settings by reference, so each call sets the plane with the values they hold at
    // that time. The checks come first because beginViews has to clear the plane and the index
    // left by the frame before.
    auto begin = [&](Frame& into) {
        renderer->beginViews(world, into);
        EXPECT_FALSE(renderer->reflections().plane) << "no surface is found";
        EXPECT_EQ(renderer->reflections().nextView, 0);
        // A surface set by hand, as finding one would.
        renderer->reflections().plane = {settings, ReflectionPlane{{0, 1, 0}, 0}};
    };
    begin(frame);
    renderer->renderView(above, wide, frame);
    // This view leaves nextView at 1, so the small view that follows takes index 1 and not 2.
    renderer->renderView(below, wide, frame);
    settings.resolutionScale = 0.5f;
    // The plane keeps the settings it was given in begin, so the new scale has to be written into
    // it. The small target then gets 64 * 0.5 = 32 by 18.
    renderer->reflections().plane->first = settings;
    renderer->renderView(above, small, frame);
    ReflectionState& state = renderer->reflections();
    ASSERT_EQ(state.views.size(), 2u) << "a view below the surface takes no target";
    EXPECT_EQ(state.nextView, 2);
    EXPECT_EQ(state.views[0]->width(), 10) << "5 % of the target, at least 8";
    EXPECT_EQ(state.views[0]->height(), 8);
    EXPECT_EQ(state.views[0]->label, "reflection");
    EXPECT_FALSE(state.views[0]->multisampled());
    EXPECT_EQ(state.views[1]->width(), 32);
    EXPECT_EQ(state.views[1]->height(), 18);

    // Kept to tell a resized target from a newly made one, which would have another address.
    RenderTarget* first = state.views[0].get();
    // The next frame's views.
    Frame next(device, std::make_shared<CountingRenderPass>());
    begin(next);
    // Index 0 was 10 x 8 for the wide view. With the scale now 0.5 the small view needs 32 x 18
    // there, and the second target stays in the list though no view takes it this frame.
    renderer->renderView(above, small, next);
    EXPECT_EQ(state.views[0].get(), first) << "reused by position";
    EXPECT_EQ(state.views[0]->width(), 32) << "and resized";
    EXPECT_EQ(state.views.size(), 2u);
    device->endFrame();
    EXPECT_TRUE(lines.empty());
}

TEST_F(SceneReflectionTest, AFailedTargetSkipsTheReflectionAndIsPrintedOnce) {
    auto renderer = make();
    World world;
    buildLitScene(world, false, MaterialHandle::default_);
    RenderTarget target(device, 64, 36, false, "view");
    SceneView above{Mat4::lookAt({0, 3, 6}, {0, 0, 0}, {0, 1, 0}), Mat4::perspective(1, 2, 0.1f, 50), false,
                    {0, 0, 0, 1}};
    ASSERT_TRUE(device->beginFrame({64, 36}));
    Frame frame(device, std::make_shared<CountingRenderPass>());
    for (int round = 0; round < 2; ++round) {
        renderer->beginViews(world, frame);
        renderer->reflections().plane = {PlanarReflection{}, ReflectionPlane{}};
        // Armed after the view's own target exists, so the failure falls on the reflection target.
        // It is set again each round because a failure is used up.
        device->failMakeRenderTarget = 1;
        // Drops the commands of the round before, so the count below covers this view alone.
        device->commands.clear();
        renderer->renderView(above, target, frame);
        EXPECT_GT(count(device->commands, "drawIndexed"), 0) << "the view is drawn without it";
    }
    device->endFrame();
    // A failed target leaves no empty entry behind that a later view could pick up by index.
    EXPECT_TRUE(renderer->reflections().views.empty());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "SceneRenderer: reflection target unavailable: injected makeRenderTarget failure"}));
}

TEST_F(SceneReflectionTest, TheMainViewRendersOneMirroredPassAboveTheSurface) {
    auto renderer = make();
    World world;
    buildLitScene(world, false, MaterialHandle::default_);
    const Entity floor = world.spawn(Transform(), PlanarReflection());
    world.propagateTransforms(JobSystem::shared());
    TestSceneHost host(device, {64, 36});

    // Here the surface comes from the floor entity, not from a plane set by hand, so finding it is
    // tested too.
    frame(*renderer, world, host);
    EXPECT_EQ(count(offscreen, "beginPass reflection"), 1);
    ReflectionState& state = renderer->reflections();
    ASSERT_TRUE(state.pass);
    EXPECT_TRUE(state.rendered);
    // Default settings give half the host's 64 x 36.
    EXPECT_EQ(state.pass->size, (PixelSize{32, 18}));
    ASSERT_TRUE(state.main);
    EXPECT_EQ(state.main->width(), 32);
    EXPECT_GT(renderer->reflectionList().stats().opaque, 0);
    EXPECT_EQ(renderer->uniforms()->reflectionExtra.z, 1);
    RenderTarget* target = state.main.get();

    // Raised above the camera: no pass, and the constants stay cleared.
    world.add(Transform(vec3(0, 2, 0)), floor);
    // The frame reads world matrices, so a changed Transform has no effect until it is propagated.
    world.propagateTransforms(JobSystem::shared());
    frame(*renderer, world, host);
    EXPECT_EQ(count(offscreen, "beginPass reflection"), 0);
    EXPECT_FALSE(state.rendered);
    EXPECT_EQ(renderer->uniforms()->reflectionExtra, (vec4{0, 0, 0, 0}));

    // Back down: the same target, made once.
    world.add(Transform(), floor);
    world.propagateTransforms(JobSystem::shared());
    frame(*renderer, world, host);
    // The target outlives the frame that drew no reflection, so moving across the surface does not
    // make it anew.
    EXPECT_EQ(state.main.get(), target);
    EXPECT_TRUE(lines.empty());
}

// Under a procedural sky the mirror draws the sky with the program that
// encodes it and the main view with the one that does not. Both views
// choose its place alike: over this scene, which covers little of either,
// the sky goes first, untested; kept behind the surfaces, it fills in
// behind them, tested against their depth.
TEST_F(SceneReflectionTest, TheMirrorEncodesItsSkyAndBothViewsDrawTheSkyBehindTheirSurfaces) {
    for (bool behind : {true, false}) {
        SCOPED_TRACE(behind ? "behind" : "first");
        auto renderer = make();
        // A threshold of 0 forces the sky behind the surfaces; the other round keeps the default,
        // under which this scene draws it first.
        if (behind) renderer->skyFirstCover = 0;
        World world;
        buildLitScene(world, false, MaterialHandle::default_);
        SceneEnvironment environment;
        environment.sky = SkyMode::procedural;
        world.spawn(Transform(), environment);
        world.spawn(Transform(), PlanarReflection());
        world.propagateTransforms(JobSystem::shared());
        TestSceneHost host(device, {64, 36});
        // Both rounds share the device, so bindings from earlier work would otherwise be counted
        // as this frame's skies.
        device->boundPipelines.clear();
        auto main = frame(*renderer, world, host);
        ASSERT_EQ(count(offscreen, "beginPass reflection"), 1);

        std::vector<std::vector<uint32_t>> skies;
        for (const auto& bound : device->boundPipelines) {
            const auto& d = static_cast<const quarn::testing::RecordingPipeline&>(*bound).descriptor;
            // Two fragment constants are what picks out the sky's pipelines here. Another pipeline
            // in this scene with two would be taken for a sky and break the list compared below.
            if (d.fragmentConstants.size() != 2) continue;
            skies.push_back(d.fragmentConstants);
            EXPECT_EQ(d.depthTest, behind);
            EXPECT_FALSE(d.depthWrite);
        }
        EXPECT_EQ(skies, (std::vector<std::vector<uint32_t>>{{0, 1}, {0, 0}})) << "the mirror's, then the main view's";

        // Compares the first sky draw with the first surface draw in the range. If either is
        // missing, its iterator equals the end: the expectation reports it, and the comparison
        // stays valid as nothing is dereferenced.
        auto skyAfterSurfaces = [](std::vector<std::string>::const_iterator from,
                                   std::vector<std::string>::const_iterator to) {
            auto starts = [](const char* prefix) {
                return [prefix](const std::string& c) { return c.rfind(prefix, 0) == 0; };
            };
            // The sky is recorded as a plain draw of three vertices. The prefix cannot match a
            // surface, whose command starts with "drawIndexed".
            auto sky = std::find_if(from, to, starts("draw 3 1 0"));
            auto surface = std::find_if(from, to, starts("drawIndexed"));
            EXPECT_NE(sky, to);
            EXPECT_NE(surface, to);
            return surface < sky;
        };
        // Starts at the mirror's pass so that draws recorded before it do not count.
        auto mirror = std::find(offscreen.cbegin(), offscreen.cend(), "beginPass reflection");
        EXPECT_EQ(skyAfterSurfaces(mirror, offscreen.cend()), behind);
        EXPECT_EQ(skyAfterSurfaces(main.cbegin(), main.cend()), behind);
        EXPECT_TRUE(lines.empty());
    }
}

TEST_F(SceneReflectionTest, AMainTargetFailureIsPrintedOnceAndRetried) {
    auto renderer = make();
    World world;
    buildLitScene(world, false, MaterialHandle::default_);
    world.spawn(Transform(), PlanarReflection());
    world.propagateTransforms(JobSystem::shared());
    TestSceneHost host(device, {64, 36});
    // Two failing frames in a row: the second shows that the message is not repeated and that the
    // main view is still drawn.
    for (int round = 0; round < 2; ++round) {
        device->failMakeRenderTarget = 1;
        auto main = frame(*renderer, world, host);
        EXPECT_EQ(count(offscreen, "beginPass reflection"), 0);
        EXPECT_FALSE(renderer->reflections().rendered);
        EXPECT_GT(count(main, "drawIndexed"), 0);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "SceneRenderer: reflection target unavailable: injected makeRenderTarget failure"}));
    // No failure is armed now, so the target is made and the reflection appears. The renderer must
    // not remember the failure as final, only that it has printed it.
    frame(*renderer, world, host);
    EXPECT_TRUE(renderer->reflections().rendered);
}

} // namespace
