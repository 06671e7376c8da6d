// The "ui" pipeline on the Vulkan device (lavapipe in CI) with validation:
// what the draw list describes is what the frame shows.
#include "EngineBackendsTests/VulkanTestSupport.h"
#include "EngineGraphics/RenderDevice+Textures.h"
#include "EngineUI/UIRenderer.h"

using namespace quarn;
using namespace quarn::test;

namespace {

using Pixel = std::array<int, 4>;

struct Box {
    int64_t x0, y0, x1, y1;
    bool contains(int64_t x, int64_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

/// The pixel bounds of quad `q` of the list.
Box quadBox(const UIDrawList& list, std::size_t q) {
    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
    for (std::size_t i = q * 4; i < q * 4 + 4; ++i) {
        auto p = list.vertices()[i].position;
        minX = std::min(minX, p[0]);
        minY = std::min(minY, p[1]);
        maxX = std::max(maxX, p[0]);
        maxY = std::max(maxY, p[1]);
    }
    return {int64_t(std::floor(minX)), int64_t(std::floor(minY)), int64_t(std::ceil(maxX)), int64_t(std::ceil(maxY))};
}

class UIVulkanTest : public VulkanTest {
protected:
    // One frame of the list alone in the screen pass, captured.
    std::optional<Image> drawnFrame(UIRenderer& renderer, const UIDrawList& list, PixelSize size) {
        device->setCaptureNextFrame(true);
        if (!device->beginFrame(size)) return std::nullopt;
        auto pass = device->beginScreenPass({0, 0, 0, 1}, 1);
        renderer.render(list, *pass);
        return device->endFrame();
    }
};

Pixel pixelAt(const Image& image, int64_t x, int64_t y) {
    const uint8_t* p = image.pixels().data() + (y * image.width() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

const UIColor fillColor = UIColor::hex(0xCC6633);

// A rounded rectangle with a half-pixel left edge, a glyph and an icon.
void fillList(UIDrawList& list, int64_t width, int64_t height) {
    list.beginFrame(width, height, 1);
    list.fillRect(UIRect(4.5f, 4, 24, 16), fillColor, UICornerRadii(4));
    list.drawText("H", {34, 2}, 32, UIColor::white);
    list.drawIcon(*VectorIcon::named("square"), UIRect(68, 8, 24, 24), UIColor::white);
}

void expectFrame(const Image& image, const UIDrawList& list) {
    ASSERT_EQ(list.vertices().size(), 12u);
    EXPECT_EQ(pixelAt(image, 16, 12), (Pixel{0xCC, 0x66, 0x33, 255})) << "an opaque fill keeps its value";
    Pixel edge = pixelAt(image, 4, 12);
    EXPECT_GT(edge[0], 0);
    EXPECT_LT(edge[0], 0xCC) << "the half-covered edge pixel lies between";
    const Box boxes[] = {quadBox(list, 0), quadBox(list, 1), quadBox(list, 2)};
    int glyphLit = 0, glyphPartial = 0, iconLit = 0, stray = 0;
    for (int64_t y = 0; y < image.height(); ++y)
        for (int64_t x = 0; x < image.width(); ++x) {
            Pixel p = pixelAt(image, x, y);
            if (boxes[1].contains(x, y)) {
                glyphLit += p[0] == 255;
                glyphPartial += p[0] > 0 && p[0] < 255;
            } else if (boxes[2].contains(x, y)) {
                iconLit += p[0] > 128;
            } else if (!boxes[0].contains(x, y)) {
                stray += p != Pixel{0, 0, 0, 255};
            }
        }
    EXPECT_GT(glyphLit, 40) << "the H's stems";
    EXPECT_GT(glyphPartial, 4) << "anti-aliased glyph edges";
    EXPECT_GT(iconLit, 40) << "the square's outline";
    EXPECT_EQ(stray, 0) << "nothing outside the quads";
}

} // namespace

TEST_F(UIVulkanTest, OneFrameShowsTheFillTheGlyphAndTheIcon) {
    UIRenderer renderer(*device);
    UIDrawList list;
    fillList(list, 96, 40);
    // The atlas page is made and filled inside the open pass and shows this frame.
    auto image = drawnFrame(renderer, list, {96, 40});
    ASSERT_TRUE(image.has_value());
    expectFrame(*image, list);
}

TEST_F(UIVulkanTest, OnePipelineServesTheWindowPassAndAPanelTarget) {
    UIRenderer renderer(*device);
    UIDrawList list;
    fillList(list, 96, 40);

    // The window pass of a frame whose scene is drawn at its own size; the
    // capture is of the window, not of the scene.
    device->setCaptureWindow(true);
    device->setCaptureNextFrame(true);
    ASSERT_TRUE(device->beginFrame({96, 40}, PixelSize{48, 20}));
    device->beginScreenPass({0, 0, 0, 1}, 1);
    auto window = device->beginWindowPass();
    renderer.render(list, *window);
    auto image = device->endFrame();
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width(), 96);
    expectFrame(*image, list);

    // A world panel's own colour and depth target.
    auto panel = device->makeRenderTarget(RenderTargetDescriptor{96, 40, false, TextureFormat::rgba8Srgb, true});
    std::optional<Image> result;
    device->readBack(panel, [&](Image read) { result = std::move(read); });
    ASSERT_TRUE(device->beginFrame({96, 40}));
    auto pass = device->beginPass(panel, {0, 0, 0, 1}, 1, "panel");
    renderer.render(list, *pass);
    device->endFrame();
    ASSERT_TRUE(result.has_value());
    expectFrame(*result, list);
}

// Single-colour quads take their linear colour from the vertex stage; a
// gradient and a tinted image still mix in display values per pixel, and a
// solid fill after them keeps its own value.
TEST_F(UIVulkanTest, GradientsAndTintedImagesMixInDisplayValuesBesideSolidFills) {
    UIRenderer renderer(*device);
    const std::array<uint8_t, 4> grey{128, 128, 128, 255};
    auto texture = makeTexture(*device, grey, 1, 1, TextureFormat::rgba8Unorm, false);
    UIDrawList list;
    list.beginFrame(96, 40, 1);
    list.fillRect(UIRect(0, 0, 64, 20), UIFill(UILinearGradient{UIColor(0, 0, 0, 1), UIColor::white, 0}));
    list.drawImage(texture, UIRect(64, 0, 32, 20), UIRect::unit, UIColor::hex(0x808080));
    list.withClip(UIRect(0, 20, 96, 20), [&] { list.fillRect(UIRect(0, 20, 96, 20), fillColor); });
    ASSERT_EQ(list.batches().size(), 2u) << "the gradient and the image share a batch";
    auto image = drawnFrame(renderer, list, {96, 40});
    ASSERT_TRUE(image.has_value());
    EXPECT_NEAR(pixelAt(*image, 32, 10)[0], 128, 3) << "the gradient's middle is its display midpoint";
    EXPECT_NEAR(pixelAt(*image, 80, 10)[0], 64, 3) << "the tint multiplies the texel in display values";
    EXPECT_EQ(pixelAt(*image, 48, 30), (Pixel{0xCC, 0x66, 0x33, 255})) << "an opaque fill keeps its value";
}

// A fill large enough to draw apart from the glyph and the icon of its batch
// keeps its value, and they still sample their masks over it.
TEST_F(UIVulkanTest, AWindowWideFillUnderAGlyphAndAnIconKeepsBoth) {
    UIRenderer renderer(*device);
    UIDrawList list;
    list.beginFrame(128, 64, 1);
    list.fillRect(UIRect(0, 0, 128, 64), fillColor);
    list.drawText("H", {34, 2}, 32, UIColor::white);
    list.drawIcon(*VectorIcon::named("square"), UIRect(68, 8, 24, 24), UIColor::white);
    ASSERT_EQ(list.batches().size(), 1u);
    auto image = drawnFrame(renderer, list, {128, 64});
    ASSERT_TRUE(image.has_value());
    const Box glyph = quadBox(list, 1), icon = quadBox(list, 2);
    int glyphLit = 0, glyphPartial = 0, iconLit = 0, iconFill = 0, stray = 0;
    for (int64_t y = 0; y < image->height(); ++y)
        for (int64_t x = 0; x < image->width(); ++x) {
            Pixel p = pixelAt(*image, x, y);
            if (glyph.contains(x, y)) {
                glyphLit += p == Pixel{255, 255, 255, 255};
                glyphPartial += p[2] > 0x33 && p[2] < 255;
            } else if (icon.contains(x, y)) {
                iconLit += p == Pixel{255, 255, 255, 255};
                iconFill += p == Pixel{0xCC, 0x66, 0x33, 255};
            } else {
                stray += p != Pixel{0xCC, 0x66, 0x33, 255};
            }
        }
    EXPECT_GT(glyphLit, 40) << "the H's stems";
    EXPECT_GT(glyphPartial, 4) << "anti-aliased glyph edges";
    EXPECT_GT(iconLit, 40) << "the square's outline";
    EXPECT_GT(iconFill, 40) << "the fill inside the square's outline";
    EXPECT_EQ(stray, 0) << "the fill everywhere else";
}
