/*
 * Runs a text renderer against a recording device, which logs commands and fails on request, and
 * then against a real Vulkan device whose pixels are read back. Text is queued by draw, glyphs
 * land on atlas pages, and render turns the queue into one draw call per used page. The recording
 * tests compare exact command lists, so they depend on the order of glyph insertion and on the
 * queue being emptied after each render. The Vulkan test checks what the command list can't show:
 * colour, coverage and position.
 */
#include "EngineText/TextRenderer.h"

#include "EngineBackendsTests/VulkanTestSupport.h"
#include "EngineGraphics/GraphicsError.h"
#include "Support/RecordingRenderDevice.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quarn;
using quarn::testing::RecordingRenderDevice;

namespace {

// The function-local static loads the font once and hands the same shared pointer to the renderer
// and to the direct atlas lookups.
const std::shared_ptr<const Font>& bundledFont() {
    static std::shared_ptr<const Font> font = Font::bundledUI();
    return font;
}

// Plays one window pass of 320 by 200 and returns what was recorded in it. The renderer gets the
// same size as the pass.
std::vector<std::string> renderCommands(RecordingRenderDevice& device, TextRenderer& renderer) {
    return quarn::testing::windowPassCommands(device, {320, 200},
                                              [&](RenderPass& pass) { renderer.render(pass, {320, 200}); });
}

} // namespace

TEST(TextRenderer, MakesItsPipelineAndFailsWithTheFirstError) {
    RecordingRenderDevice device;
    TextRenderer renderer(device, nullptr, std::make_shared<GlyphAtlas>(512));
    EXPECT_NE(renderer.font(), nullptr) << "no font: the bundled UI font";
    EXPECT_EQ(renderer.font()->glyph(U'A'), bundledFont()->glyph(U'A'));

    // A bundle over an empty folder has no shader to find, which provokes the first error without
    // any injected failure.
    test::TemporaryFolder empty;
    struct Case {
        const char* name;
        std::function<void(RecordingRenderDevice&)> arm;
        const char* message;
        bool noShaders = false;
    } cases[] = {
        {"shader", [](RecordingRenderDevice&) {}, "No shader named 'text'", true},
        {"pipeline", [](RecordingRenderDevice& d) { d.failMakePipeline = 1; }, "injected makePipeline failure"},
        {"sampler", [](RecordingRenderDevice& d) { d.failMakeSampler = 1; }, "injected makeSampler failure"},
    };
    for (const Case& c : cases) {
        // A fresh device per case keeps one case's armed failure out of the next. It is armed
        // before the constructor runs, because that is where the pipeline and sampler are made.
        RecordingRenderDevice failing;
        c.arm(failing);
        try {
            if (c.noShaders)
                TextRenderer(failing, bundledFont(), std::make_shared<GlyphAtlas>(512), ResourceBundle(empty.path()));
            else
                TextRenderer(failing, bundledFont(), std::make_shared<GlyphAtlas>(512));
            // Reached only when the constructor returned normally.
            ADD_FAILURE() << c.name << " did not fail";
        } catch (const GraphicsError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.name << ": " << error.what();
        }
    }
}

TEST(TextRenderer, DrawsOnePassPerUsedPageAndEmptiesItsQueue) {
    RecordingRenderDevice device;
    // 64-texel pages hold one glyph each: A on page 0, B on 1, C on 2.
    auto atlas = std::make_shared<GlyphAtlas>(64);
    TextRenderer renderer(device, bundledFont(), atlas);
    EXPECT_EQ(renderCommands(device, renderer), std::vector<std::string>{}) << "nothing queued";
    renderer.draw("    ", {0, 0}, 16, {1, 1, 1, 1});
    EXPECT_TRUE(renderer.queued().isEmpty());
    EXPECT_EQ(renderCommands(device, renderer), std::vector<std::string>{}) << "spaces have no quads";

    // Looking up A and B first fixes the page order. Drawing "AC" then adds C on page 2 and leaves
    // page 1 in the atlas with no vertices queued, so the render has a page to skip.
    ASSERT_TRUE(atlas->info(bundledFont()->glyph(U'A'), bundledFont()));
    ASSERT_TRUE(atlas->info(bundledFont()->glyph(U'B'), bundledFont()));
    renderer.draw("AC", {10, 20}, 16, {1, 1, 1, 1});
    ASSERT_EQ(atlas->pageCount(), 3);
    ASSERT_EQ(renderer.queued().vertices.size(), 3u);
    EXPECT_TRUE(renderer.queued().vertices[1].empty());
    // Pipeline, push constants and sampler are set once, while texture and vertices repeat for
    // pages 0 and 2. A glyph is 6 vertices, and 192 bytes ÷ 6 makes 32 bytes a vertex.
    EXPECT_EQ(renderCommands(device, renderer), (std::vector<std::string>{
                                                    "setPipeline",
                                                    "setPushConstants 8",
                                                    "setSampler 1 fragment",
                                                    "setTexture 1 fragment",
                                                    "setVertexData 192 0",
                                                    "draw 6 1 0",
                                                    "setTexture 1 fragment",
                                                    "setVertexData 192 0",
                                                    "draw 6 1 0",
                                                }));
    EXPECT_TRUE(renderer.queued().isEmpty());
    EXPECT_NE(atlas->texture(2), nullptr);

    // A failing upload empties the queue, so the next frame draws nothing stale.
    renderer.draw("D", {0, 0}, 16, {1, 1, 1, 1});
    // D needs a new page, so rendering it must make a texture. Arming the failure after draw shows
    // that the upload belongs to render.
    device.failMakeTexture = 1;
    EXPECT_THROW(renderCommands(device, renderer), GraphicsError);
    EXPECT_TRUE(renderer.queued().isEmpty());
    EXPECT_EQ(renderCommands(device, renderer), std::vector<std::string>{});
}

TEST(TextRenderer, MeasureIgnoresAlignment) {
    RecordingRenderDevice device;
    TextRenderer renderer(device, bundledFont(), std::make_shared<GlyphAtlas>(512));
    // The layout is built with an explicit alignment and measure takes none, yet both sizes must
    // agree.
    TextLayout layout("Wide line\nx", bundledFont(), 20, 60.0f, TextAlignment::left, 1.5f);
    auto [w, h] = renderer.measure("Wide line\nx", 20, 60.0f, 1.5f);
    EXPECT_EQ(w, layout.width());
    EXPECT_EQ(h, layout.height());
    EXPECT_EQ(h, layout.lineHeight() * float(layout.lines().size()));
    EXPECT_GE(layout.lines().size(), 3u) << "wrapped at 60 as well as at the line feed";
}

namespace {

class TextVulkanTest : public quarn::test::VulkanTest {};

} // namespace

TEST_F(TextVulkanTest, ALabelShowsItsOwnColourWithSoftEdges) {
    TextRenderer renderer(*device, nullptr, std::make_shared<GlyphAtlas>(512));
    // On a black background with red at 1, a pixel's red value is its coverage. Green at 0x80 ÷
    // 255 comes back as exactly 0x80 where coverage is full.
    const std::array<float, 4> orange{1, float(0x80) / 255, 0, 1};
    renderer.draw("HI", {4, 2}, 28, orange);
    auto [w, h] = renderer.measure("HI", 28);
    // The capture is requested before the frame begins, and endFrame then returns the picture.
    device->setCaptureNextFrame(true);
    ASSERT_TRUE(device->beginFrame({64, 40}));
    auto pass = device->beginScreenPass({0, 0, 0, 1}, 1);
    renderer.render(*pass, {64, 40});
    auto image = device->endFrame();
    ASSERT_TRUE(image.has_value());
    int full = 0, partial = 0, stray = 0;
    for (int64_t y = 0; y < 40; ++y)
        for (int64_t x = 0; x < 64; ++x) {
            // Rows are 64 pixels of 4 bytes, so pixel (4, 2) starts at byte (2 × 64 + 4) × 4 =
            // 528.
            const uint8_t* p = image->pixels().data() + (y * 64 + x) * 4;
            // The measured box starts at the draw position. The 2 extra pixels make up for the
            // cast cutting off fractions and leave room for soft edges.
            bool inside = x >= 4 && x < 4 + int64_t(w) + 2 && y >= 2 && y < 2 + int64_t(h) + 2;
            if (p[0] == 255) {
                ++full;
                EXPECT_EQ(p[1], 0x80) << x << "," << y;
                EXPECT_EQ(p[2], 0);
            } else if (p[0] > 0) {
                ++partial;
            }
            if (!inside && p[0] > 0) ++stray;
        }
    EXPECT_GT(full, 60) << "the stems of H and I";
    EXPECT_GT(partial, 8) << "anti-aliased edges";
    EXPECT_EQ(stray, 0);
}
