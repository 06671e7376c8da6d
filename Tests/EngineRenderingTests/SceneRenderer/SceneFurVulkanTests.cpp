// Fur on the Vulkan device (lavapipe in CI) with validation: shells drawn
// as one instanced batch over a sphere, compared by pixel with the bare
// sphere, and shells over a skinned bar following its bend.
#include "EngineAssets/Meshes/MaterialFur.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "EngineRenderingTests/SceneVulkanTest.h"

using namespace quarn;
using namespace quarn::test;

namespace {

using Pixel = std::array<int, 4>;

/// The pixels of the right half (the sphere's) that are not the clear colour.
struct Covered {
    int64_t count = 0;
    int64_t left = INT64_MAX, right = -1;
    int64_t greenish = 0, reddish = 0;
};

class SceneFurVulkanTest : public SceneVulkanTest {
protected:
    static Covered covered(const Image& image);
    static Material greenFur(float length) {
        GroomBuild groom;
        groom.length = length;
        groom.rootColor = {0.1f, 0.8f, 0.2f};
        groom.tipColor = {0.3f, 1.0f, 0.3f};
        groom.gravity = 0;
        Material fur;
        fur.fur = MaterialFur(groom);
        return fur;
    }
};

Covered SceneFurVulkanTest::covered(const Image& image) {
    Covered c;
    const Pixel clear = pixel(image, 1, 1);
    for (int64_t y = 0; y < image.height(); ++y)
        for (int64_t x = image.width() / 2; x < image.width(); ++x) {
            Pixel p = pixel(image, x, y);
            if (p == clear) continue;
            ++c.count;
            c.left = std::min(c.left, x);
            c.right = std::max(c.right, x);
            c.greenish += p[1] > p[0] + 20;
            c.reddish += p[0] > p[1] + 20;
        }
    return c;
}

// Green shells over a red sphere: the fur covers the sphere, reaches past
// its silhouette, and all its layers are one instanced batch.
TEST_F(SceneFurVulkanTest, ShellsGrowOverTheBaseMesh) {
    auto renderer = std::make_shared<SceneRenderer>(shared(), RenderQuality::low);
    renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
    Material red;
    red.baseColor = {0.9f, 0.1f, 0.1f, 1};
    renderer->registerMaterial(red, "red");
    Material fur = greenFur(0.15f);
    renderer->registerMaterial(fur, "fur");

    std::optional<Image> images[2];
    for (int furred = 0; furred < 2; ++furred) {
        World world;
        buildLitScene(world, false, MaterialHandle("red"));
        if (furred) {
            std::vector<Entity> spheres;
            world.query<MeshRenderer>([&](Entity e, const MeshRenderer& r) {
                if (r.mesh == MeshHandle::sphere) spheres.push_back(e);
            });
            for (Entity e : spheres) world.add(GroomRenderer(MaterialHandle("fur")), e);
        }
        TestSceneHost host(shared(), {160, 90}, RenderQuality::low);
        images[furred] = renderFrame(*renderer, world, host);
        ASSERT_TRUE(images[furred]);
    }
    const std::vector<RenderBatch>& opaque = renderer->list().opaque();
    ASSERT_EQ(opaque.size(), 3u) << "cube, sphere, and the fur";
    EXPECT_EQ(opaque[2].count, fur.fur->traits().shellLevels[0] + 1);

    Covered bare = covered(*images[0]), furry = covered(*images[1]);
    EXPECT_EQ(bare.greenish, 0);
    EXPECT_GT(bare.reddish, 500);
    EXPECT_GT(furry.greenish, bare.reddish) << "fur covers the sphere and more";
    EXPECT_LT(furry.reddish, bare.reddish / 2);
    EXPECT_LT(furry.left, bare.left - 2) << "the fur reaches past the silhouette";
    EXPECT_GT(furry.right, bare.right + 2);
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

// Green shells over a red skinned bar bent 90 degrees at the elbow: the fur
// is posed with the bar, so it lies across beside the elbow, nothing is
// left where the upper half stood, and it hides the red base. Springs
// trailing the bend still draw inside the frame.
TEST_F(SceneFurVulkanTest, SkinnedShellsFollowTheBend) {
    auto renderer = std::make_shared<SceneRenderer>(shared(), RenderQuality::low);
    renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
    BarScene bar(*renderer);
    renderer->registerMaterial(greenFur(0.1f), "fur");
    bar.world.add(GroomRenderer(MaterialHandle("fur")), bar.mesh);
    TestSceneHost host(shared(), {BarScene::size, BarScene::size}, RenderQuality::low);
    auto green = [](const Pixel& p) { return p[1] > p[0] + 20 && p[1] > p[2]; };
    const vec3 upper{0, 1.6f, 0.25f}, across{-0.6f, 1, 0.25f}, lower{0, 0.5f, 0.25f};

    std::optional<Image> frames[3];
    for (int step = 0; step < 3; ++step) {
        bar.bend(step == 0 ? 0.0f : float(M_PI / 2));
        renderer->windClock = 1 + 0.05f * float(step);
        frames[step] = renderFrame(*renderer, bar.world, host);
        ASSERT_TRUE(frames[step]);
        EXPECT_TRUE(green(bar.at(*frames[step], lower))) << step << ::testing::PrintToString(bar.at(*frames[step], lower));
    }
    const auto& opaque = renderer->list().opaque();
    ASSERT_EQ(opaque.size(), 2u) << "the bar, then all its fur layers";
    EXPECT_GE(opaque[1].skin, 0);
    EXPECT_GT(opaque[1].count, 1);
    EXPECT_TRUE(green(bar.at(*frames[0], upper)));
    EXPECT_FALSE(green(bar.at(*frames[0], across)));
    for (int step = 1; step < 3; ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(bar.at(*frames[step], upper), pixel(*frames[step], 0, 0)) << "no fur is left where the upper half stood";
        EXPECT_TRUE(green(bar.at(*frames[step], across))) << ::testing::PrintToString(bar.at(*frames[step], across));
    }
    int64_t reddish = 0;
    for (int64_t y = 0; y < 96; ++y)
        for (int64_t x = 0; x < 96; ++x) {
            Pixel p = pixel(*frames[2], x, y);
            reddish += p[0] > p[1] + 20;
        }
    EXPECT_LT(reddish, 20) << "the fur hides the base";
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

} // namespace
