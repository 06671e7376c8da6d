// Fur on the Vulkan device (lavapipe in CI) with validation: shells drawn
// as one instanced batch over a sphere, compared by pixel with the bare
// sphere.
#include "EngineAssets/MaterialFur.h"
#include "EngineRendering/SceneRenderer.h"
#include "SceneTestSupport.h"
#include "SceneVulkanTest.h"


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
    GroomBuild groom;
    groom.length = 0.15f;
    groom.rootColor = {0.1f, 0.8f, 0.2f};
    groom.tipColor = {0.3f, 1.0f, 0.3f};
    groom.gravity = 0;
    Material fur;
    fur.fur = MaterialFur(groom);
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

} // namespace
