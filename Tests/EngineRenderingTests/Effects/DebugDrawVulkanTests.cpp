// Debug drawing on the Vulkan device (lavapipe in CI) with validation: a
// depth-tested line behind a box, labels in the bundled font, a physics
// debug list over the scene and the ground grid, each against a committed
// reference.
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineRenderingTests/ReferenceImage.h"
#include "EngineRenderingTests/SceneVulkanTest.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// Tests below address pixels by position, so these sizes and their coordinates belong together:
// the middle of the frame is (80, 48), and the reference images were taken at this size. Changing
// either number moves the sampled points.
constexpr int64_t debugWidth = 160, debugHeight = 96;
constexpr vec4 debugGreen{0, 1, 0, 1};

// Pixels are four bytes each, stored row after row without padding. In a 160 wide image, (45, 48)
// starts at byte (48 * 160 + 45) * 4 = 30900. The bytes are widened to int so that they compare
// and print as numbers. Nothing checks the range of x and y, so callers must stay inside the
// image.
std::array<int, 4> debugPixel(const Image& image, int64_t x, int64_t y) {
    const uint8_t* p = image.pixels().data() + size_t((y * image.width() + x) * 4);
    return {p[0], p[1], p[2], p[3]};
}
// Thresholds instead of an exact colour leave room for blending at the edges of a line.
bool isDebugGreen(const std::array<int, 4>& p) { return p[1] > 200 && p[0] < 80 && p[2] < 80; }

/// A grey unit cube at the origin seen from (0, 0, 5) under a sun.
void buildDebugBox(World& world) {
    Camera camera;
    camera.clearColor = {0.1f, 0.1f, 0.1f, 1};
    camera.far = 100;
    world.spawn(Transform({0, 0, 5}), camera);
    DirectionalLight sun;
    sun.direction = vec3{0.2f, -1.0f, -0.5f};
    sun.castsShadows = false;
    world.spawn(Transform(), sun);
    world.spawn(Transform(), MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
    // Runs after the last spawn, so that the camera, the sun and the cube all have their world
    // transforms before the first frame.
    world.propagateTransforms(JobSystem::shared());
}

/// The box scene with its renderer and host; `frame()` renders the host's list over it.
class DebugDrawVulkanTest : public SceneVulkanTest {
protected:
    void SetUp() override {
        SceneVulkanTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be asked for here before a renderer and a host are built on the shared device.
        if (IsSkipped() || HasFatalFailure()) return;
        renderer = makeRenderer(RenderQuality::low);
        host = std::make_unique<TestSceneHost>(shared(), PixelSize{debugWidth, debugHeight});
        buildDebugBox(world);
    }
    // The renderer lets go of its GPU objects before the device goes.
    void TearDown() override {
        renderer.reset();
        host.reset();
        SceneVulkanTest::TearDown();
    }
    std::optional<Image> frame() { return renderFrame(*renderer, world, *host); }
    DebugDraw& list() { return host->debugDraw(); }
    /// Pixels that differ between two frames, in the rows from `firstRow` on.
    static int64_t changedPixels(const Image& a, const Image& b, int64_t firstRow = 0) {
        // Counts a pixel once however many channels differ. Both images must have the fixture's
        // size, since the loops run over debugWidth and debugHeight and not over the images' own
        // dimensions.
        int64_t changed = 0;
        for (int64_t y = firstRow; y < debugHeight; ++y)
            for (int64_t x = 0; x < debugWidth; ++x) changed += debugPixel(a, x, y) != debugPixel(b, x, y);
        return changed;
    }

    std::shared_ptr<SceneRenderer> renderer;
    std::unique_ptr<TestSceneHost> host;
    World world;
};

TEST_F(DebugDrawVulkanTest, ADepthTestedLineBehindABoxShowsOnlyWhereTheBoxLeavesItVisible) {
    // Behind the box, at the height of its middle, 3 pixels wide.
    list().line({-3, 0, -1}, {3, 0, -1}, debugGreen, {3, false, DebugDepth::tested});
    auto image = frame();
    ASSERT_TRUE(image);
    const int64_t row = debugHeight / 2;
    EXPECT_FALSE(isDebugGreen(debugPixel(*image, debugWidth / 2, row))) << "hidden by the box";
    EXPECT_TRUE(isDebugGreen(debugPixel(*image, 45, row))) << "left of the box";
    // Column 115, the mirror image of column 45 about the middle column 80.
    EXPECT_TRUE(isDebugGreen(debugPixel(*image, debugWidth - 45, row))) << "right of the box";
    EXPECT_FALSE(isDebugGreen(debugPixel(*image, 45, row - 10))) << "a few pixels wide, no more";
    expectMatchesReference(*image, "debug_line_behind_box");
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

TEST_F(DebugDrawVulkanTest, LabelsDrawInTheBundledFontOverTheScene) {
    list().text("Quarn", {0, 0, 0}, {1, 1, 1, 1}, 20, 0, vec4(0, 0, 0, 1));
    auto image = frame();
    ASSERT_TRUE(image);
    // Counts inside a 60 by 24 pixel window around the middle of the frame, where the world origin
    // projects. Minimum counts show that both text and shadow were drawn, while the exact glyph
    // shapes are left to the reference image.
    int64_t bright = 0, dark = 0;
    for (int64_t y = debugHeight / 2 - 12; y < debugHeight / 2 + 12; ++y)
        for (int64_t x = debugWidth / 2 - 30; x < debugWidth / 2 + 30; ++x) {
            auto p = debugPixel(*image, x, y);
            bright += p[0] > 230 && p[1] > 230 && p[2] > 230;
            dark += p[0] < 10 && p[1] < 10 && p[2] < 10;
        }
    EXPECT_GT(bright, 40) << "the glyphs";
    EXPECT_GT(dark, 20) << "their shadow";
    expectMatchesReference(*image, "debug_label");
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

TEST_F(DebugDrawVulkanTest, APhysicsDebugListDrawsOverTheScene) {
    // Must be rendered before anything is added to the list, because frame() draws the host's list
    // over the scene.
    auto bare = frame();
    ASSERT_TRUE(bare);

    PhysicsWorld physics;
    BodyDescriptor body;
    body.motion = MotionType::staticBody;
    body.shape = ColliderShape::box({0.75f, 0.75f, 0.75f});
    physics.addBody(body);
    PhysicsWorld::DebugColors colors;
    physics.drawDebug(list(), PhysicsDebugOptions::colliders, colors, 1000);
    // Tells a collider that produced no debug lines apart from lines that were produced but not
    // rendered.
    ASSERT_FALSE(list().isEmpty());
    auto drawn = frame();
    ASSERT_TRUE(drawn);
    EXPECT_GT(changedPixels(*bare, *drawn), 100) << "the collider's outline";
    expectMatchesReference(*drawn, "debug_physics_box");
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

TEST_F(DebugDrawVulkanTest, TheGridDrawsOnItsPlaneBelowTheCamera) {
    auto bare = frame();
    ASSERT_TRUE(bare);
    DebugGrid grid;
    grid.height = -0.5f;
    grid.spacing = 0.5f;
    grid.majorEvery = 4;
    grid.fadeDistance = 30;
    grid.minorColor = {0.6f, 0.6f, 0.6f, 1};
    grid.majorColor = {1, 1, 1, 1};
    grid.xAxisColor = {1, 0, 0, 1};
    grid.zAxisColor = {0, 0, 1, 1};
    list().grid = grid;
    auto drawn = frame();
    ASSERT_TRUE(drawn);
    // The camera looks level from y = 0, so the horizon is at the middle row 48; four rows of
    // slack make this 44.
    const int64_t horizon = debugHeight / 2 - 4;
    // All changed pixels minus those from row 44 down leaves the changes in rows 0 to 43, which
    // must be none.
    EXPECT_EQ(changedPixels(*bare, *drawn) - changedPixels(*bare, *drawn, horizon), 0) << "the plane lies below the eye";
    EXPECT_GT(changedPixels(*bare, *drawn, horizon), 200);
    expectMatchesReference(*drawn, "debug_grid");
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

} // namespace
