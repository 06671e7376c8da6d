/*
 * Builds the engine from its configuration and environment, then carries a run from start through
 * repeated ticks to finish. The constructor settles quality and sample count before the device
 * exists, and picks the final resolution once the device and window can be asked. run() wraps the
 * three run stages and reaches finish on an exception too, while a caller of tick() has to do that
 * itself. The remaining methods change pause, time scale and title, or save a profiler trace,
 * between or during frames.
 */
#include "Engine/Engine.h"

#include "Engine/GameMCP.h"
#include "Engine/GameMCPHost.h"
#include "Engine/EngineTier.h"

#include "EngineCore/Diagnostics/CrashReporter.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineGraphics/GraphicsError.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace quarn {

namespace {
constexpr int64_t traceCaptureFrames = 100000;
} // namespace

Engine::Engine(const EngineConfig& config, EnginePlatform platform) : platform_(std::move(platform)) {
    assertMainThread("Engine.init");
    // A platform may leave these two empty; the frame code calls them without checking, so they
    // are filled in first.
    if (!platform_.clock) platform_.clock = EnginePlatform::sdlVulkan().clock;
    if (!platform_.sleep) platform_.sleep = EnginePlatform::sdlVulkan().sleep;

    // The environment wins over the configuration.
    mcpMode_ = EngineMCPMode::fromEnvironment().value_or(config.mcp);
    if (mcpMode_.kind != EngineMCPMode::Kind::off) {
        mcp_ = GameMCP::make();
        mcp_->start(mcpMode_);
    }

    GraphicsBackend backend = EngineEnvironment::backend(config.backend);
    clearColor_ = config.clearColor;
    EngineTierRequest tierRequest;
    tierRequest.environmentQuality = EngineEnvironment::quality();
    tierRequest.configuredQuality = config.quality;
    // Asked only when no quality is: a device that runs on the CPU starts at
    // the tier it can draw at speed.
    tierRequest.runsOnCPU = !tierRequest.environmentQuality && !config.quality && platform_.deviceRunsOnCPU &&
                            platform_.deviceRunsOnCPU();
    const std::optional<RenderQuality>& environmentQuality = tierRequest.environmentQuality;
    quality_ = EngineTiers::quality(tierRequest);
    // Text here means that the variable is set but gave no quality, so the warning can name the
    // one used instead.
    if (!environmentQuality)
        if (auto text = EngineEnvironment::value("ENGINE_QUALITY"))
            EngineLog::warning(EngineEnvironment::unreadQualityMessage(*text, quality_), EngineLog::Category::engine);
    renderResolution_ = EngineEnvironment::renderResolution(config.renderResolution);
    // A resolution from the environment or the settings overrides the automatic one.
    if (EngineEnvironment::value("ENGINE_RESOLUTION") || !(renderResolution_ == RenderResolution::native()))
        tierRequest.resolution = renderResolution_;
    upscaler_ = EngineEnvironment::upscaler(config.upscaler);
    // Has to be final before makeDevice, which receives it.
    sampleCount_ = EngineEnvironment::effectiveSampleCount(config.sampleCount, environmentQuality.has_value(), quality_,
                                                          upscaler_, renderResolution_);
    showDebugOverlay_ = EngineEnvironment::flag("ENGINE_OVERLAY", config.showDebugOverlay);
    debugOverlayKey_ = config.debugOverlayKey;
    profilerKey_ = config.profilerKey;
    profilerExportKey_ = config.profilerExportKey;
    if (EngineEnvironment::profilerRequested()) Profiler::setEnabled(true);
    // Started here and written in finish(), so the capture spans setup as well as the frames.
    if (auto trace = EngineEnvironment::profileTrace()) {
        profileTraceURL_ = trace;
        Profiler::startTraceCapture(traceCaptureFrames);
    }
    CrashReporter::install();
    automatedScreenshot_ = EngineEnvironment::automatedScreenshot();
    EngineEnvironment::checkBackend(backend);

    EngineConfig::Size size = config.openingWindowSize();
    EngineTier tier;
    window_ = platform_.makeWindow(
        EngineWindowRequest{config.title, size, config.allowsWindowLargerThanScreen, config.minimumWindowSize,
                            config.fullscreen});
    // A constructor that throws never reaches ~Engine, so the window and device have to be closed
    // by hand here.
    try {
        device_ = platform_.makeDevice(*window_, sampleCount_);
        if (config.icon) window_->setIcon(*config.icon);
        tierRequest.window = window_->framebufferSize();
        tierRequest.deviceName = device_->deviceName();
        if (platform_.deviceMemory) tierRequest.memoryBudget = platform_.deviceMemory();
        // Chosen only now, because the tier depends on the real framebuffer size and the device's
        // name. It replaces the resolution read earlier.
        tier = EngineTiers::choose(tierRequest);
        renderResolution_ = tier.resolution;
        if (auto reason = validate(renderResolution_))
            throw GraphicsError("Render resolution " + renderResolution_.description() + ": " + *reason);
        if (auto reason = unsupported(upscaler_))
            throw GraphicsError("Upscaler " + upscaler_.description() + ": " + *reason);
        device_->setUpscaler(upscaler_);
        device_->setVsync(EngineEnvironment::flag("ENGINE_VSYNC", config.vsync));
        device_->setCaptureWindow(EngineEnvironment::captureWindow());
        // The draw list's own font load is fatal; a broken font is a start-up error here first.
        (void)Font::bundledUI();
        uiRenderer_ = std::make_unique<UIRenderer>(*device_);
    } catch (...) {
        // Nothing stays open after a failed creation.
        if (device_) device_->shutdown();
        // The device goes before the window it was made from, the same order as in finish().
        window_->destroy();
        throw;
    }

    // A run that only takes an automated screenshot makes no sound.
    audio_ = AudioSystem::makeDefault(automatedScreenshot_.has_value());

    PixelSize framebuffer = window_->framebufferSize();
    if (!tier.warning.empty()) EngineLog::warning(tier.warning, EngineLog::Category::engine);
    if (!tier.message.empty()) EngineLog::info(tier.message, EngineLog::Category::engine);
    CrashReporter::setInfo("Backend", std::string(backend.name()));
    CrashReporter::setInfo("GPU", device_->deviceName());
    CrashReporter::setInfo("Quality", std::string(quality_.name()));
    CrashReporter::setInfo("Render resolution", renderResolution_.description() + ", " +
                                                    std::to_string(device_->sampleCount()) + "x MSAA, upscaler " +
                                                    upscaler_.description());
    CrashReporter::setInfo("Window", std::to_string(framebuffer.width) + "x" + std::to_string(framebuffer.height) +
                                         " pixels");
    EngineLog::debug([&] { return std::string(backend.name()) + " on " + device_->deviceName() + ", quality " +
                                  std::string(quality_.name()); },
                     EngineLog::Category::engine);
    if (mcp_) {
        // Attached last, when the window, device and audio that tool calls may ask about exist.
        mcpHost_ = makeEngineHost(*this);
        mcp_->setHost(mcpHost_.get());
    }
}

Engine::~Engine() {
    // A tool set that outlives the engine answers that the game isn't running.
    if (mcp_) {
        mcp_->setHost(nullptr);
        mcp_->stopHTTP();
    }
}

// An engine has a single run: a second start is fatal, even after the first has finished.
void Engine::start(std::shared_ptr<Game> game) {
    assertMainThread("Engine.start");
    if (loop_ || loopFinished_) engineFatal("Engine.start called a second time");
    CrashReporter::armExitWatch();
    uint64_t now = platform_.clock();
    loop_ = MainLoop{std::move(game), now, now};
    // The overlay and post-processor don't exist yet during setup, so anything setup can reach
    // must allow for null, as setPostProcess does.
    loop_->game->setup(*this);
    // Overlay and post-processing are extras: a failure leaves the pointer null and the run goes
    // on, since drawing tests for both.
    try {
        overlay_ = std::make_shared<DebugOverlay>(*device_);
    } catch (const std::exception& e) {
        EngineLog::warning(std::string("Debug overlay unavailable: ") + e.what(), EngineLog::Category::engine);
    }
    try {
        postProcessor_ = PostProcessor::make(device_);
    } catch (const std::exception& e) {
        EngineLog::warning(std::string("Post-processing unavailable: ") + e.what(), EngineLog::Category::engine);
    }
    // Time spent setting up does not count as the first frame's.
    now = platform_.clock();
    // With 3 s of setup, the first frame would otherwise report a 3 s frame time and time_ would
    // begin at 3.
    loop_->start = now;
    loop_->last = now;
}

void Engine::run(std::shared_ptr<Game> game) {
    assertMainThread("Engine.run");
    try {
        start(std::move(game));
        while (tick()) {
        }
    } catch (...) {
        // Does nothing if start failed before the loop state existed; otherwise the run is closed
        // properly before the error passes on.
        finish();
        throw;
    }
    finish();
}

// Returns false once the run should end. It doesn't clean up, so the caller follows it with
// finish().
bool Engine::tick() {
    assertMainThread("Engine.tick");
    if (!loop_ || loopFinished_) engineFatal("Engine.tick needs a started, unfinished run");
    return frame();
}

void Engine::finish() {
    assertMainThread("Engine.finish");
    if (!loop_ || loopFinished_) return;
    // Set before the capture callbacks below run, so one that calls finish() again returns at
    // once.
    loopFinished_ = true;
    CrashReporter::disarmExitWatch();

    // Asked while the window is still there, and stored so that the reason outlives it.
    std::string reason = quitReason_ ? *quitReason_
                                     : window_->closeReason().value_or("an error ended the main loop");
    quitReason_ = reason;
    std::string line = "Engine: quitting after " + std::to_string(frameCount_) + " frames: " + reason + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);

    if (profileTraceURL_) {
        std::string path = profileTraceURL_->string();
        try {
            Profiler::finishTraceCapture(*profileTraceURL_);
            EngineLog::info("Saved profile trace to " + path, EngineLog::Category::engine);
        } catch (const std::exception& e) {
            EngineLog::error("Saving the profile trace to " + path + " failed: " + e.what(),
                             EngineLog::Category::engine);
        }
    }

    if (mcp_) mcp_->stopHTTP();
    // The GPU may still be using what shutdown is about to release.
    device_->waitIdle();
    // Every capture asked for is answered: those in flight and those no frame
    // took any more, each with no image; screenshots that will never be
    // written are said so rather than left a missing file unexplained.
    std::deque<InFlight> inFlight;
    // Moved into a local list, so a callback that asks for another capture can't disturb the loop.
    // Frames in flight come first and unclaimed requests last, which keeps the order in which they
    // were made.
    inFlight.swap(capturesInFlight_);
    inFlight.push_back(InFlight{std::exchange(pendingScreenshots_, {}), std::exchange(pendingCaptures_, {})});
    for (InFlight& entry : inFlight) {
        for (auto& callback : entry.captures) callback(std::nullopt);
        for (const auto& url : entry.screenshots)
            EngineLog::warning("Screenshot " + url.string() + " was not written: the run ended before its frame arrived",
                               EngineLog::Category::engine);
    }
    device_->shutdown();
    audio_->shutdown();
    window_->destroy();
}

// Only asks the window to close. frame() looks at this again at its end, so a quit during update
// still lets that frame be drawn.
void Engine::quit(const std::string& reason) { window_->requestClose(reason); }

// Steps add up: step(2) followed by step(3) leaves five to run. Zero or a negative count just
// pauses.
void Engine::step(int64_t frames) {
    paused_ = true;
    if (frames > 0) pendingSteps_ += frames;
}

void Engine::setAppMenuItems(std::vector<AppMenuItem> items) { window_->setAppMenuItems(std::move(items)); }

void Engine::setTimeScale(double scale) {
    // Tested first because NaN fails both comparisons below and would slip through. So NaN gives
    // 1, -1 gives 0 and 250 gives 100.
    if (!std::isfinite(scale)) scale = 1;
    timeScale_ = scale <= 0 ? 0 : scale > 100 ? 100 : scale;
}

bool Engine::vsync() const { return device_->vsync(); }
void Engine::setVsync(bool on) { device_->setVsync(on); }

// Answers with the waiting title, so a caller reads back what it has just set.
std::string Engine::title() const { return pendingTitle_ ? *pendingTitle_ : window_->title(); }
void Engine::setTitle(const std::string& title) { pendingTitle_ = title; }

void Engine::applyPendingTitle() {
    // At most one change per 0.25 s of engine time reaches the window. Titles set in between
    // overwrite each other and the latest one waits its turn.
    if (!pendingTitle_ || time_ - lastTitleUpdate_ < 0.25) return;
    if (window_->title() != *pendingTitle_) window_->setTitle(*pendingTitle_);
    pendingTitle_.reset();
    lastTitleUpdate_ = time_;
}

void Engine::saveProfilerTrace() {
    // Errors end here as a log line; passing on, they would leave frame() and end the run over a
    // key press.
    try {
        std::filesystem::path path = Profiler::defaultTracePath();
        size_t frames = Profiler::frames().size();
        Profiler::exportChromeTrace(path);
        EngineLog::info("Saved profile trace (" + std::to_string(frames) + " frames) to " + path.string(),
                        EngineLog::Category::engine);
    } catch (const std::exception& e) {
        EngineLog::error(std::string("Saving the profile trace failed: ") + e.what(), EngineLog::Category::engine);
    }
}

} // namespace quarn
