// Sprites on the Vulkan device (lavapipe in CI) with validation: the three
// blend modes, flips, draw orders and a depth test against a cleared depth
// buffer, in both depth directions, against one committed reference.
#include "EngineRendering/Sprites/SpriteRenderer.h"

#include "EngineBackendsTests/VulkanTestSupport.h"
#include "EngineRenderingTests/ReferenceImage.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// At the 8 pixels per unit used below, the view spans 12 × 8 world units.
constexpr int64_t spriteFrameWidth = 96, spriteFrameHeight = 64;

// 4 × 4: red top-left, green top-right, blue bottom-left, yellow bottom-right.
Image spriteQuadrants() {
    // Rows run from the top down, so y = 0 is the upper edge of the picture.
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool right = x >= 2, bottom = y >= 2;
            // Red is set for the red and the yellow quadrant; yellow gets its green from the line
            // below, which covers the whole right half.
            const uint8_t r = (!bottom && !right) || (bottom && right) ? 255 : 0;
            const uint8_t g = right ? 255 : 0;
            const uint8_t b = bottom && !right ? 255 : 0;
            pixels.insert(pixels.end(), {r, g, b, 255});
        }
    return Image(4, 4, std::move(pixels));
}

class SpriteVulkanTest : public VulkanTest {
protected:
    std::shared_ptr<RenderDevice> shared() {
        // The empty deleter leaves ownership with the fixture, so whatever receives this pointer
        // must be gone before the device is.
        return std::shared_ptr<RenderDevice>(device.get(), [](RenderDevice*) {});
    }

    /// The scene drawn with the given depth mode into a cleared depth of
    /// 0.5, in the direction the mode reads.
    std::optional<Image> renderScene(bool reversedZ) {
        SpriteRenderer renderer(shared(), SpriteRenderer::DepthMode::tested(reversedZ));
        SpriteAtlasBuilder builder(1, 0, 64);
        builder.add("quad", spriteQuadrants());
        // Plain white, 2 × 2 pixels of 4 bytes, so the tint alone decides the colour of a sprite.
        builder.add("white", Image(2, 2, std::vector<uint8_t>(16, 255)));
        // Nearest filtering keeps the quadrants from bleeding into each other when 4 texels are
        // stretched over 16 pixels.
        auto atlas = std::make_shared<SpriteAtlas>(*device, builder.pack(), true, SamplerFilter::nearest, 4);
        renderer.registerAtlas(atlas, "atlas");
        const int64_t quad = *atlas->index("quad"), white = *atlas->index("white");

        World world;
        auto put = [&](int64_t frame, vec3 at, vec2 size, vec4 tint, float order, SpriteBlend blend,
                       bool flipX = false, bool flipY = false) {
            world.spawn(Transform(at), Sprite(SpriteAtlasHandle("atlas"), frame, tint, flipX, flipY, order, blend,
                                              size, vec2(0.5f, 0.5f)));
        };
        // The backdrop is nearer than the quads at z = 0, yet they show on top of it: sprites do
        // not write depth, so between them the order decides.
        put(white, {0, 0, 1}, {10, 7}, {0.3f, 0.3f, 0.3f, 1}, -1, SpriteBlend::opaque);
        put(quad, {-4.5f, 2, 0}, {2, 2}, {1, 1, 1, 1}, 0, SpriteBlend::alpha);
        put(quad, {-1.5f, 2, 0}, {2, 2}, {1, 1, 1, 1}, 0, SpriteBlend::alpha, true);
        put(quad, {1.5f, 2, 0}, {2, 2}, {1, 1, 1, 1}, 0, SpriteBlend::alpha, false, true);
        put(quad, {4.5f, 2, 0}, {2, 2}, {1, 1, 1, 1}, 0, SpriteBlend::alpha, true, true);
        // Covers x from -5 to -3, and the additive sprite below covers -4 to -2. They overlap from
        // -4 to -3, where the test samples x = -3.5.
        put(white, {-4, -1.5f, 0}, {2, 2}, {1, 0, 0, 0.5f}, 1, SpriteBlend::alpha);
        put(white, {-3, -1.5f, 0}, {2, 2}, {0, 0.5f, 1, 1}, 2, SpriteBlend::additive);
        // Submitted first but drawn last: its order is larger.
        put(white, {0, -1.5f, 0}, {2, 2}, {0, 1, 0, 1}, 5, SpriteBlend::opaque);
        // Overlaps the green sprite from x = 0 to 1. With the smaller order it is drawn first and
        // green covers it there.
        put(white, {1, -1.5f, 0}, {2, 2}, {1, 0, 1, 1}, 4, SpriteBlend::opaque);
        // Behind the cleared depth, then in front of it.
        put(white, {4, -1, -10}, {1.5f, 1.5f}, {1, 1, 0, 1}, 9, SpriteBlend::opaque);
        put(white, {4, -2.8f, 10}, {1.5f, 1.5f}, {0, 1, 1, 1}, 9, SpriteBlend::opaque);
        // One propagation after all the spawns is enough, but it must come before draw reads the
        // world.
        world.propagateTransforms(JobSystem::shared());

        Mat4 viewProjection = SpriteCamera({0, 0}, 8, 0, {float(spriteFrameWidth), float(spriteFrameHeight)})
                                  .viewProjection();
        // Reversed depth: d becomes 1 - d.
        if (reversedZ) viewProjection = Mat4({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 1, 1}) * viewProjection;

        // The capture has to be asked for before the frame begins, or endFrame would have no
        // picture to return.
        device->setCaptureNextFrame(true);
        if (!device->beginFrame({spriteFrameWidth, spriteFrameHeight})) return std::nullopt;
        auto pass = device->beginScreenPass({0.05f, 0.05f, 0.1f, 1}, 0.5f);
        renderer.draw(world);
        const SpriteBatchStats stats = renderer.render(*pass, viewProjection);
        // Counts sprites submitted, so the one that fails the depth test is included.
        EXPECT_EQ(stats.sprites, 11);
        auto image = device->endFrame();
        // The renderer and the atlas are released on return, so the GPU must have finished with
        // them first.
        device->waitIdle();
        return image;
    }
};

TEST_F(SpriteVulkanTest, BlendsFlipsOrdersAndDepthMatchTheReferenceInBothDepthDirections) {
    // Both directions can share the cleared depth of 0.5, because 1 - 0.5 is 0.5 again, and both
    // must give the same picture.
    for (bool reversedZ : {false, true}) {
        SCOPED_TRACE(reversedZ ? "reversed" : "forward");
        auto image = renderScene(reversedZ);
        ASSERT_TRUE(image);
        // World (x, y) at pixel (48 + 8x, 32 - 8y).
        auto at = [&](float x, float y) { return pixel(*image, int64_t(48 + 8 * x), int64_t(32 - 8 * y)); };
        // The quad is 2 units wide around (-4.5, 2), so this point is the middle of its upper left
        // quadrant, at pixel (8, 12). The next three checks sample the same spot of the other
        // quads.
        EXPECT_EQ(at(-5, 2.5f), (std::array<int, 4>{255, 0, 0, 255})) << "unflipped: red top-left";
        EXPECT_EQ(at(-2, 2.5f), (std::array<int, 4>{0, 255, 0, 255})) << "mirrored: green top-left";
        EXPECT_EQ(at(1, 2.5f), (std::array<int, 4>{0, 0, 255, 255})) << "upside down: blue top-left";
        EXPECT_EQ(at(4, 2.5f), (std::array<int, 4>{255, 255, 0, 255})) << "both: yellow top-left";
        EXPECT_EQ(at(0.5f, -1.5f), (std::array<int, 4>{0, 255, 0, 255})) << "the larger order in front";
        // Both sprites would show a channel of 255 if drawn; the first is yellow, so a red value
        // below 200 means that it was rejected.
        const auto hidden = at(4, -1), shown = at(4, -2.8f);
        EXPECT_LT(hidden[0], 200) << "behind the depth: the background shows";
        EXPECT_EQ(shown, (std::array<int, 4>{0, 255, 255, 255}));
        // Strong red can only come from the alpha sprite and strong blue from the additive one, so
        // both bounds together show that neither replaced the other.
        const auto mixed = at(-3.5f, -1.5f);
        EXPECT_GT(mixed[0], 100) << "the alpha red under the additive blue";
        EXPECT_GT(mixed[2], 200);
        expectMatchesReference(*image, "sprites_blend_flip_order_depth");
    }
}

} // namespace
