// A starter-tile map drawn by the tilemap drawer through the sprite renderer
// on the Vulkan device (lavapipe in CI) with validation: animated, flipped
// and turned cells, and a half-transparent layer over them, against one
// committed reference.
#include "EngineRendering/Sprites/TilemapSpriteDrawer.h"

#include "EngineAssets/Tilemaps/TilemapStarter.h"
#include "EngineBackendsTests/VulkanTestSupport.h"
#include "EngineRendering/Sprites/SpriteRenderer.h"
#include "EngineRenderingTests/ReferenceImage.h"

using namespace quarn;
using namespace quarn::test;

namespace {

constexpr int64_t tilemapFrameWidth = 96, tilemapFrameHeight = 64;

class TilemapVulkanTest : public VulkanTest {
protected:
    std::shared_ptr<RenderDevice> shared() {
        return std::shared_ptr<RenderDevice>(device.get(), [](RenderDevice*) {});
    }
};

TEST_F(TilemapVulkanTest, AStarterMapFrameMatchesTheReference) {
    const Image image = TilemapStarter::image();
    const TilesetLayout layout(image.width(), image.height(), 16, 16, 0, 0);
    auto atlas = std::make_shared<SpriteAtlas>(*device, image, layout, SamplerFilter::nearest, 16);

    // 6 × 4 cells of one unit: dirt ground, a stone row with a turned and a
    // flipped ramp, water (frame 23 at 0.3 s), a torch and a coin, and a
    // half-transparent brick layer over the right half.
    const int64_t flipX = int64_t(1) << 16, turn = int64_t(1) << 18;
    Tilemap map;
    map.columns = 6;
    map.rows = 4;
    map.pixelsPerUnit = 16;
    map.chunkSize = 2;
    map.tileset = TilemapStarter::tileset("starter.png");
    TilemapLayer ground;
    ground.data = {-1, 26, -1, 28, -1, 31,           //
                   16, 19, 20 | flipX, 19 | turn, 18, 31, //
                   22, 22, 3, 7, 11, 15,             //
                   6, 5, 14, 13, 12, 21};
    TilemapLayer bricks;
    bricks.data = {-1, -1, -1, -1, 17, 17, //
                   -1, -1, -1, -1, -1, -1, //
                   -1, -1, -1, -1, 17, -1, //
                   -1, -1, -1, -1, -1, -1};
    bricks.opacity = 0.5f;
    map.layers = {ground, bricks};
    TilemapSpriteDrawer drawer(map, atlas);

    SpriteRenderer renderer(shared(), SpriteRenderer::DepthMode::none());
    const SpriteCamera camera({3, 2}, 16, 0, {float(tilemapFrameWidth), float(tilemapFrameHeight)});
    device->setCaptureNextFrame(true);
    ASSERT_TRUE(device->beginFrame({tilemapFrameWidth, tilemapFrameHeight}));
    auto pass = device->beginScreenPass({0.1f, 0.1f, 0.15f, 1}, 1);
    EXPECT_EQ(drawer.draw(renderer.batch(), &camera, 0.3f), 24);
    EXPECT_EQ(renderer.render(*pass, camera.viewProjection()).sprites, 24);
    auto frame = device->endFrame();
    device->waitIdle();
    ASSERT_TRUE(frame);
    expectMatchesReference(*frame, "tilemap_starter_frame");
}

} // namespace
