// Swaying and painted surfaces and line meshes on the Vulkan device (lavapipe in CI) with
// validation: frames read back and compared by pixel.
#include "EngineAssets/Components/SceneEnvironment.h"
#include "EngineAssets/Meshes/Skin.h"
#include "EngineRendering/Effects/LineRenderer.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "EngineRenderingTests/SceneVulkanTest.h"

#include <cmath>

using namespace quarn;
using namespace quarn::test;

namespace {

using Pixel = std::array<int, 4>;

class SceneSurfaceVulkanTest : public SceneVulkanTest {
protected:
    std::shared_ptr<SceneRenderer> make() { return makeRenderer(RenderQuality::low); }
    static int64_t differing(const Image& a, const Image& b) {
        int64_t count = 0;
        for (int64_t y = 0; y < a.height(); ++y)
            for (int64_t x = 0; x < a.width(); ++x) count += pixel(a, x, y) != pixel(b, x, y);
        return count;
    }
};

// Under a storm the swaying sphere moves between two wind times; in calm
// air the same two times give the same picture. The cube's paint colour
// shows through the white material.
TEST_F(SceneSurfaceVulkanTest, SwayingSphereMovesAndPaintShows) {
    auto renderer = make();
    registerPlantMaterial(*renderer);
    MeshGeometry cube = MeshGeometry::cube(1);
    cube.paint = std::vector<VertexPaint>(cube.vertices.size(), VertexPaint{{0.1f, 1, 0.1f, 1}, {1, 1, 1, 0}});
    renderer->registerMesh(cube, "painted cube");

    std::optional<Image> images[2][2];
    for (int storm = 0; storm < 2; ++storm) {
        World world;
        buildSwayingScene(world, storm ? 10.0f : 0.0f);
        world.queryMutating<MeshRenderer>([](Entity, MeshRenderer& r) {
            if (r.mesh == MeshHandle::cube) r.mesh = MeshHandle("painted cube");
        });
        TestSceneHost host(shared(), {160, 90}, RenderQuality::low);
        for (int t = 0; t < 2; ++t) {
            renderer->windClock = t ? 2.0f : 0.5f;
            images[storm][t] = renderFrame(*renderer, world, host);
            ASSERT_TRUE(images[storm][t]);
        }
    }
    EXPECT_EQ(differing(*images[0][0], *images[0][1]), 0) << "calm air holds still";
    EXPECT_GT(differing(*images[1][0], *images[1][1]), 50) << "the storm sways the sphere";
    Pixel painted = pixel(*images[0][0], 52, 28);
    EXPECT_GT(painted[1], painted[0] + 60) << ::testing::PrintToString(painted);
    EXPECT_GT(painted[1], painted[2] + 60) << ::testing::PrintToString(painted);
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

// The bar's upper half turned 90 degrees at the elbow lies across where
// the straight bar had nothing, and leaves empty the place it stood; the
// skin block carries the red material to the fragment stage.
TEST_F(SceneSurfaceVulkanTest, TwoJointBarPosedAtNinetyDegreesRendersBent) {
    auto renderer = make();
    BarScene bar(*renderer);
    TestSceneHost host(shared(), {BarScene::size, BarScene::size}, RenderQuality::low);
    auto covered = [](const Pixel& p) { return p[0] > p[1] + 40 && p[0] > p[2] + 40; };
    const vec3 upper{0, 1.6f, 0.15f}, across{-0.6f, 1, 0.15f}, lower{0, 0.5f, 0.15f};

    std::optional<Image> frames[2];
    for (int bent = 0; bent < 2; ++bent) {
        bar.bend(bent ? float(M_PI / 2) : 0.0f);
        frames[bent] = renderFrame(*renderer, bar.world, host);
        ASSERT_TRUE(frames[bent]);
        EXPECT_TRUE(covered(bar.at(*frames[bent], lower))) << ::testing::PrintToString(bar.at(*frames[bent], lower));
    }
    EXPECT_TRUE(covered(bar.at(*frames[0], upper)));
    EXPECT_FALSE(covered(bar.at(*frames[0], across)));
    EXPECT_FALSE(covered(bar.at(*frames[1], upper))) << "the upper half left";
    EXPECT_TRUE(covered(bar.at(*frames[1], across))) << "and lies across";
    EXPECT_EQ(bar.at(*frames[1], upper), pixel(*frames[1], 0, 0)) << "clear colour where it stood";
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

// A red cable hangs between two points level with the camera: its middle
// sags below the chord, a straight one crosses the middle, and a removed
// one leaves the clear colour.
TEST_F(SceneSurfaceVulkanTest, HangingCableDrawsWhereItsSagPutsIt) {
    auto renderer = make();
    BarScene bar(*renderer);
    bar.world.despawn(bar.mesh);
    LineRenderer cable;
    cable.points = {{-1.5f, 0, 0}, {1.5f, 0, 0}};
    cable.width = 0.2f;
    cable.sag = 0.6f;
    cable.material = MaterialHandle("red");
    Entity line = bar.world.spawn(Transform({0, 1, 0}), cable);
    bar.world.propagateTransforms(JobSystem::shared());
    TestSceneHost host(shared(), {BarScene::size, BarScene::size}, RenderQuality::low);
    auto covered = [](const Pixel& p) { return p[0] > p[1] + 40 && p[0] > p[2] + 40; };
    const vec3 chord{0, 1, 0}, sagged{0, 0.4f, 0}, end{-1.4f, 1, 0};

    std::optional<Image> hanging = renderFrame(*renderer, bar.world, host);
    ASSERT_TRUE(hanging);
    EXPECT_TRUE(covered(bar.at(*hanging, sagged))) << ::testing::PrintToString(bar.at(*hanging, sagged));
    EXPECT_TRUE(covered(bar.at(*hanging, end)));
    EXPECT_EQ(bar.at(*hanging, chord), pixel(*hanging, 0, 0)) << "nothing along the chord";

    bar.world.modify<LineRenderer>(line, [](LineRenderer& l) { l.sag = 0; });
    std::optional<Image> straight = renderFrame(*renderer, bar.world, host);
    ASSERT_TRUE(straight);
    EXPECT_TRUE(covered(bar.at(*straight, chord)));
    EXPECT_FALSE(covered(bar.at(*straight, sagged)));

    bar.world.remove<LineRenderer>(line);
    std::optional<Image> removed = renderFrame(*renderer, bar.world, host);
    ASSERT_TRUE(removed);
    EXPECT_EQ(bar.at(*removed, chord), pixel(*removed, 0, 0));
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

} // namespace
