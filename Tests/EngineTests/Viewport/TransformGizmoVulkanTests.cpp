// The gizmo drawn over a scene by the scene renderer's editor view on the
// Vulkan device (lavapipe in CI, validation on), read back by pixel.
#include "EngineRenderingTests/SceneVulkanTest.h"
#include "GizmoTestSupport.h"

#include <cmath>

using namespace quarn;
using namespace quarn::test;

namespace {

constexpr int64_t gizmoFrameWidth = 320, gizmoFrameHeight = 240;

float gizmoLinear(int value) {
    const float c = float(value) / 255;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

class TransformGizmoVulkanTest : public SceneVulkanTest {
protected:
    void TearDown() override {
        renderer.reset();
        SceneVulkanTest::TearDown();
    }

    /// One editor view of the world with the list drawn over it, read back.
    std::optional<Image> renderView(World& world, const SceneView& view, const DebugDraw& list) {
        if (!device->beginFrame({gizmoFrameWidth, gizmoFrameHeight})) return std::nullopt;
        std::optional<Image> image;
        {
            Frame frame(shared(), std::make_shared<CountingRenderPass>());
            renderer->beginViews(world, frame);
            RenderTarget target(shared(), gizmoFrameWidth, gizmoFrameHeight, false, "gizmo view");
            renderer->renderView(view, target, frame, &list);
            frame.readBack(target, [&](Image read) { image = std::move(read); });
            device->endFrame();
        }
        return image;
    }

    std::shared_ptr<SceneRenderer> renderer;
};

} // namespace

TEST_F(TransformGizmoVulkanTest, TheHoveredArrowShowsItsHighlightOverTheCubeItStandsIn) {
    renderer = makeRenderer(RenderQuality::low);
    World world;
    DirectionalLight sun;
    sun.direction = vec3{0.2f, -1.0f, -0.5f};
    sun.castsShadows = false;
    world.spawn(Transform(), sun);
    // A cube of side 3 around the gizmo: the arrows lie inside it or behind
    // its front face, so only drawing over the scene shows them.
    const Entity cube = world.spawn(Transform(vec3(0), Quat::identity, vec3(3)),
                                    MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
    world.propagateTransforms(JobSystem::shared());

    const SceneView sceneView{Mat4::lookAt({0, 0, 4}, {0, 0, 0}, {0, 1, 0}),
                              Mat4::perspective(1.0471976f, float(gizmoFrameWidth) / float(gizmoFrameHeight), 0.1f, 100),
                              false, {0, 0, 0, 1}};
    const ViewportProjection view(sceneView, {float(gizmoFrameWidth), float(gizmoFrameHeight)}, 1);

    TransformGizmo gizmo;
    const std::vector<Entity> selection{cube};
    const GizmoFrame f = *gizmo.frame(view, world, selection, std::nullopt);
    const std::array<float, 2> onArrow = gizmoScreen(view, f.origin + 0.5f * f.length * f.axes[0]);
    gizmo.handle(gizmoPointer(onArrow, ViewportPointer::Phase::moved), view, world, selection, std::nullopt);
    ASSERT_EQ(gizmo.hovered(), GizmoHandle::axis(0));
    DebugDraw list;
    gizmo.draw(list, view, world, selection, std::nullopt);

    const std::optional<Image> image = renderView(world, sceneView, list);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width(), gizmoFrameWidth);
    auto linearAt = [&](const vec3& p) {
        const std::array<float, 2> s = gizmoScreen(view, p);
        const int64_t x = int64_t(s[0]), y = int64_t(s[1]);
        const uint8_t* px = image->pixels().data() + (y * image->width() + x) * 4;
        return vec3(gizmoLinear(px[0]), gizmoLinear(px[1]), gizmoLinear(px[2]));
    };
    // Near the tip of each cone, in front of the cube's face.
    const vec3 hovered = linearAt(f.origin + 0.85f * f.length * f.axes[0]);
    const vec3 resting = linearAt(f.origin + 0.85f * f.length * f.axes[1]);
    const vec4 h = gizmo.style.highlightColor, green = gizmo.style.axisColors[1];
    expectNearVec(hovered, {h.x, h.y, h.z}, 0.03f, "the hovered arrow's highlight");
    expectNearVec(resting, {green.x, green.y, green.z}, 0.03f, "the other arrow's own colour");
    // The cube is behind them: its lit face away from the gizmo, the clear
    // colour beside it.
    const vec3 face = linearAt({-0.9f, -0.9f, 1.5f});
    EXPECT_GT(face.x + face.y + face.z, 0.05f) << "the lit cube";
    const uint8_t* beside = image->pixels().data() + (gizmoFrameHeight / 2 * image->width() + 5) * 4;
    EXPECT_LT(int(beside[0]) + beside[1] + beside[2], 6) << "the clear colour";
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}
