// Swaying and painted surfaces on the Vulkan device (lavapipe in CI) with
// validation: frames read back and compared by pixel.
#include "EngineAssets/SceneEnvironment.h"
#include "EngineRendering/SceneRenderer.h"
#include "SceneTestSupport.h"
#include "SceneVulkanTest.h"

using namespace quarn;
using namespace quarn::test;

namespace {

using Pixel = std::array<int, 4>;

class SceneSurfaceVulkanTest : public SceneVulkanTest {
protected:
    std::shared_ptr<SceneRenderer> make() {
        auto renderer = std::make_shared<SceneRenderer>(shared(), RenderQuality::low);
        renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
        return renderer;
    }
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
    Material plant;
    plant.wind = MaterialWind(1, 4, 1, {0, -0.5f, 0}, {0, 1, 0});
    renderer->registerMaterial(plant, "plant");
    MeshGeometry cube = MeshGeometry::cube(1);
    cube.paint = std::vector<VertexPaint>(cube.vertices.size(), VertexPaint{{0.1f, 1, 0.1f, 1}, {1, 1, 1, 0}});
    renderer->registerMesh(cube, "painted cube");

    std::optional<Image> images[2][2];
    for (int storm = 0; storm < 2; ++storm) {
        World world;
        SceneEnvironment environment;
        environment.wind = Wind({1, 0, 0}, storm ? 10.0f : 0.0f, 0);
        world.spawn(environment);
        buildLitScene(world, false, MaterialHandle("plant"));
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

} // namespace
