/*
 * Captures the next frame as a PNG and reports frame statistics, each behind its own tool. The
 * screenshot tool asks the host for a capture and returns a pending outcome; a poll closure later
 * scales the image, encodes it and answers. The capture callback and the poll share one heap slot,
 * so neither depends on the call that created them still running. Statistics are answered at once
 * from the host's latest frame. Both tools need an attached host and throw without one.
 */
#include "Engine/GameMCP.h"

#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineScene/World/World.h"

#include <chrono>
#include <cmath>

namespace quarn {

namespace {

/// Seconds as milliseconds with three decimals, halves away from zero.
double roundedMilliseconds(double seconds) { return std::round(seconds * 1'000'000) / 1000; }

} // namespace

// Shrinks by box averaging: each output pixel is the mean of the source block it covers. For
// 1920x1080 and maxSize 100, s is 19.2, so w is 100 and h is round(56.25) = 56.
Image GameMCP::downsampled(const Image& image, std::optional<int64_t> maxSize) {
    const int64_t W = image.width(), H = image.height();
    if (!maxSize || *maxSize < 1) return image;
    const int64_t M = std::max(W, H);
    if (*maxSize >= M) return image;
    const double s = double(M) / double(*maxSize);
    const int64_t w = std::max<int64_t>(1, int64_t(std::round(double(W) / s)));
    // A thin side can round to zero: 4000x3 at maxSize 100 gives 3 / 40 = 0.075, so the minimum of
    // 1 keeps a row.
    const int64_t h = std::max<int64_t>(1, int64_t(std::round(double(H) / s)));
    const std::vector<uint8_t>& src = image.pixels();
    std::vector<uint8_t> out(size_t(w * h * 4));
    // Column spans depend only on x, so they are worked out once.
    std::vector<std::pair<int64_t, int64_t>> columns(static_cast<size_t>(w));
    for (int64_t x = 0; x < w; ++x) {
        // Neighbouring spans share a bound, so no column is skipped or counted twice, though
        // widths differ: with W 1920 and w 100 the first span is 0 to 19 and the fifth is 76 to
        // 96.
        int64_t x0 = (W * x) / w, x1 = (W * (x + 1)) / w;
        if (x1 <= x0) x1 = x0 + 1;
        columns[size_t(x)] = {x0, x1};
    }
    std::vector<uint64_t> sums(size_t(w * 4));
    for (int64_t y = 0; y < h; ++y) {
        int64_t y0 = (H * y) / h, y1 = (H * (y + 1)) / h;
        if (y1 <= y0) y1 = y0 + 1;
        // The same sums serve each output row, so without clearing the rows above would be added
        // in.
        std::fill(sums.begin(), sums.end(), 0);
        for (int64_t sy = y0; sy < y1; ++sy) {
            const uint8_t* row = src.data() + size_t(sy * W * 4);
            for (int64_t x = 0; x < w; ++x) {
                auto [x0, x1] = columns[size_t(x)];
                uint64_t* sum = &sums[size_t(x * 4)];
                for (const uint8_t* p = row + x0 * 4; p < row + x1 * 4; p += 4) {
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                    sum[3] += p[3];
                }
            }
        }
        uint8_t* dst = out.data() + size_t(y * w * 4);
        for (int64_t x = 0; x < w; ++x) {
            auto [x0, x1] = columns[size_t(x)];
            uint64_t count = uint64_t((x1 - x0) * (y1 - y0));
            // The division truncates, so 255 and 254 average to 254. Alpha is averaged like the
            // colours and does not weight them.
            for (int c = 0; c < 4; ++c) dst[x * 4 + c] = uint8_t(sums[size_t(x * 4 + c)] / count);
        }
    }
    return Image(w, h, std::move(out));
}

GameMCP::Stats GameMCP::stats() const {
    GameMCPHost& host = requireHost();
    const FrameStats& f = host.stats();
    Stats s;
    s.fps = std::round(f.fps * 10) / 10;
    s.frameMilliseconds = roundedMilliseconds(f.frameTime);
    s.updateMilliseconds = roundedMilliseconds(f.updateTime);
    s.renderMilliseconds = roundedMilliseconds(f.renderTime);
    if (f.gpuTime) s.gpuMilliseconds = roundedMilliseconds(*f.gpuTime);
    // Passes that share a name are added together, each rounded first: two of 0.0012344 s give
    // 1.234 + 1.234 = 2.468.
    for (const GPUPassTime& pass : f.gpuPassTimes) s.gpuPasses[pass.name] += roundedMilliseconds(pass.seconds);
    s.drawCalls = f.drawCalls;
    s.triangles = f.triangles;
    s.descriptorPools = f.descriptorPools;
    s.backend = host.backendName();
    s.device = host.deviceName();
    // Same preference as requireWorld, but having no world is no error here: entities just stays
    // empty.
    std::shared_ptr<World> w = world ? world() : nullptr;
    if (!w) w = host.world();
    if (w) s.entities = w->entityCount();
    return s;
}

void GameMCP::registerViewTools() {
    addDeferred<Screenshot, ScreenshotResult>(
        "view.screenshot", "Screenshot",
        "A PNG of the next frame as the window shows it (or the scene at render resolution with "
        "ENGINE_SCREENSHOT_SOURCE unset); `maxSize` scales it down.",
        true, [this](const Screenshot& args) {
            GameMCPHost& host = requireHost();
            // Empty: nothing yet; holding none: the frame came without an image.
            auto delivered = std::make_shared<std::optional<std::optional<Image>>>();
            // Assigning an empty image still fills the outer optional, which is how the poll tells
            // a failed capture from one not yet delivered.
            host.captureFrame([delivered](const std::optional<Image>& image) { *delivered = image; });
            auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(screenshotDeadline);
            std::optional<int64_t> maxSize = args.maxSize;
            // The closure holds copies and no reference to args or this; downsampled is static, so
            // it needs neither.
            return MCPToolOutcome::pending(
                [delivered, deadline, maxSize](MCPCallContext&) -> std::optional<MCPToolResult> {
                    // The image is checked before the deadline, so one that arrived late but
                    // before this poll is still returned.
                    if (*delivered) {
                        if (!**delivered) return MCPToolResult::error("This backend can't read the frame back");
                        Image image = downsampled(***delivered, maxSize);
                        ScreenshotResult size{image.width(), image.height()};
                        MCPToolResult result;
                        result.text.push_back(std::to_string(size.width) + "x" + std::to_string(size.height) +
                                              " screenshot");
                        try {
                            result.images.push_back({image.pngData(), "image/png"});
                        } catch (const std::exception&) {
                            return MCPToolResult::error("This backend can't read the frame back");
                        }
                        result.structuredContent = jsonEncoding(size);
                        return result;
                    }
                    if (std::chrono::steady_clock::now() > deadline)
                        return MCPToolResult::error("No frame was rendered (is the window minimized?)");
                    // No value keeps the call pending until the next poll.
                    return std::nullopt;
                });
        });

    add<Empty, Stats>("stats.get", "Stats",
                      "Returns FPS, frame / update / render / GPU times in milliseconds with each GPU pass, draw "
                      "calls and triangles.",
                      true, [this](const Empty&) { return stats(); });
}

} // namespace quarn
