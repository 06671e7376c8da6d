/*
 * Runs one turn of the main loop: events, pause and step handling, the game and world update, then
 * drawing and presenting. frame() fixes that order and ends in drawFrame when the device can begin
 * a frame, or in skipFrame when it can't. Real time drives sound and statistics, while a separate
 * game step, which can be zero or scaled, drives the game and world. Capture requests and temporal
 * inputs are taken before the device is asked, so a skipped frame has to give them back.
 */
#include "Engine/Engine.h"

#include "Engine/GameMCP.h"

#include "EngineAssets/PostProcessing/PostProcessMath.h"
#include "EngineCore/Diagnostics/CrashReporter.h"
#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineCore/Threads/MainThreadQueue.h"
#include "EngineScene/World/World.h"

#include <algorithm>

namespace quarn {

namespace {
// Limits how far one frame may move things: after a 2 s stall the real step is 0.25 s, while
// stats_.frameTime still reports 2 s.
constexpr double maximumStep = 0.25;
constexpr double screenshotStep = 1.0 / 60.0;
constexpr double noDrawableSleep = 1.0 / 60.0;
constexpr double fpsWindowSeconds = 0.5;
} // namespace

double Engine::secondsSince(uint64_t instant) const {
    uint64_t now = platform_.clock();
    // The clock is unsigned, so an instant ahead of now would wrap to a huge time without this
    // test.
    return now > instant ? double(now - instant) * 1e-9 : 0.0;
}

bool Engine::frame() {
    MainThreadQueue::shared().drain();
    if (window_->shouldClose()) return false;
    input_.beginFrame();
    CrashReporter::setFrame(frameCount_);
    // During an automated screenshot nothing from the desk may steer the run.
    Profiler::scope("events", [&] { window_->pollEvents(automatedScreenshot_ ? ignoredInput_ : input_); });
    // Tool calls run before the step handling, so a step asked for now runs in this frame.
    if (mcp_) {
        mcp_->pump();
        if (mcp_->stdioClientDisconnected()) quit("the MCP stdio client disconnected");
    }

    // While paused, each pending step pays for one advancing frame. The other frames are held:
    // they still update with a step of 0 and draw.
    bool singleStep = false, held = false;
    if (paused_) {
        if (pendingSteps_ >= 1) {
            pendingSteps_ -= 1;
            singleStep = true;
        } else {
            held = true;
        }
    }
    if (!held) inputPlayer_.apply(input_);
    input_.endEvents();

    uint64_t now = platform_.clock();
    double frameTime = now > loop_->last ? double(now - loop_->last) * 1e-9 : 0.0;
    stats_.frameTime = frameTime;
    double realStep = std::min(frameTime, maximumStep);
    loop_->last = now;
    // Automated runs ignore the clock, so time_ depends only on the number of frames: 120 of them
    // make 2 s on a fast or a slow machine.
    if (automatedScreenshot_) {
        realStep = screenshotStep;
        time_ += screenshotStep;
    } else {
        time_ = now > loop_->start ? double(now - loop_->start) * 1e-9 : 0.0;
    }
    // A single step uses the world's fixed timestep and ignores timeScale_, so stepping works even
    // at scale 0. Otherwise a real step of 0.02 s at scale 0.5 gives 0.01 s.
    double gameStep = singleStep ? (world_ ? world_->fixedTimestep() : 1.0 / 60.0)
                      : held     ? 0.0
                                 : realStep * timeScale_;

    if (debugOverlayKey_ && input_.wasPressed(*debugOverlayKey_)) showDebugOverlay_ = !showDebugOverlay_;
    if (profilerKey_ && input_.wasPressed(*profilerKey_)) Profiler::setEnabled(!Profiler::isEnabled());
    if (profilerExportKey_ && input_.wasPressed(*profilerExportKey_)) saveProfilerTrace();

    debugDraw_.beginFrame(float(realStep));
    PixelSize uiSize = window_->framebufferSize();
    ui_.beginFrame(uiSize.width, uiSize.height, window_->contentScale());
    uint64_t updateStart = platform_.clock();
    Profiler::scope("update", [&] { loop_->game->update(*this, float(gameStep)); });
    Profiler::scope("world", [&] {
        if (world_) world_->update(gameStep);
    });
    // Sound goes on at the real pace while the game is paused or slowed.
    Profiler::scope("audio", [&] { audio_->update(realStep); });
    if (!held) {
        if (gameStep > 0) inputPlayer_.advance(gameStep);
        gameTime_ += gameStep;
        gameFrameCount_ += 1;
    }
    if (!automatedScreenshot_) window_->applyCursor(input_.cursor, input_.isMouseCaptured());
    applyPendingTitle();
    stats_.updateTime = secondsSince(updateStart);

    // The rate is averaged over at least half a second of unclamped frame times: 31 frames in 0.51
    // s show as about 60.8, held until the next window fills.
    fpsWindow_.frames += 1;
    fpsWindow_.seconds += stats_.frameTime;
    if (fpsWindow_.seconds >= fpsWindowSeconds) {
        stats_.fps = double(fpsWindow_.frames) / fpsWindow_.seconds;
        fpsWindow_.frames = 0;
        fpsWindow_.seconds = 0;
    }
    // Nothing of this frame has reached the device yet, so these timings describe earlier frames.
    stats_.gpuTime = device_->gpuFrameTime();
    stats_.gpuPassTimes = device_->gpuPassTimes();
    stats_.descriptorPools = device_->descriptorPoolCount();

    FrameRequests requests;
    takeCaptureRequests(requests);
    PixelSize framebuffer = window_->framebufferSize();
    std::optional<PixelSize> renderSize = renderResolution_.size(framebuffer);
    TemporalInputs temporal = nextTemporalInputs(renderSize, framebuffer);
    // Set before prepareFrame, because jittered() reads these inputs back and adds the projection
    // to them.
    device_->setTemporalInputs(temporal);
    Profiler::scope("prepare", [&] { loop_->game->prepareFrame(*this); });
    // The scene renders for the chain exactly when there is a look and a chain.
    device_->setHdrScene(postProcess_.has_value() && postProcessor_ != nullptr);

    bool drawable = Profiler::scope("acquire", [&] { return device_->beginFrame(framebuffer, renderSize); });
    if (drawable)
        drawFrame(requests, temporal, float(realStep));
    else
        skipFrame(requests, temporal);

    Profiler::endFrame(stats_.gpuPassTimes);
    return !window_->shouldClose();
}

void Engine::drawFrame(FrameRequests& requests, const TemporalInputs& temporal, float dt) {
    countingPass_->resetCounts();
    uint64_t renderStart = platform_.clock();
    Frame offscreen(device_, countingPass_);
    Profiler::scope("renderOffscreen", [&] { loop_->game->renderOffscreen(*this, offscreen); });

    uint64_t waitStart = platform_.clock();
    bool postProcessing = device_->hdrScene();
    // Without post-processing the clear lands in an 8-bit sRGB target: snap
    // it, so the stored colour is the one asked for and not a rounding of it.
    // A float scene keeps it as asked, for the chain to map.
    std::shared_ptr<RenderPass> main = Profiler::scope("window wait", [&] {
        return device_->beginScreenPass(
            postProcessing ? clearColor_ : PostProcessMath::snappedToSRGB8(clearColor_), clearDepth_);
    });
    // Time spent waiting for the window is taken out of the render time below: 9 ms in total with
    // 6 ms of waiting counts as 3 ms.
    double wait = secondsSince(waitStart);
    countingPass_->inner = std::move(main);
    Profiler::scope("render", [&] { loop_->game->render(*this, *countingPass_); });
    // The counting pass lets go of the scene pass before another one begins. Its counts stay
    // readable, and leave out the UI and the overlay, which draw straight into the window pass.
    countingPass_->inner.reset();
    if (postProcessing) Profiler::scope("postprocess", [&] { renderPostProcessing(dt); });
    stats_.renderTime = std::max(0.0, secondsSince(renderStart) - wait);
    stats_.drawCalls = countingPass_->drawCalls();
    stats_.triangles = countingPass_->triangles();
    // Added before deliverCaptures, which may print the averages, so the captured frame is part of
    // them.
    if (automatedScreenshot_) addScreenshotTotals();

    std::shared_ptr<RenderPass> windowPass = device_->beginWindowPass();
    // Recorded even while the overlay is hidden, so its graph is already filled when it is
    // switched on.
    if (overlay_) overlay_->record(stats_);
    Profiler::scope("ui", [&] { uiRenderer_->render(ui_, *windowPass); });
    if (showDebugOverlay_ && overlay_) {
        Profiler::scope("overlay", [&] {
            overlay_->profilerKey = profilerKey_;
            overlay_->profilerExportKey = profilerExportKey_;
            PixelSize framebuffer = window_->framebufferSize();
            overlay_->render(*windowPass, stats_, time_, framebuffer, renderResolution_.size(framebuffer), upscaler_,
                             device_->vsync(), window_->contentScale(), device_->backend(), device_->deviceName(),
                             debugOverlayLines_);
        });
    }
    std::optional<Image> image = Profiler::scope("present", [&] { return device_->endFrame(); });
    deliverCaptures(requests, std::move(image));
    previousJitter_ = temporal.jitter;
    // Advanced after deliverCaptures, which compares it with the automated frame's number. Skipped
    // frames don't count.
    frameCount_ += 1;
}

void Engine::renderPostProcessing(float dt) {
    // The scene pass must end before its texture can be read by the passes that follow.
    device_->endPass();
    std::shared_ptr<GPUTexture> scene = device_->sceneHDRTexture();
    // The game may have cleared its look while drawing, after the HDR target was already chosen.
    // That scene still has to reach the output, hence the passthrough settings.
    PostProcessSettings settings = postProcess_ ? *postProcess_ : PostProcessSettings::passthrough();
    // Changes the local copy, so the game's own setting survives a return to higher quality.
    if (quality_ == RenderQuality::low) settings.bloom = false;
    postProcessor_->quality = quality_;
    PostProcessor::Inputs inputs = postProcessor_->render(scene, settings, dt);
    std::shared_ptr<RenderPass> output = device_->beginSceneOutputPass("tonemap");
    postProcessor_->drawOutput(*output, scene, settings, inputs);
    device_->endPass();
}

void Engine::skipFrame(FrameRequests& requests, const TemporalInputs& temporal) {
    // nextTemporalInputs has already used up the reset and remembered the new setup, so without
    // this the next drawn frame would blend with stale history.
    if (temporal.resetHistory) historyResetRequested_ = true;
    requeue(requests);
    if (automatedScreenshot_) screenshotTotals_.skippedFrames += 1;
    // Keeps the loop from spinning at full speed while there is nothing to draw into.
    platform_.sleep(noDrawableSleep);
}

} // namespace quarn
