/*
 * Runs the UI renderer against a device that records commands instead of drawing, then compares
 * the recorded text. A test fills a UIDrawList between beginFrame and the render call, and
 * renderCommands plays it into a window pass of 200 x 100. The byte counts in the expected
 * commands follow from the number of quads, so they also check that the geometry is shared and not
 * repeated. Failures are injected by arming a counter on the device.
 */
#include "EngineUI/UIRenderer.h"

#include "EngineGraphics/GraphicsError.h"
#include "Support/RecordingRenderDevice.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quarn;
using quarn::testing::RecordingRenderDevice;

namespace {

// The pass has the same size as the frames the tests begin, so the full scissor is always 0 0 200
// 100 here.
std::vector<std::string> renderCommands(RecordingRenderDevice& device, UIRenderer& renderer, const UIDrawList& list) {
    return quarn::testing::windowPassCommands(device, {200, 100}, [&](RenderPass& pass) { renderer.render(list, pass); });
}

} // namespace

TEST(UIRenderer, MakesOnePipelineWhiteTexelAndLinearSampler) {
    RecordingRenderDevice device;
    UIRenderer renderer(device);
    // The casts to recording types hold because the renderer made its objects through the
    // recording device.
    auto& d = static_cast<quarn::testing::RecordingPipeline&>(*renderer.pipeline()).descriptor;
    EXPECT_EQ(d.vertexLayout, UIVertex::layout());
    EXPECT_FALSE(d.instanceLayout.has_value());
    EXPECT_EQ(d.cullMode, CullMode::none);
    // Quads are layered by the order they are drawn in, so the pipeline neither tests nor writes
    // depth.
    EXPECT_FALSE(d.depthTest);
    EXPECT_FALSE(d.depthWrite);
    EXPECT_EQ(d.blendMode, BlendMode::alpha);
    EXPECT_EQ(d.target.kind, PipelineTarget::Kind::screen);
    EXPECT_TRUE(d.shader.spirvVertex.has_value() && d.shader.spirvFragment.has_value());
    auto& white = static_cast<quarn::testing::RecordingTexture&>(*renderer.whiteTexture());
    // One opaque white texel leaves a colour unchanged when multiplied, which lets plain fills go
    // through the same textured path as glyphs.
    EXPECT_EQ(white.levels.at(0).pixels, (std::vector<uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(white.f, TextureFormat::rgba8Unorm);
    EXPECT_EQ(renderer.defaultSampler()->descriptor(),
              SamplerDescriptor(SamplerFilter::linear, SamplerFilter::linear, SamplerMipFilter::none,
                                SamplerAddressMode::clampToEdge));
}

TEST(UIRenderer, CreationFailuresReachTheCaller) {
    test::TemporaryFolder empty;
    struct Case {
        const char* name;
        // Prepares the device before the renderer is built; a counter of 1 makes the next call of
        // that kind fail.
        std::function<void(RecordingRenderDevice&)> arm;
        const char* message;
        // Set for the first case alone, where the failure comes from a bundle over an empty folder
        // and not from the device.
        bool noShaders = false;
    } cases[] = {
        {"shader", [](RecordingRenderDevice&) {}, "No shader named 'ui'", true},
        {"pipeline", [](RecordingRenderDevice& d) { d.failMakePipeline = 1; }, "injected makePipeline failure"},
        {"texture", [](RecordingRenderDevice& d) { d.failMakeTexture = 1; }, "injected makeTexture failure"},
        {"sampler", [](RecordingRenderDevice& d) { d.failMakeSampler = 1; }, "injected makeSampler failure"},
    };
    for (const Case& c : cases) {
        RecordingRenderDevice device;
        c.arm(device);
        std::unique_ptr<UIRenderer> made;
        try {
            made = c.noShaders ? std::make_unique<UIRenderer>(device, ResourceBundle(empty.path()))
                               : std::make_unique<UIRenderer>(device);
            // Reached just when the constructor did not throw, which is itself a failure. An
            // exception of another type is not caught below and fails the test as well.
            ADD_FAILURE() << c.name << " did not fail";
        } catch (const GraphicsError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.name << ": " << error.what();
        }
        // The throw happens before the assignment, so no half-built renderer is left behind.
        EXPECT_EQ(made, nullptr);
    }
}

TEST(UIRenderer, CommandSequencesBindOnlyOnChange) {
    RecordingRenderDevice device;
    UIRenderer renderer(device);
    UIDrawList list;

    list.beginFrame(200, 100, 1);
    EXPECT_EQ(renderCommands(device, renderer, list), std::vector<std::string>{}) << "an empty list issues nothing";

    list.beginFrame(200, 100, 1);
    list.fillRect(UIRect(0, 0, 10, 10), UIColor::white);
    list.strokeRect(UIRect(20, 0, 10, 10), UIColor::white, 1);
    // The clip starts a second draw but keeps texture and sampler. The fill, the stroke and the
    // clipped fill are one quad apiece: 3 quads have 12 vertices of 80 bytes, which makes 960, and
    // 18 indices of 4 bytes, which makes 72. The first draw takes 12 indices and the second takes
    // 6 starting at index 12.
    list.withClip(UIRect(0, 0, 50, 50), [&] { list.fillRect(UIRect(0, 0, 10, 10), UIColor::white); });
    EXPECT_EQ(renderCommands(device, renderer, list), (std::vector<std::string>{
                                                          "setPipeline",
                                                          "setPushConstants 8",
                                                          "setVertexData 960 0",
                                                          "setIndexData 72 uint32",
                                                          "setScissorRect 0 0 200 100",
                                                          "setTexture 1 fragment",
                                                          "setSampler 1 fragment",
                                                          "drawIndexed 12 1 0",
                                                          "setScissorRect 0 0 50 50",
                                                          "drawIndexed 6 1 12",
                                                          "setScissorRect 0 0 200 100",
                                                      }))
        << "fills bind the white texel and the default sampler once";

    // One glyph page under two clips: two scissors, two draws, one page bind.
    list.beginFrame(200, 100, 1);
    // Each "Hi" is two glyph quads, so both together have 16 vertices or 1280 bytes. The clips
    // differ and force two draws, while the shared page is bound once. The last scissor opens the
    // whole target again for whatever follows in the pass.
    list.withClip(UIRect(0, 0, 100, 100), [&] { list.drawText("Hi", {0, 0}, 16, UIColor::white); });
    list.withClip(UIRect(100, 0, 100, 100), [&] { list.drawText("Hi", {100, 0}, 16, UIColor::white); });
    auto commands = renderCommands(device, renderer, list);
    EXPECT_EQ(commands, (std::vector<std::string>{
                            "setPipeline",
                            "setPushConstants 8",
                            "setVertexData 1280 0",
                            "setIndexData 96 uint32",
                            "setScissorRect 0 0 100 100",
                            "setTexture 1 fragment",
                            "setSampler 1 fragment",
                            "drawIndexed 12 1 0",
                            "setScissorRect 100 0 100 100",
                            "drawIndexed 12 1 12",
                            "setScissorRect 0 0 200 100",
                        }));
    // The page reached its texture before the draw.
    ASSERT_EQ(list.glyphAtlas().pageCount(), 1);
    // Rendering is what creates the page's texture, so this can be checked only after the commands
    // were made.
    ASSERT_NE(list.glyphAtlas().texture(0), nullptr);
}

// Shapes covering at least 64x64 pixels draw apart from the glyphs of their
// batch, in order; a smaller run of shapes stays in the glyphs' draw.
TEST(UIRenderer, LargeShapesDrawApartFromTheQuadsThatSample) {
    RecordingRenderDevice device;
    UIRenderer renderer(device);
    UIDrawList list;
    list.beginFrame(200, 100, 1);
    // 200 x 100 is far above the limit of 64 x 64 = 4096 pixels, so this quad gets a draw of its
    // own: 6 indices from 0.
    list.fillRect(UIRect(0, 0, 200, 100), UIColor(0, 0, 0, 0.25f));
    list.drawText("Hi", {0, 0}, 16, UIColor::white);
    // With 100 pixels this fill is small and stays between the glyphs. The two texts and this quad
    // make 5 quads, so the middle draw has 30 indices from 6.
    list.fillRect(UIRect(0, 50, 10, 10), UIColor::white);
    list.drawText("Hi", {100, 0}, 16, UIColor::white);
    // The area decides, not the sides: 100 x 50 covers 5000 pixels and is large although one side
    // is under 64. Its 6 indices start at 36.
    list.fillRect(UIRect(0, 20, 100, 50), UIColor::white);
    // The list itself holds a single batch, so the split into three draws happens in the renderer.
    // It switches the pipeline around the large shapes and must keep the order, because later
    // quads blend over earlier ones.
    ASSERT_EQ(list.batches().size(), 1u);
    EXPECT_EQ(renderCommands(device, renderer, list), (std::vector<std::string>{
                                                          "setPipeline",
                                                          "setPushConstants 8",
                                                          "setVertexData 2240 0",
                                                          "setIndexData 168 uint32",
                                                          "setScissorRect 0 0 200 100",
                                                          "setTexture 1 fragment",
                                                          "setSampler 1 fragment",
                                                          "drawIndexed 6 1 0",
                                                          "setPipeline",
                                                          "drawIndexed 30 1 6",
                                                          "setPipeline",
                                                          "drawIndexed 6 1 36",
                                                          "setScissorRect 0 0 200 100",
                                                      }));
}

TEST(UIRenderer, AnAtlasUploadFailureIsLoggedToStandardErrorAndTheFrameStillDraws) {
    RecordingRenderDevice device;
    UIRenderer renderer(device);
    UIDrawList list;
    list.beginFrame(200, 100, 1);
    list.drawText("Hi", {0, 0}, 16, UIColor::white);
    // Armed after the renderer exists; earlier, the white texel would have used up the failure.
    device.failMakeTexture = 1;  // the page's first texture
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The upload happens inside this call, so the capture of both streams has to surround it.
    auto commands = renderCommands(device, renderer, list);
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("UI glyph atlas upload failed: injected makeTexture failure"), std::string::npos) << err;
    EXPECT_NE(err.find("[error] [rendering]"), std::string::npos) << err;
    // The pass still ends by restoring the full scissor, and the draw for the two glyphs is
    // issued: a failed upload costs the page's content, not the frame.
    EXPECT_EQ(commands.back(), "setScissorRect 0 0 200 100");
    EXPECT_NE(std::find(commands.begin(), commands.end(), "drawIndexed 12 1 0"), commands.end());
    // The next frame retries and succeeds.
    renderCommands(device, renderer, list);
    // The same list was rendered once more without a new beginFrame, so the page must have stayed
    // marked for upload after the failure.
    EXPECT_NE(list.glyphAtlas().texture(0), nullptr);
}
