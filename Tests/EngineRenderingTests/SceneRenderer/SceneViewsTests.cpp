// Editor views on the recording device: the view of a camera entity, where
// the views' shadows are aimed, and what one view records and keeps.
#include "EngineAssets/Meshes/Skin.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineRenderingTests/RecordingSceneTest.h"
#include "EngineRenderingTests/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;
using namespace quarn::test;

namespace {

using SceneViewsTest = RecordingSceneTest;

// A camera entity's view: none without a camera; the camera's world matrix
// from its GlobalTransform, else from the world's transforms; near and far
// exchanged under reversed Z; the eye and forward of the view.
TEST(SceneView, OfACameraEntity) {
    World world;
    Entity plain = world.spawn(Transform());
    EXPECT_FALSE(SceneView::camera(plain, world, 1.5f).has_value());

    Camera lens;
    lens.fovY = 0.9f;
    lens.near = 0.5f;
    lens.far = 80;
    lens.clearColor = {0.2f, 0.3f, 0.4f, 1};
    for (bool reversedZ : {false, true}) {
        for (bool propagated : {false, true}) {
            SCOPED_TRACE(std::string(reversedZ ? "reversed Z" : "standard Z") +
                         (propagated ? ", propagated" : ", not propagated"));
            World w;
            Camera camera = lens;
            camera.reversedZ = reversedZ;
            Entity parent = w.spawn(Transform({0, 0, 4}));
            Entity entity = w.spawn(Transform::looking({1, 2, 0}, {1, 0, -4}, {0, 1, 0}), camera);
            w.setParent(entity, parent);
            Mat4 expectedWorld = w.worldMatrix(entity);
            if (propagated) {
                w.propagateTransforms(JobSystem::shared());
                // The propagated matrix wins over transforms changed since.
                w.add(Transform({0, 0, 100}), parent);
            }

            auto view = SceneView::camera(entity, w, 1.5f);
            ASSERT_TRUE(view.has_value());
            Mat4 expectedProjection = reversedZ ? Mat4::perspective(0.9f, 1.5f, 80, 0.5f)
                                                : Mat4::perspective(0.9f, 1.5f, 0.5f, 80);
            EXPECT_EQ(view->projection, expectedProjection);
            EXPECT_EQ(view->view, Camera::viewMatrix(expectedWorld));
            EXPECT_EQ(view->reversedZ, reversedZ);
            EXPECT_EQ(view->clearColor, lens.clearColor);
            EXPECT_EQ(view->viewProjection(), view->projection * view->view);
            EXPECT_LT(length(view->eye() - vec3{1, 2, 4}), 1e-4f);
            EXPECT_LT(length(view->forward() - normalize(vec3{0, -2, -4})), 1e-5f);
        }
    }
}

// Without a focus the views' shadows follow the game camera's view (no
// projection), and the identity view in a world without a camera; a focus
// view brings its own projection and frustum.
TEST_F(SceneViewsTest, ShadowsFollowTheFocusElseTheGameCameraElseTheIdentity) {
    Mat4 focusView = Mat4::lookAt({6, 3, 2}, {0, 0, 0}, {0, 1, 0});
    Mat4 focusProjection = Mat4::perspective(1, 1.5f, 0.1f, 50);
    struct Case {
        const char* name;
        bool withCamera;
        bool withFocus;
    };
    for (Case c : {Case{"game camera", true, false}, Case{"identity", false, false}, Case{"focus", true, true}}) {
        SCOPED_TRACE(c.name);
        World world;
        buildLitScene(world, false, MaterialHandle::default_);
        std::optional<Mat4> gameView;
        if (!c.withCamera) {
            std::vector<Entity> cameras;
            world.query<Camera>([&](Entity entity, const Camera&) { cameras.push_back(entity); });
            for (Entity entity : cameras) world.despawn(entity);
        } else {
            auto found = RenderPrep::findCamera(world, std::nullopt);
            gameView = Camera::viewMatrix(found->world);
        }
        std::optional<SceneView> focus;
        if (c.withFocus) focus = SceneView{focusView, focusProjection, false, {0, 0, 0, 1}};

        ShadowSetup::Focus expected{gameView.value_or(Mat4::identity), std::nullopt, std::nullopt};
        if (focus) expected = {focusView, focusProjection, Frustum(focusProjection * focusView)};
        auto reference = make();
        reference->gather(world);
        SceneRenderer::LightSetup wanted = reference->lightSetup(world, expected);

        auto renderer = make();
        ASSERT_TRUE(device->beginFrame({64, 36}));
        Frame frame(device, std::make_shared<CountingRenderPass>());
        EXPECT_FALSE(renderer->views().has_value());
        renderer->beginViews(world, frame, focus);
        device->endFrame();
        ASSERT_TRUE(renderer->views().has_value());
        const auto& light = renderer->views()->light;
        ASSERT_TRUE(light.shadows.has_value());
        ASSERT_TRUE(wanted.shadows.has_value());
        ASSERT_EQ(light.shadows->tiles.size(), wanted.shadows->tiles.size());
        EXPECT_EQ(light.shadows->stats.cascades, wanted.shadows->stats.cascades);
        for (size_t i = 0; i < light.shadows->tiles.size(); ++i)
            EXPECT_EQ(light.shadows->tiles[i].clip, wanted.shadows->tiles[i].clip) << "tile " << i;
        EXPECT_GE(count(device->commands, "beginDepthPass"), 1) << "the atlas is rendered";
    }
    EXPECT_TRUE(lines.empty());
}

// Without a beginViews a view draws nothing. After one, each view records
// its own pass into its target with its own list, clusters, statistics and
// constants (no motion: previous and current view-projection are the
// view's), and the overlay runs inside the open pass.
TEST_F(SceneViewsTest, EachViewHasItsOwnListClustersAndConstants) {
    auto renderer = make();
    registerMainRoadMaterials(*renderer);
    World world;
    buildMainRoadScene(world, false);
    RenderTarget target(device, 64, 36, false, "view");
    SceneView wide{Mat4::lookAt({0, 6, 10}, {0, 0, 0}, {0, 1, 0}), Mat4::perspective(1, 16.0f / 9, 0.1f, 100), false,
                   {0, 0, 0, 1}};
    // Looking out over the ground's edge, away from every light and object.
    SceneView away{Mat4::lookAt({0, 2, 12}, {0, 2, 30}, {0, 1, 0}), wide.projection, false, {0, 0, 0, 1}};

    ASSERT_TRUE(device->beginFrame({64, 36}));
    Frame frame(device, std::make_shared<CountingRenderPass>());
    device->commands.clear();
    renderer->renderView(wide, target, frame);
    EXPECT_TRUE(device->commands.empty()) << "nothing before the first beginViews";

    renderer->beginViews(world, frame, wide);
    device->commands.clear();
    int overlays = 0;
    auto overlay = [&](RenderPass& pass) {
        ++overlays;
        pass.draw(3, 1);
    };
    renderer->renderView(wide, target, frame, nullptr, overlay);
    std::vector<std::string> wideCommands = device->commands;
    RenderListStats wideList = renderer->viewList().stats();
    size_t wideLights = renderer->viewClusters().lights.size();
    FrameUniforms wideUniforms = *renderer->viewUniforms();
    EXPECT_EQ(renderer->stats().list, wideList);
    EXPECT_EQ(renderer->stats().lights.lights, renderer->viewClusters().stats.lights);

    device->commands.clear();
    renderer->renderView(away, target, frame);
    RenderListStats awayList = renderer->viewList().stats();
    FrameUniforms awayUniforms = *renderer->viewUniforms();
    device->endFrame();

    EXPECT_EQ(overlays, 1);
    ASSERT_FALSE(wideCommands.empty());
    EXPECT_EQ(wideCommands.front(), "beginPass view");
    auto end = std::find(wideCommands.begin(), wideCommands.end(), "endPass");
    ASSERT_NE(end, wideCommands.end());
    EXPECT_EQ(*(end - 1), "draw 3 1 0") << "the overlay draws last, inside the pass";
    EXPECT_EQ(count(wideCommands, "drawIndexed"), wideList.drawCalls);

    EXPECT_EQ(wideList.opaque, 5);
    EXPECT_LT(awayList.opaque, wideList.opaque);
    EXPECT_EQ(renderer->stats().list, awayList) << "the statistics are the last view's";
    EXPECT_EQ(wideLights, 3u);
    EXPECT_TRUE(renderer->viewClusters().isEmpty());

    for (const auto& [u, view] : {std::pair{wideUniforms, wide}, std::pair{awayUniforms, away}}) {
        EXPECT_EQ(u.viewProj, view.viewProjection());
        EXPECT_EQ(u.currentViewProj, view.viewProjection());
        EXPECT_EQ(u.previousViewProj, view.viewProjection());
        vec3 eye = view.eye();
        EXPECT_EQ(u.cameraPos.x, eye.x);
        EXPECT_EQ(u.cameraPos.z, eye.z);
        EXPECT_EQ(u.lightColor.w, 1) << "the sun's cascades";
    }
    EXPECT_EQ(wideUniforms.clusterGrid, (vec4{16, 9, 16, 1}));
    EXPECT_EQ(wideUniforms.clusterScale.x, 16.0f / 64);
    EXPECT_EQ(wideUniforms.viewDepth, -wide.view.row(2));
    // No clustered light in the view: no cluster constants and no light arrays.
    EXPECT_EQ(awayUniforms.clusterGrid, (vec4{0, 0, 0, 0}));
    EXPECT_EQ(awayUniforms.clusterScale, (vec4{0, 0, 0, 0}));
    EXPECT_EQ(awayUniforms.viewDepth, (vec4{0, 0, 0, 0}));
    EXPECT_TRUE(lines.empty());
}

// Editor views rendered between the game view's offscreen passes and its
// main pass reuse the frame's gather: the game's moving cube and bending
// bar keep their motion (previous differs from current), and the views'
// frame leaves the motion history where the game's gather put it.
TEST_F(SceneViewsTest, ViewsKeepTheGameViewsMotion) {
    auto renderer = make();
    renderer->registerMesh(skinnedBar(), "bar");
    World world;
    buildLitScene(world, false, MaterialHandle::default_);
    Entity cube = world.spawn(Transform({0, 0.5f, 1}), MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
    Entity shoulder = world.spawn(Transform());
    Entity elbow = world.spawn(Transform({0, 1, 0}));
    Entity bar = world.spawn(Transform(), MeshRenderer(MeshHandle("bar"), MaterialHandle::default_));
    world.add(Skin({shoulder, elbow}, {Mat4::identity, Mat4::translation({0, -1, 0})}), bar);
    TestSceneHost host(device, {64, 36});
    RenderTarget target(device, 64, 36, false, "view");
    SceneView side{Mat4::lookAt({6, 2, 0}, {0, 0, 0}, {0, 1, 0}), Mat4::perspective(1, 16.0f / 9, 0.1f, 100), false,
                   {0, 0, 0, 1}};
    for (int step = 0; step < 3; ++step) {
        world.modify<Transform>(cube, [&](Transform& t) { t.position.x = 0.3f * float(step); });
        world.modify<Transform>(elbow, [&](Transform& t) { t.rotation = Quat(0.4f * float(step), {0, 0, 1}); });
        world.propagateTransforms(JobSystem::shared());
        ASSERT_TRUE(device->beginFrame({64, 36}));
        Frame frame(device, std::make_shared<CountingRenderPass>());
        renderer->renderOffscreen(world, host, frame);
        const int64_t motionFrame = renderer->prep().motion.frame();
        renderer->beginViews(world, frame);
        renderer->renderView(side, target, frame);
        renderer->renderView(side, target, frame);
        auto pass = device->beginScreenPass(host.clearColor(), host.clearDepth());
        renderer->draw(*pass);
        device->endPass();
        device->endFrame();
        EXPECT_EQ(renderer->prep().motion.frame(), motionFrame) << "the views gathered again";
        if (step == 0) continue;
        const auto& items = renderer->prep().items;
        auto moved = std::find_if(items.begin(), items.end(), [&](const RenderItem& i) { return i.entity == cube; });
        ASSERT_NE(moved, items.end());
        EXPECT_NE(moved->instance.previousModel, moved->instance.model) << "step " << step;
        ASSERT_EQ(renderer->prep().skins.size(), 1u);
        EXPECT_NE(renderer->prep().skins[0].previousJoints, renderer->prep().skins[0].joints) << "step " << step;
    }
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

} // namespace
