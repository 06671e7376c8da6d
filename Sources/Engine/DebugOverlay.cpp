/*
 * Draws a panel of frame figures with a frame-time graph and, while the profiler is enabled, a
 * timeline of recent frames. record feeds a ring of frame times and a running sum; render turns
 * them into text about four times a second but rebuilds the geometry on every call. Panels, bars
 * and letters all become coloured rectangles in one vertex list, sent in a single draw. There is
 * no depth test, so what is added later lies on top.
 */
#include "Engine/DebugOverlay.h"

#include "Engine/BitmapFont.h"
#include "EngineCore/Diagnostics/EngineVersion.h"
#include "EngineCore/Files/ResourceBundle.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineGraphics/ShaderSource.h"
#include "EngineScene/Jobs/JobSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quarn {

namespace {

constexpr DebugOverlay::Color panelColor{0, 0, 0, 0.65f};
constexpr DebugOverlay::Color textColor{0.85f, 0.85f, 0.85f, 1};
constexpr DebugOverlay::Color backgroundColor{1, 1, 1, 0.06f};
constexpr DebugOverlay::Color referenceColor{1, 1, 1, 0.35f};
constexpr DebugOverlay::Color separatorColor{1, 1, 1, 0.12f};
constexpr DebugOverlay::Color labelColor{0, 0, 0, 0.9f};

/// Fast, middling and slow frames.
DebugOverlay::Color frameColor(double seconds) {
    // The limits sit slightly beyond 1/60 and 1/30 of a second: 16.7 ms is still green and 33.3 ms
    // still yellow, while 40 ms is red.
    if (seconds <= 1.0 / 55.0) return {0.3f, 0.9f, 0.4f, 1};
    if (seconds <= 1.0 / 28.0) return {0.95f, 0.8f, 0.2f, 1};
    return {0.95f, 0.3f, 0.25f, 1};
}

std::string format(const char* pattern, double a) {
    char text[96];
    std::snprintf(text, sizeof text, pattern, a);
    return text;
}

std::string format(const char* pattern, double a, double b) {
    char text[96];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

std::string sizeText(int64_t w, int64_t h) { return std::to_string(w) + "X" + std::to_string(h); }

} // namespace

DebugOverlay::DebugOverlay(RenderDevice& device) {
    VertexLayout layout;
    layout.stride = sizeof(Vertex);
    // The offsets mirror Vertex: two position floats fill the first 8 bytes and the four colour
    // floats follow.
    layout.attributes = {VertexAttribute{0, VertexFormat::float2, 0}, VertexAttribute{1, VertexFormat::float4, 8}};
    PipelineDescriptor d(ShaderSource::load("overlay", ResourceBundle::engineResources(), "Shaders"), layout);
    d.target = PipelineTarget::screen();
    d.cullMode = CullMode::none;
    d.depthTest = false;
    d.depthWrite = false;
    d.blendMode = BlendMode::alpha;
    pipeline_ = device.makePipeline(d);
}

void DebugOverlay::record(const FrameStats& stats) {
    history_[size_t(historyIndex_)] = stats.frameTime;
    // The index now names the slot to overwrite next, which in a full ring is the oldest entry;
    // render starts reading there.
    historyIndex_ = (historyIndex_ + 1) % historyLength;
    accumulated_.frames += 1;
    accumulated_.frameTime += stats.frameTime;
    accumulated_.cpuTime += stats.updateTime + stats.renderTime;
}

std::vector<std::string> DebugOverlay::resolutionLines(PixelSize window, std::optional<PixelSize> render,
                                                       const Upscaler& upscaler) {
    if (!render) return {"NATIVE " + sizeText(window.width, window.height)};
    // The whole window serves as the box when any dimension is below 1, so letterboxRect is not
    // asked to fit an empty size.
    PixelRect box{0, 0, window.width, window.height};
    if (render->width >= 1 && render->height >= 1 && window.width >= 1 && window.height >= 1)
        box = letterboxRect(*render, window);
    // A box 1080 high for a render height of 720 gives 1.50X; a render height of 0 gives 1 instead
    // of a division by zero.
    double scale = render->height > 0 ? double(box.height) / double(render->height) : 1.0;
    std::vector<std::string> lines;
    lines.push_back("RENDER " + sizeText(render->width, render->height) + " TO " + sizeText(box.width, box.height) +
                    format(" (%.2fX)", scale));
    lines.push_back("UPSCALER " + upscaler.description() + (scale < 1 ? " (DOWNSCALING)" : ""));
    if (window.width != box.width || window.height != box.height)
        lines.push_back("WINDOW " + sizeText(window.width, window.height) + " (LETTERBOXED)");
    return lines;
}

void DebugOverlay::refreshText(const FrameStats& stats, PixelSize framebufferSize, std::optional<PixelSize> renderSize,
                               const Upscaler& upscaler, bool vsync, GraphicsBackend backend,
                               const std::string& deviceName) {
    // Takes the sums and restarts them, so each text averages the frames since the previous
    // refresh. With 15 frames adding up to 0.25 s, frameMs is 16.67 and the first line reads 60
    // FPS.
    auto sums = accumulated_;
    accumulated_ = {};
    double n = double(std::max<int64_t>(sums.frames, 1));
    double frameMs = sums.frameTime / n * 1000.0;
    double cpuMs = sums.cpuTime / n * 1000.0;
    double minimum = 0, maximum = 0;
    bool any = false;
    for (double entry : history_) {
        // Counting a zero entry would pin the minimum to 0. The first accepted entry sets both
        // limits.
        if (entry <= 0) continue;
        minimum = any ? std::min(minimum, entry) : entry;
        maximum = any ? std::max(maximum, entry) : entry;
        any = true;
    }
    std::string gpu = stats.gpuTime ? format("%.2f MS", *stats.gpuTime * 1000.0) : "N/A";

    lines_.clear();
    lines_.push_back(format("%.0f FPS  %.2f MS", frameMs > 0 ? 1000.0 / frameMs : 0.0, frameMs));
    lines_.push_back(format("MIN %.1f  MAX %.1f MS", minimum * 1000.0, maximum * 1000.0));
    lines_.push_back(format("CPU %.2f MS  GPU ", cpuMs) + gpu);
    if (!stats.gpuPassTimes.empty()) {
        std::string passes;
        for (size_t i = 0; i < stats.gpuPassTimes.size(); ++i) {
            if (i > 0) passes += "  ";
            passes += upper(stats.gpuPassTimes[i].name) + format(" %.2f", stats.gpuPassTimes[i].seconds * 1000.0);
        }
        lines_.push_back(passes);
    }
    std::string draws = "DRAWS " + std::to_string(stats.drawCalls) + "  TRIS " + std::to_string(stats.triangles);
    if (stats.descriptorPools) draws += "  POOLS " + std::to_string(*stats.descriptorPools);
    lines_.push_back(draws);
    lines_.push_back(std::string(backend.name()) + " " + deviceName + "  VSYNC " + (vsync ? "ON" : "OFF"));
    lines_.push_back("ENGINE " + std::string(EngineVersion::current));
    for (auto& line : resolutionLines(framebufferSize, renderSize, upscaler)) lines_.push_back(std::move(line));
}

// Hashes the name with 32-bit FNV-1a and takes the remainder by 8, so a name keeps its colour from
// frame to frame and between graph and lanes, though different names can share one. For "a" the
// low three bits go from 5 to 4 by the XOR and stay 4 after the multiplication, giving palette[4].
DebugOverlay::Color DebugOverlay::color(std::string_view name) {
    static constexpr Color palette[8] = {
        {0.35f, 0.65f, 0.95f, 1}, {0.95f, 0.6f, 0.25f, 1}, {0.45f, 0.8f, 0.45f, 1}, {0.8f, 0.5f, 0.85f, 1},
        {0.9f, 0.8f, 0.3f, 1},    {0.4f, 0.8f, 0.8f, 1},   {0.9f, 0.45f, 0.5f, 1},  {0.65f, 0.65f, 0.7f, 1},
    };
    if (name.empty()) return palette[5];
    uint32_t hash = 2166136261u;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 16777619u;
    }
    return palette[hash % 8];
}

std::string DebugOverlay::profilerTitle(double lastFrameSeconds) const {
    std::string title;
    writeProfilerTitle(title, lastFrameSeconds);
    return title;
}

// Writes into the caller's string so that one kept between frames can reuse its capacity. If the
// keys are named F3 and F4, a 16.7 ms frame gives "CPU PROFILER  16.7 MS  (F3 OFF, F4 SAVE
// TRACE)".
void DebugOverlay::writeProfilerTitle(std::string& out, double lastFrameSeconds) const {
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.1f", lastFrameSeconds * 1000.0);
    out.assign("CPU PROFILER  ").append(ms).append(" MS");
    // The hint names the keys as configured; a key that is not set is left out.
    if (!profilerKey && !profilerExportKey) return;
    out.append("  (");
    auto appendUpper = [&](std::string_view text) {
        for (char c : text) out.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
    };
    if (profilerKey) {
        appendUpper(name(*profilerKey));
        out.append(" OFF");
    }
    if (profilerExportKey) {
        if (profilerKey) out.append(", ");
        appendUpper(name(*profilerExportKey));
        out.append(" SAVE TRACE");
    }
    out.append(")");
}

void DebugOverlay::rect(float x0, float y0, float x1, float y1, const Color& c) {
    auto v = [&](float x, float y) { vertices_.push_back(Vertex{x, y, c[0], c[1], c[2], c[3]}); };
    v(x0, y0);
    v(x1, y0);
    v(x1, y1);
    v(x0, y0);
    v(x1, y1);
    v(x0, y1);
}

// Each horizontal run of a glyph becomes one rectangle: start 1 and length 3 at pixel 2 cover x +
// 2 to x + 8. The step between characters is fixed, and utf8::decode moves i on, which ends the
// loop.
void DebugOverlay::text(std::string_view line, float x, float y, float pixel, float advance, const Color& c) {
    size_t i = 0;
    while (i < line.size()) {
        char32_t character = utf8::decode(line, i);
        const auto& rows = BitmapFont::runs(character);
        for (size_t r = 0; r < rows.size(); ++r)
            for (const BitmapFont::Run& run : rows[r])
                rect(x + pixel * float(run.start), y + pixel * float(r), x + pixel * float(run.start + run.length),
                     y + pixel * float(r + 1), c);
        x += advance;
    }
}

void DebugOverlay::render(RenderPass& pass, const FrameStats& stats, double time, PixelSize framebufferSize,
                          std::optional<PixelSize> renderSize, const Upscaler& upscaler, bool vsync,
                          float contentScale, GraphicsBackend backend, const std::string& deviceName,
                          const std::function<std::vector<std::string>()>& extraLines) {
    // Refreshing every 0.25 s at most keeps the figures readable and limits how often extraLines
    // is called; an empty list forces the first fill.
    if (time - lastRefresh_ >= 0.25 || lines_.empty()) {
        refreshText(stats, framebufferSize, renderSize, upscaler, vsync, backend, deviceName);
        if (extraLines)
            for (auto& line : extraLines()) lines_.push_back(std::move(line));
        lastRefresh_ = time;
    }

    vertices_.clear();
    float s = std::max(contentScale, 1.0f);
    float p = 2 * s;
    float margin = 8 * s, lineHeight = 11 * p, advance = 6 * p;
    float origin = 10 * s;
    size_t longest = 0;
    for (const auto& line : lines_) longest = std::max(longest, utf8::codePointCount(line));
    // Characters step by 6 font pixels, less the blank one after the last. A longest line of 30
    // characters needs 179 * p; one of 20 needs 119 * p and gets the 120 * p of the graph.
    float width = std::max(p * (6 * float(longest) - 1), 120 * p);
    float count = float(lines_.size());
    // The height must match the positions used below: three margins, the lines without the last 4
    // * p of spacing, and 48 * s for the graph.
    rect(origin, origin, origin + 2 * margin + width, origin + 3 * margin + count * lineHeight - 4 * p + 48 * s,
         panelColor);

    float textX = origin + margin, textY = origin + margin;
    for (size_t k = 0; k < lines_.size(); ++k)
        text(lines_[k], textX, textY + float(k) * lineHeight, p, advance, k == 0 ? frameColor(stats.frameTime) : textColor);

    float graphTop = textY + count * lineHeight - 4 * p + margin;
    float graphBottom = graphTop + 48 * s;
    rect(textX, graphTop, textX + 120 * p, graphBottom, backgroundColor);
    for (int64_t i = 0; i < historyLength; ++i) {
        // Reading from the oldest slot makes time run left to right. Each entry steps by p, and
        // the steps must fit the 120 * p background.
        double entry = history_[size_t((historyIndex_ + i) % historyLength)];
        if (entry <= 0) continue;
        float x = textX + p * float(i);
        // Full height stands for 1/30 s and longer frames are cut there; a frame of 1/60 s reaches
        // 24 * s, level with the reference line.
        float h = 48 * s * float(std::min(entry / (1.0 / 30.0), 1.0));
        rect(x, graphBottom - h, x + 0.75f * p, graphBottom, frameColor(entry));
    }
    float reference = graphBottom - 24 * s;
    rect(textX, reference, textX + 120 * p, reference + s, referenceColor);

    // Has to run before the vertex data is set, since it only appends to the same list.
    if (Profiler::isEnabled()) appendProfilerTimeline(framebufferSize, s);

    pass.setPipeline(pipeline_);
    std::array<float, 2> size{float(framebufferSize.width), float(framebufferSize.height)};
    pass.setPushConstants(size);
    pass.setVertexData(vertices_, 0);
    pass.draw(int64_t(vertices_.size()), 1);
}

// Piles the items upward from graphBottom and returns the y of the top reached. Full height is 64
// * s for 1/30 s, so 1/120 s adds 16 * s. Slivers of a quarter pixel or less are skipped, and the
// pile is cut at graphTop.
float DebugOverlay::stack(const std::vector<std::pair<std::string_view, double>>& items, float x, float barWidth,
                          float graphTop, float graphBottom, float s) {
    float y = graphBottom;
    for (const auto& [name, seconds] : items) {
        float h = 64 * s * float(std::min(std::max(seconds, 0.0) / (1.0 / 30.0), 1.0));
        if (h <= 0.25f) continue;
        float top = std::max(y - h, graphTop);
        if (top >= y) break;
        rect(x, top, x + barWidth, y, color(name));
        y = top;
    }
    return y;
}

void DebugOverlay::appendProfilerTimeline(PixelSize framebufferSize, float s) {
    // The pointers gathered in events_ refer into this copy, so they must not be used after the
    // next one is taken.
    Profiler::copyFrames(frames_);
    const std::vector<ProfilerFrame>& all = frames_;
    if (all.empty()) return;
    size_t first = all.size() > size_t(timelineFrames) ? all.size() - size_t(timelineFrames) : 0;
    const ProfilerFrame& last = all.back();

    // Lists the distinct threads other than 0 in the last frame. Sorting before the cut keeps the
    // lowest ids, in an order that does not depend on which event came first.
    threads_.clear();
    for (const ProfilerEvent& e : last.events)
        if (e.thread != 0 && std::find(threads_.begin(), threads_.end(), e.thread) == threads_.end())
            threads_.push_back(e.thread);
    std::sort(threads_.begin(), threads_.end());
    if (threads_.size() > size_t(timelineThreads)) threads_.resize(size_t(timelineThreads));
    float t = float(threads_.size());

    // The 126 * s covers title, graph, label and gaps; each lane adds 9 * s, six for the depths of
    // thread 0 and one per listed thread. Three threads give 207 * s. Changed offsets below must
    // be changed here too.
    float height = 126 * s + 9 * s * (t + 6);
    float bottom = float(framebufferSize.height) - 10 * s;
    float top = bottom - height;
    float left = 18 * s, right = 498 * s;
    rect(10 * s, top, 10 * s + 496 * s, bottom, panelColor);
    writeProfilerTitle(scratch_, last.duration());
    text(scratch_, left, top + 8 * s, 1.5f * s, 9 * s, textColor);

    float graphTop = top + 27 * s, graphBottom = graphTop + 64 * s;
    rect(left, graphTop, left + 480 * s, graphBottom, backgroundColor);
    for (size_t i = first; i < all.size(); ++i) {
        const ProfilerFrame& f = all[i];
        float x = left + 6 * s * float(i - first);
        // Only the outermost events of thread 0 are stacked, as nested ones would count their time
        // twice. Sorting by start piles them in the order they began.
        events_.clear();
        for (const ProfilerEvent& e : f.events)
            if (e.thread == 0 && e.depth == 0) events_.push_back(&e);
        std::sort(events_.begin(), events_.end(),
                  [](const ProfilerEvent* a, const ProfilerEvent* b) { return a->start < b->start; });
        items_.clear();
        for (const ProfilerEvent* e : events_) items_.emplace_back(e->name, e->duration);
        // In its 6 * s slot a frame gets a CPU bar 2.5 * s wide, then a GPU bar of 1.5 * s, which
        // leaves a gap of 2 * s.
        stack(items_, x, 2.5f * s, graphTop, graphBottom, s);
        items_.clear();
        for (const GPUPassTime& g : f.gpuPasses) items_.emplace_back(g.name, g.seconds);
        stack(items_, x + 2.5f * s, 1.5f * s, graphTop, graphBottom, s);
    }
    float thin = std::max(s, 1.0f);
    // Half the graph's height, which marks 1/60 s.
    float middle = graphTop + 32 * s;
    rect(left, middle, right, middle + thin, referenceColor);

    int64_t workers = JobSystem::shared().workerCount();
    char label[64];
    std::snprintf(label, sizeof label, "LAST FRAME  (%lld JOB THREAD%s)", static_cast<long long>(workers + 1),
                  workers != 0 ? "S" : "");
    float labelY = graphBottom + 8 * s;
    text(label, left, labelY, 1.5f * s, 9 * s, textColor);

    // Events of thread 0 may begin before or end after the frame's own times, so the span widens
    // to hold them.
    double spanStart = last.start, spanEnd = last.end;
    for (const ProfilerEvent& e : last.events) {
        if (e.thread != 0) continue;
        spanStart = std::min(spanStart, e.start);
        spanEnd = std::max(spanEnd, e.start + e.duration);
    }
    double span = spanEnd - spanStart;
    // The negated test also stops a NaN span before the divisions below.
    if (!(span > 0)) return;
    float lanesTop = labelY + 15 * s;
    float rowHeight = 9 * s;
    rect(left, lanesTop, left + 480 * s, lanesTop + rowHeight * (t + 6), backgroundColor);
    for (size_t k = 0; k < threads_.size(); ++k) {
        float y = lanesTop + rowHeight * float(6 + k);
        rect(left, y, right, y + thin, separatorColor);
    }
    for (const ProfilerEvent& e : last.events) {
        // A row of -1 is not drawn. Thread 0 fills rows 0 to 5 by depth; other threads show depth
        // 0 only, the third listed one in row 8.
        int64_t row = -1;
        if (e.thread == 0) {
            if (e.depth >= 0 && e.depth <= 5) row = e.depth;
        } else if (e.depth == 0) {
            auto found = std::find(threads_.begin(), threads_.end(), e.thread);
            if (found != threads_.end()) row = 6 + (found - threads_.begin());
        }
        if (row < 0) continue;
        // Events of other threads did not widen the span: an early start is held at the left edge,
        // and a start at or past the right edge is skipped.
        float x = left + 480 * s * float(std::max(e.start - spanStart, 0.0) / span);
        if (x >= right) continue;
        float w = std::max(480 * s * float(e.duration / span), 1.0f);
        float x1 = std::min(x + w, right);
        float y = lanesTop + rowHeight * float(row);
        rect(x, y, x1, y + rowHeight - 1, color(e.name));
        // A name is drawn only where it fits its bar: seven characters need 44 * s.
        if (x1 - x >= 2 * s + 6 * s * float(utf8::codePointCount(e.name))) {
            // The font upper-cases as it draws.
            text(e.name, x + s, y + s, s, 6 * s, labelColor);
        }
    }
}

} // namespace quarn
