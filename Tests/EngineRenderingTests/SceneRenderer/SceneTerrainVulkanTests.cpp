// The terrain splat program on the Vulkan device (lavapipe in CI) with
// validation: two layers blended by a weight map, seen from above.
#include "EngineAssets/Materials/TerrainSplat.h"
#include "EngineBackendsTests/VulkanTestSupport.h"
#include "EngineGraphics/RenderDevice+Textures.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineRenderingTests/SceneTestSupport.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// Draws one ground plane through a splat material and reads the frame back to compare two pixels.
// The texture slots carry the layer atlas, the weight map and a blank third image. Materials and
// meshes are registered under string names, which the spawned entity's handles must repeat. The
// frame runs in order: capture request, offscreen passes, screen pass, endFrame.
class SceneTerrainVulkanTest : public VulkanTest {
protected:
    std::shared_ptr<RenderDevice> shared() {
        // The empty deleter leaves ownership with the fixture, so no copy of this pointer may
        // outlive the fixture's device.
        return std::shared_ptr<RenderDevice>(device.get(), [](RenderDevice*) {});
    }
};

// The weight map gives the left half to the red layer and the right half to
// the blue one; the terrain shows each where its weight says.
TEST_F(SceneTerrainVulkanTest, EachLayerShowsWhereItsWeightMapSays) {
    auto renderer = std::make_shared<SceneRenderer>(shared(), RenderQuality::low);
    std::vector<std::string> lines;
    renderer->messageSink = [&](const std::string& line) { lines.push_back(line); };

    TerrainSplat splat({1, 1}, {false, false}, {4, 4}, 2, 16);
    auto program = splat.program(0, 0.9f, 1);
    ASSERT_TRUE(program);
    Image layers = TerrainSplat::atlas({}, {{1, 0, 0}, {0, 0, 1}}, splat.cellSize);
    // One RGBA texel per half, one channel per layer: the left texel's red 255 selects layer 0
    // (red), the right texel's green 255 selects layer 1 (blue).
    Image weights(2, 1, {255, 0, 0, 0, 0, 255, 0, 0});
    Image none(1, 1, {0, 0, 0, 0});
    Material terrain;
    terrain.shading = ShadingModel::pbr;
    terrain.graph = std::make_shared<const MaterialGraphProgram>(*program);
    terrain.texture = makeTexture(*device, layers, true, false);
    terrain.metallicRoughnessTexture = makeTexture(*device, weights, false, false);
    terrain.emissiveTexture = makeTexture(*device, none, false, false);
    renderer->registerMaterial(terrain, "terrain");
    renderer->registerMesh(MeshGeometry::plane(4, 1), "ground");

    World world;
    // The camera looks straight down, so up must be -Z; +Y would be parallel to the view axis.
    // World +X then lies to the right in the image.
    world.spawn(Transform::looking({0, 4, 0}, {0, 0, 0}, {0, 0, -1}), Camera());
    DirectionalLight sun;
    sun.direction = vec3{0, -1, 0};
    sun.intensity = 1;
    world.spawn(Transform(), sun);
    world.spawn(Transform(), MeshRenderer(MeshHandle("ground"), MaterialHandle("terrain")));
    world.propagateTransforms(JobSystem::shared());
    TestSceneHost host(shared(), {96, 64}, RenderQuality::low);

    device->setCaptureNextFrame(true);
    ASSERT_TRUE(device->beginFrame(host.renderSize()));
    Frame frame(shared(), std::make_shared<CountingRenderPass>());
    renderer->renderOffscreen(world, host, frame);
    auto pass = device->beginScreenPass(host.clearColor(), host.clearDepth());
    renderer->draw(*pass);
    auto image = device->endFrame();
    ASSERT_TRUE(image);
    // Both samples sit 18 pixels from the centre column 48, clear of the blend between the halves.
    auto left = pixel(*image, 30, 32), right = pixel(*image, 66, 32);
    EXPECT_GT(left[0], left[2] + 60) << ::testing::PrintToString(left);
    EXPECT_GT(right[2], right[0] + 60) << ::testing::PrintToString(right);
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

} // namespace
