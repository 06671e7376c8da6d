#pragma once
#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineCore/Input/Key.h"
#include "EngineGraphics/Frame.h"
#include "EngineGraphics/GraphicsEnums.h"
#include "EngineGraphics/RenderDevice.h"
#include "EngineGraphics/RenderResolution.h"
#include "EngineGraphics/Upscaler.h"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// The statistics panel drawn over a finished frame: frame rate and times,
/// a 120-frame frame-time graph, draw counts, device, version and resolution
/// lines, the game's extra lines and, while the profiler is on, a timeline
/// of its last 80 frames. Everything is untextured triangles in one vertex
/// list (rebuilt in place each frame) and one draw; the text is refreshed at
/// most every 0.25 s of engine time. Main thread only.
class DebugOverlay {
public:
    /// A corner: framebuffer pixels (origin top left, y down) and straight-alpha colour.
    struct Vertex {
        float x = 0, y = 0;
        float r = 0, g = 0, b = 0, a = 0;
        bool operator==(const Vertex&) const = default;
    };
    using Color = std::array<float, 4>;

    static constexpr int64_t historyLength = 120;
    static constexpr int64_t timelineFrames = 80;
    static constexpr int64_t timelineThreads = 16;

    /// Loads the "overlay" shader from the engine's bundle and makes its
    /// alpha-blended pipeline; the shader's or the pipeline's error passes on.
    explicit DebugOverlay(RenderDevice& device);

    /// The keys the profiler title names; none drops its half of the hint.
    std::optional<Key> profilerKey = Key::f3;
    std::optional<Key> profilerExportKey = Key::f4;

    /// Adds a frame's time to the graph and to the sums of the next text refresh.
    void record(const FrameStats& stats);

    /// Rebuilds the triangles (the text when due) and draws them into `pass`
    /// in one draw. `renderSize` is absent when the scene renders natively.
    void render(RenderPass& pass, const FrameStats& stats, double time, PixelSize framebufferSize,
                std::optional<PixelSize> renderSize, const Upscaler& upscaler, bool vsync, float contentScale,
                GraphicsBackend backend, const std::string& deviceName,
                const std::function<std::vector<std::string>()>& extraLines);

    const std::vector<Vertex>& vertices() const { return vertices_; }
    const std::vector<std::string>& lines() const { return lines_; }
    const std::array<double, historyLength>& history() const { return history_; }
    int64_t historyIndex() const { return historyIndex_; }

    /// The text lines from the sums since the last refresh (which it resets).
    void refreshText(const FrameStats& stats, PixelSize framebufferSize, std::optional<PixelSize> renderSize,
                     const Upscaler& upscaler, bool vsync, GraphicsBackend backend, const std::string& deviceName);
    /// "NATIVE WxH", or the render, upscaler and (when letterboxed) window lines.
    static std::vector<std::string> resolutionLines(PixelSize window, std::optional<PixelSize> render,
                                                    const Upscaler& upscaler);
    /// The palette colour of a profiler name (FNV-1a of its bytes, mod 8).
    static Color color(std::string_view name);
    /// The profiler title: "CPU PROFILER  <ms> MS  (F3 OFF, F4 SAVE TRACE)",
    /// with the configured keys.
    std::string profilerTitle(double lastFrameSeconds) const;

private:
    void writeProfilerTitle(std::string& out, double lastFrameSeconds) const;
    void rect(float x0, float y0, float x1, float y1, const Color& c);
    void text(std::string_view line, float x, float y, float pixel, float advance, const Color& c);
    void appendProfilerTimeline(PixelSize framebufferSize, float scale);
    float stack(const std::vector<std::pair<std::string_view, double>>& items, float x, float barWidth,
                float graphTop, float graphBottom, float scale);

    std::shared_ptr<RenderPipeline> pipeline_;
    std::vector<Vertex> vertices_;
    std::array<double, historyLength> history_{};
    int64_t historyIndex_ = 0;
    std::vector<std::string> lines_;
    double lastRefresh_ = -std::numeric_limits<double>::infinity();
    struct {
        int64_t frames = 0;
        double frameTime = 0;
        double cpuTime = 0;
    } accumulated_;
    // Scratch of the timeline, kept so a steady frame allocates nothing here.
    std::vector<ProfilerFrame> frames_;
    std::string scratch_;
    std::vector<uint64_t> threads_;
    std::vector<std::pair<std::string_view, double>> items_;
    std::vector<const ProfilerEvent*> events_;
};

} // namespace quarn
