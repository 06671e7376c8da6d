#pragma once
#include "Engine/DebugOverlay.h"
#include "Engine/EngineConfig.h"
#include "Engine/EngineEnvironment.h"
#include "Engine/EngineMCPMode.h"
#include "Engine/EnginePlatform.h"
#include "Engine/Game.h"
#include "EngineAudio/System/AudioSystem.h"
#include "EngineCore/Images/Image.h"
#include "EngineCore/Input/Input.h"
#include "EngineCore/Input/InputPlayer.h"
#include "EngineCore/Input/Key.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"
#include "EngineGraphics/DebugDraw.h"
#include "EngineGraphics/Frame.h"
#include "EngineGraphics/PlatformWindow.h"
#include "EngineGraphics/RenderDevice.h"
#include "EngineGraphics/RenderQuality.h"
#include "EngineGraphics/RenderResolution.h"
#include "EngineGraphics/Upscaler.h"
#include "EngineRendering/SceneRenderer/SceneRenderHost.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UIRenderer.h"

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

class World;
class GameMCP;
class GameMCPHost;

/// The running engine: it owns the window, the render device and the input,
/// holds the `World` it advances and runs a `Game` frame by frame. Held by
/// `std::shared_ptr`; everything here belongs to the main thread, and `run`,
/// `tick` and the frame check that they run there.
///
/// Life: made (window open, device made), started (`start`: the game set
/// up), running (`tick` per frame), finished (`finish`: device shut down,
/// window destroyed). `run` does all three. Calling `start` twice, or `tick`
/// outside a started, unfinished run, stops the program.
class Engine final : public SceneRenderHost, public std::enable_shared_from_this<Engine> {
public:
    /// Called once with a frame's image, or with none when the device gave
    /// none for that frame (or the run ended first). Main thread.
    using CaptureCallback = std::function<void(const std::optional<Image>&)>;

    /// Sums over the frames drawn while an automated screenshot is pending.
    struct ScreenshotTotals {
        int64_t frames = 0;
        double frame = 0, update = 0, render = 0, gpu = 0;
        int64_t gpuFrames = 0;
        int64_t skippedFrames = 0;
        bool operator==(const ScreenshotTotals&) const = default;
    };
    /// The GPU seconds of one pass key ("shadow", "shadow#2") over those frames.
    struct PassTotal {
        std::string name;
        double total = 0;
        int64_t count = 0;
        bool operator==(const PassTotal&) const = default;
    };
    /// What the last temporally upscaled frame was drawn with.
    struct TemporalSetup {
        PixelSize renderSize;
        PixelSize windowSize;
        Upscaler upscaler;
        bool operator==(const TemporalSetup&) const = default;
    };

    /// Makes the engine from `config`, with the ENGINE_* overrides read now
    /// and in this order: MCP mode, backend, quality, render resolution,
    /// upscaler, sample count, overlay, profiler and trace; then the crash
    /// reporter is installed and the automated screenshot read; then the
    /// backend is checked, the window opened and the device made; then the
    /// icon, the resolution and upscaler checks, the device's upscaler, vsync
    /// (ENGINE_VSYNC) and capture source, the UI font and UI renderer, and
    /// the crash-report facts.
    ///
    /// Throws `GraphicsError` with the text the player prints for a bad
    /// ENGINE_RESOLUTION or ENGINE_UPSCALER, a backend not built in, a
    /// resolution the device cannot render ("Render resolution <r>: <why>")
    /// or an upscaler it cannot run ("Upscaler <u>: <why>"), and passes on
    /// the window's and the device's own errors, and a missing or broken UI
    /// font or UI shader as the font's or loader's error. A failed creation leaves
    /// nothing open: the device is shut down and the window destroyed.
    explicit Engine(const EngineConfig& config, EnginePlatform platform = EnginePlatform::sdlVulkan());
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Running.

    /// `start`, then frames while they answer true, then `finish` in every
    /// case; the first failure (of the game's setup, a device frame or a
    /// screenshot write) ends the run and reaches the caller after `finish`.
    void run(std::shared_ptr<Game> game);
    /// The first half of `run` for hosts that drive frames: arms the crash
    /// reporter's exit watch and sets the game up. Its setup's failure passes on.
    void start(std::shared_ptr<Game> game);
    /// One frame; false when the loop should end. Passes on a frame's failure.
    bool tick();
    /// The last half of `run`: prints "Engine: quitting after N frames:
    /// <reason>" on standard error, saves the ENGINE_PROFILE_TRACE trace,
    /// waits for the device, answers the captures still in flight with no
    /// image, shuts the device down and destroys the window. Only the first
    /// call after a start does anything.
    void finish();
    /// Asks the window to close with `reason`; the frame under way completes
    /// and the loop ends after it.
    void quit(const std::string& reason);
    /// Pauses and adds `frames` (a negative count as 0) single steps.
    void step(int64_t frames);
    void setAppMenuItems(std::vector<AppMenuItem> items);

    // State.

    std::shared_ptr<RenderDevice> device() const override { return device_; }
    /// The live input the window's events fill.
    Input& input() { return input_; }
    /// The audio system, made with the engine (headless while an automated
    /// screenshot runs), updated after the world each frame with the
    /// unscaled frame time and shut down by `finish`.
    const std::shared_ptr<AudioSystem>& audio() const { return audio_; }
    RenderQuality quality() const override { return quality_; }
    /// Changes nothing else.
    void setQuality(RenderQuality quality) { quality_ = quality; }
    std::array<float, 4> clearColor() const override { return clearColor_; }
    void setClearColor(std::array<float, 4> color) override { clearColor_ = color; }
    float clearDepth() const override { return clearDepth_; }
    void setClearDepth(float depth) override { clearDepth_ = depth; }
    /// The frame's post-processing look; with a post-processor, the scene
    /// renders through the chain while one is set.
    std::optional<PostProcessSettings> postProcess() const override { return postProcess_; }
    /// Turning automatic exposure on (from none or from off) starts the
    /// adapted exposure afresh.
    void setPostProcess(std::optional<PostProcessSettings> settings) override;
    /// Made at the run's start; null when that failed or before.
    std::shared_ptr<PostProcessor> postProcessor() const override { return postProcessor_; }
    /// Seconds since the run's start; exactly 1/60 more per frame while an
    /// automated screenshot is set.
    double time() const { return time_; }
    /// Frames presented so far.
    int64_t frameCount() const { return frameCount_; }
    /// Why the run ended; set by `finish`.
    const std::optional<std::string>& quitReason() const { return quitReason_; }
    /// The latest frame's statistics.
    const FrameStats& stats() const { return stats_; }
    bool showDebugOverlay() const { return showDebugOverlay_; }
    void setShowDebugOverlay(bool on) { showDebugOverlay_ = on; }
    std::optional<Key> debugOverlayKey() const { return debugOverlayKey_; }
    void setDebugOverlayKey(std::optional<Key> key) { debugOverlayKey_ = key; }
    /// Extra lines for the debug overlay, asked for on the main thread.
    const std::function<std::vector<std::string>()>& debugOverlayLines() const { return debugOverlayLines_; }
    void setDebugOverlayLines(std::function<std::vector<std::string>()> lines) {
        debugOverlayLines_ = std::move(lines);
    }
    std::optional<Key> profilerKey() const { return profilerKey_; }
    void setProfilerKey(std::optional<Key> key) { profilerKey_ = key; }
    std::optional<Key> profilerExportKey() const { return profilerExportKey_; }
    void setProfilerExportKey(std::optional<Key> key) { profilerExportKey_ = key; }
    DebugDraw& debugDraw() override { return debugDraw_; }
    /// The window's UI list: begun each frame with the framebuffer size and
    /// content scale before the game's update, drawn over the frame in the
    /// window pass.
    UIDrawList& ui() { return ui_; }
    /// The world the frame advances; none skips the world step.
    const std::shared_ptr<World>& world() const { return world_; }
    void setWorld(std::shared_ptr<World> world) { world_ = std::move(world); }
    /// Scripted input, played into `input` in frames that advance.
    InputPlayer& inputPlayer() { return inputPlayer_; }
    /// Multiplier of the game step, kept within 0...100 (not finite: 1).
    double timeScale() const { return timeScale_; }
    void setTimeScale(double scale);
    bool isPaused() const { return paused_; }
    void setPaused(bool paused) { paused_ = paused; }
    int64_t pendingSteps() const { return pendingSteps_; }
    /// Sum of the game steps of the frames that advanced, and their number.
    double gameTime() const { return gameTime_; }
    int64_t gameFrameCount() const { return gameFrameCount_; }
    /// The device's vsync.
    bool vsync() const;
    void setVsync(bool on);
    /// A title set and not yet shown, else the window's.
    std::string title() const;
    /// Reaches the window in a later frame, at most every 0.25 s of engine time.
    void setTitle(const std::string& title);
    /// Where the ENGINE_PROFILE_TRACE capture is saved at the end.
    const std::optional<std::filesystem::path>& profileTraceURL() const { return profileTraceURL_; }
    /// The statistics overlay, made when the run starts (none when it could not be made).
    const std::shared_ptr<DebugOverlay>& overlay() const { return overlay_; }
    /// The game's MCP tool set, when an MCP mode was asked for.
    const std::shared_ptr<GameMCP>& mcp() const { return mcp_; }
    /// The ENGINE_SCREENSHOT request, fixed at creation.
    const std::optional<AutomatedScreenshot>& automatedScreenshot() const { return automatedScreenshot_; }

    // Render size, upscaling and temporal jitter.

    const RenderResolution& renderResolution() const { return renderResolution_; }
    /// A resolution the device cannot render (see `validate`) is refused with
    /// one warning, "Render resolution <r> rejected: <why>", and the previous
    /// one stays.
    void setRenderResolution(const RenderResolution& resolution);
    const Upscaler& upscaler() const { return upscaler_; }
    /// An upscaler the device cannot run (see `unsupported`) is refused with
    /// one warning, "Upscaler <u> rejected: <why>; keeping <previous>";
    /// an accepted one goes to the device.
    void setUpscaler(const Upscaler& upscaler);
    /// The resolution's size for the window's framebuffer, the framebuffer itself for `native`.
    PixelSize renderSize() const override;
    float aspectRatio() const override;
    /// A temporal upscaler with a resolution that gives a render size.
    bool temporalUpscaling() const;
    /// This frame's Halton jitter in render pixels; (0, 0) without temporal upscaling.
    vec2 jitter() const;
    /// The jitter of the last rendered frame.
    vec2 previousJitter() const { return previousJitter_; }
    /// `projection` moved by `jitter()` in clip space; hands the unjittered
    /// projection to the device's temporal inputs. Unchanged (and the device
    /// untouched) when the jitter is (0, 0).
    Mat4 jittered(const Mat4& projection) override;
    bool supports(const Upscaler& upscaler) const { return !unsupported(upscaler); }
    /// The next temporal frame starts with fresh history.
    void resetTemporalHistory();
    /// Why the device cannot render a fixed resolution (its texture size or
    /// the memory of its MSAA); none for any other.
    std::optional<std::string> validate(const RenderResolution& resolution) const;
    /// Why the device cannot run an upscaler; none when it can.
    std::optional<std::string> unsupported(const Upscaler& upscaler) const;
    /// The temporal inputs of a frame with that render size and window size;
    /// called once per frame, before the frame begins.
    TemporalInputs nextTemporalInputs(std::optional<PixelSize> renderSize, PixelSize window);

    // Screenshots and frame captures.

    /// Writes the next captured frame to `url` as PNG. A write that fails ends the run.
    void saveScreenshot(const std::filesystem::path& url);
    /// Calls `callback` once, on the main thread, with a captured frame.
    void captureFrame(CaptureCallback callback);
    const ScreenshotTotals& screenshotTotals() const { return screenshotTotals_; }
    const std::vector<PassTotal>& screenshotPassTotals() const { return screenshotPassTotals_; }
    /// The averages of the automated screenshot's frames on standard output;
    /// nothing before a frame was drawn.
    void printScreenshotAverages() const;

private:
    struct MainLoop {
        std::shared_ptr<Game> game;
        uint64_t start = 0;
        uint64_t last = 0;
    };
    /// The screenshots and captures one frame serves.
    struct FrameRequests {
        std::vector<std::filesystem::path> screenshots;
        std::vector<CaptureCallback> captures;
        bool askedDevice = false;
    };
    struct InFlight {
        std::vector<std::filesystem::path> screenshots;
        std::vector<CaptureCallback> captures;
    };

    bool frame();
    void drawFrame(FrameRequests& requests, const TemporalInputs& temporal, float dt);
    void skipFrame(FrameRequests& requests, const TemporalInputs& temporal);
    void applyPendingTitle();
    void saveProfilerTrace();
    double secondsSince(uint64_t instant) const;

    void takeCaptureRequests(FrameRequests& requests);
    void requeue(FrameRequests& requests);
    void deliverCaptures(FrameRequests& requests, std::optional<Image> image);
    void serve(const std::vector<std::filesystem::path>& screenshots, std::vector<CaptureCallback>& captures,
               const std::optional<Image>& image);
    void addScreenshotTotals();
    /// After the main pass of a frame with an HDR scene: the chain's passes,
    /// then the "tonemap" output pass.
    void renderPostProcessing(float dt);

    EnginePlatform platform_;
    std::shared_ptr<PlatformWindow> window_;
    std::shared_ptr<RenderDevice> device_;
    std::shared_ptr<AudioSystem> audio_;
    Input input_;
    Input ignoredInput_;
    InputPlayer inputPlayer_;
    DebugDraw debugDraw_;
    UIDrawList ui_;
    std::unique_ptr<UIRenderer> uiRenderer_;
    std::shared_ptr<CountingRenderPass> countingPass_ = std::make_shared<CountingRenderPass>();
    std::shared_ptr<DebugOverlay> overlay_;
    std::shared_ptr<PostProcessor> postProcessor_;

    std::array<float, 4> clearColor_{};
    RenderQuality quality_ = RenderQuality::high;
    float clearDepth_ = 1;
    std::optional<PostProcessSettings> postProcess_;
    RenderResolution renderResolution_;
    Upscaler upscaler_;
    vec2 previousJitter_;
    bool historyResetRequested_ = true;
    std::optional<TemporalSetup> lastTemporalSetup_;
    int64_t sampleCount_ = 1;

    double time_ = 0;
    int64_t frameCount_ = 0;
    std::optional<std::string> quitReason_;
    FrameStats stats_;
    bool showDebugOverlay_ = false;
    std::optional<Key> debugOverlayKey_;
    std::function<std::vector<std::string>()> debugOverlayLines_;
    std::optional<Key> profilerKey_;
    std::optional<Key> profilerExportKey_;
    std::optional<std::filesystem::path> profileTraceURL_;
    std::shared_ptr<World> world_;
    double timeScale_ = 1;
    bool paused_ = false;
    int64_t pendingSteps_ = 0;
    double gameTime_ = 0;
    int64_t gameFrameCount_ = 0;
    EngineMCPMode mcpMode_;
    std::shared_ptr<GameMCP> mcp_;
    std::unique_ptr<GameMCPHost> mcpHost_;

    std::optional<MainLoop> loop_;
    bool loopFinished_ = false;
    struct {
        int64_t frames = 0;
        double seconds = 0;
    } fpsWindow_;

    std::vector<std::filesystem::path> pendingScreenshots_;
    std::vector<CaptureCallback> pendingCaptures_;
    std::deque<InFlight> capturesInFlight_;
    std::optional<AutomatedScreenshot> automatedScreenshot_;
    ScreenshotTotals screenshotTotals_;
    std::vector<PassTotal> screenshotPassTotals_;

    std::optional<std::string> pendingTitle_;
    double lastTitleUpdate_ = -std::numeric_limits<double>::infinity();
};

} // namespace quarn
