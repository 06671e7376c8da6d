/*
 * Runs an Engine over the recording window and device and checks how it handles its render
 * resolution and upscaler. Setters first go through the engine's checks, so a refused value leaves
 * the engine and the device on the earlier one. With a temporal upscaler, the jitter, the
 * projection and the history reset travel together to the device as its temporal inputs. Those
 * tests depend on call order, because a frame's inputs are judged against the set-up of the frame
 * before.
 */
#include "Engine/Engine.h"
#include "EngineTests/EngineTestSupport.h"
#include "EngineTests/LogCapture.h"

#include <gtest/gtest.h>

using namespace quarn;
using quarn::test::CapturedStream;
using quarn::test::LogCapture;
using quarn::test::ScriptedGame;
using quarn::test::TestPlatform;
using Outcome = quarn::testing::RecordingRenderDevice::Outcome;

namespace {
// The platform's callbacks hold a pointer to `platform`, so it is declared before the engine:
// members are destroyed in reverse order and the engine's reference goes first.
struct RunningRenders {
    TestPlatform platform;
    std::shared_ptr<Engine> engine;

    explicit RunningRenders(EngineConfig config = EngineConfig(), std::optional<int64_t> samples = std::nullopt) {
        // Must come before the engine is made, because the platform's device maker copies this
        // count into the device. Without a value, the device takes the count it is asked for.
        platform.forcedSampleCount = samples;
        engine = platform.make(config);
        engine->start(std::make_shared<ScriptedGame>());
    }
    ~RunningRenders() {
        // Hides what shutdown writes to stderr; the stream is restored when this destructor's body
        // ends.
        CapturedStream quiet(stderr);
        engine->finish();
    }
};

EngineConfig temporal(RenderResolution resolution) {
    EngineConfig c;
    c.renderResolution = resolution;
    c.upscaler = Upscaler::taau();
    return c;
}
} // namespace

TEST(EngineRender, ChecksOfResolutionsAndUpscalers) {
    // The forced 4 gives a 4x device even though the default configuration is passed, which the
    // MSAA refusals below rely on.
    RunningRenders r(EngineConfig(), 4);
    r.platform.device->maxSize = 4096;
    auto& e = *r.engine;
    // An empty answer means accepted; otherwise it holds the reason. The size limit is inclusive:
    // 4096 passes and 4097 on one side is enough to fail.
    EXPECT_FALSE(e.validate(RenderResolution::scaled(3)));
    EXPECT_FALSE(e.validate(RenderResolution::native()));
    EXPECT_FALSE(e.validate(RenderResolution::fixed(4096, 4096)));
    EXPECT_EQ(e.validate(RenderResolution::fixed(100, 4097)), "exceeds this GPU's maximum texture size of 4096");
    // Raised so that the size check passes and the MSAA check is reached. 16384 x 16384 at 4x is
    // 1,073,741,824 samples, while the 4096 square accepted above is 67,108,864.
    r.platform.device->maxSize = 16384;
    EXPECT_EQ(e.validate(RenderResolution::fixed(16384, 16384)),
              "too large for 4x MSAA (start with this resolution, or lower quality, to reduce MSAA)");
    for (Upscaler u : {Upscaler::taau(), Upscaler::fsr3(), Upscaler::metalFXTemporal()}) {
        // With no upscaler refused by the device itself, the sample count is the only reason left.
        r.platform.device->unsupportedUpscalers.clear();
        EXPECT_EQ(e.unsupported(u), "temporal upscalers need 1x MSAA, and this device was created with 4x")
            << u.description();
    }
    for (Upscaler u : {Upscaler::fsr1(), Upscaler::bilinear(), Upscaler::metalFXSpatial()}) EXPECT_TRUE(e.supports(u));
    r.platform.device->unsupportedUpscalers = {Upscaler::Kind::fsr1};
    EXPECT_EQ(e.unsupported(Upscaler::fsr1()), "not supported on vulkan");
}

TEST(EngineRender, RejectedSettingsKeepThePreviousValue) {
    RunningRenders r(EngineConfig(), 4);
    r.platform.device->maxSize = 4096;
    auto& e = *r.engine;
    LogCapture log;
    // An accepted value goes in first, so that keeping it can be told from falling back to a
    // default.
    e.setRenderResolution(RenderResolution::fixed(1280, 720));
    e.setRenderResolution(RenderResolution::fixed(5000, 100));
    EXPECT_EQ(e.renderResolution(), RenderResolution::fixed(1280, 720));
    e.setUpscaler(Upscaler::fsr1(0.3f));
    e.setUpscaler(Upscaler::taau());
    EXPECT_EQ(e.upscaler(), Upscaler::fsr1(0.3f));
    EXPECT_EQ(r.platform.device->upscaler(), Upscaler::fsr1(0.3f));
    // Exactly two warnings, in call order: accepted settings add none. The upscaler's warning also
    // names the value that stays.
    EXPECT_EQ(log.entries("warning: "),
              (std::vector<std::string>{
                  "warning: Render resolution " + RenderResolution::fixed(5000, 100).description() +
                      " rejected: exceeds this GPU's maximum texture size of 4096",
                  "warning: Upscaler " + Upscaler::taau().description() +
                      " rejected: temporal upscalers need 1x MSAA, and this device was created with 4x; keeping " +
                      Upscaler::fsr1(0.3f).description()}));
}

TEST(EngineRender, RenderSizeAndAspectRatio) {
    RunningRenders r;
    auto& window = *r.platform.window;
    EXPECT_EQ(r.engine->renderSize(), (PixelSize{640, 360}));
    r.engine->setRenderResolution(RenderResolution::scaled(2));
    EXPECT_EQ(r.engine->renderSize(), (PixelSize{320, 180}));
    EXPECT_FLOAT_EQ(r.engine->aspectRatio(), 320.0f / 180.0f);
    r.engine->setRenderResolution(RenderResolution::native());
    // A window without height would make the ratio 640 / 0; the engine answers 1 instead, so a
    // projection built from it stays finite.
    window.framebuffer = {640, 0};
    EXPECT_EQ(r.engine->aspectRatio(), 1.0f);
}

TEST(EngineRender, JitterFollowsTheHaltonSequenceAndReachesTheDevice) {
    RunningRenders r(temporal(RenderResolution::scaled(2)));
    auto& e = *r.engine;
    ASSERT_TRUE(e.temporalUpscaling());
    // Rendering 320 wide for 640 is a ratio of 2, and the 32 phases are 8 times its square.
    int64_t phases = TemporalJitter::phaseCount(320, 640);
    EXPECT_EQ(phases, 32);
    for (int frame = 0; frame < 3; ++frame) {
        // Computed before the tick, which moves the frame count on. The same value must afterwards
        // be reported as the previous jitter.
        vec2 expected = TemporalJitter::offset(e.frameCount(), phases);
        EXPECT_EQ(e.jitter(), expected);
        Mat4 projection = Mat4::perspective(1.0f, e.aspectRatio(), 0.1f, 100.0f);
        Mat4 moved = e.jittered(projection);
        // The clip offset is scaled by the render size, 320x180, not by the window's 640x360.
        EXPECT_EQ(moved, jittered(projection, TemporalJitter::clipOffset(expected, {320, 180})));
        // The device receives the projection without jitter, and does so as soon as jittered() is
        // called, before the frame is ticked.
        EXPECT_EQ(r.platform.device->temporalInputs().projection, projection);
        e.tick();
        EXPECT_EQ(e.previousJitter(), expected);
    }
}

TEST(EngineRender, NativeTemporalHasNoJitterAndResetsEveryFrame) {
    RunningRenders r(temporal(RenderResolution::native()));
    auto& e = *r.engine;
    EXPECT_FALSE(e.temporalUpscaling());
    EXPECT_EQ(e.jitter(), vec2());
    Mat4 projection = Mat4::perspective(1.0f, 1.5f, 0.1f, 100.0f);
    // At native size there is nothing to upscale, so the matrix comes back unchanged and is not
    // passed to the device either.
    EXPECT_EQ(e.jittered(projection), projection);
    EXPECT_FALSE(r.platform.device->temporalInputs().projection);
    // Asked twice because with a scaled size the second call would no longer reset; without a
    // render size the reset never settles.
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(e.nextTemporalInputs(std::nullopt, {640, 360}).resetHistory);
}

TEST(EngineRender, HistoryResetsWhenTheSetupChangesOrIsAskedTo) {
    RunningRenders r(temporal(RenderResolution::scaled(2)));
    auto& e = *r.engine;
    PixelSize window{640, 360}, render{320, 180};
    // Each call stores the set-up it was given and uses up a pending reset, so these calls can't
    // be repeated or reordered without changing the later answers.
    EXPECT_TRUE(e.nextTemporalInputs(render, window).resetHistory);  // first temporal frame
    EXPECT_FALSE(e.nextTemporalInputs(render, window).resetHistory);
    e.setUpscaler(Upscaler::taau(0.9f));
    EXPECT_TRUE(e.nextTemporalInputs(render, window).resetHistory);  // sharpness
    EXPECT_FALSE(e.nextTemporalInputs(render, window).resetHistory);
    EXPECT_TRUE(e.nextTemporalInputs(render, {800, 360}).resetHistory);  // resize
    e.resetTemporalHistory();
    // Passes the resized window again, so that the explicit request is the only cause of this
    // reset.
    EXPECT_TRUE(e.nextTemporalInputs(render, {800, 360}).resetHistory);
    // Clearing depth to 0 marks the depth as reversed, but is not a change that discards history.
    e.setClearDepth(0);
    TemporalInputs inputs = e.nextTemporalInputs(render, {800, 360});
    EXPECT_FALSE(inputs.resetHistory);
    EXPECT_TRUE(inputs.reversedDepth);
    EXPECT_FALSE(inputs.projection);
    // A spatial frame in between forgets the set-up.
    e.setUpscaler(Upscaler::fsr1());
    e.nextTemporalInputs(render, {800, 360});
    // Sharpness and sizes equal those of the last temporal frame, so the reset can only come from
    // the spatial frame between them.
    e.setUpscaler(Upscaler::taau(0.9f));
    EXPECT_TRUE(e.nextTemporalInputs(render, {800, 360}).resetHistory);
}

TEST(EngineRender, ASkippedFrameKeepsItsHistoryReset) {
    RunningRenders r(temporal(RenderResolution::scaled(2)));
    auto& e = *r.engine;
    // The first frame the device is asked for is not handed out.
    r.platform.device->beginFrameScript = {Outcome::none};
    e.tick();  // the first temporal frame asks for a reset, but draws nothing
    EXPECT_TRUE(r.platform.device->temporalInputs().resetHistory);
    // The reset is asked for again because no frame has used it yet. This tick draws, so the third
    // one goes without.
    e.tick();
    EXPECT_TRUE(r.platform.device->temporalInputs().resetHistory);
    e.tick();
    EXPECT_FALSE(r.platform.device->temporalInputs().resetHistory);
}
