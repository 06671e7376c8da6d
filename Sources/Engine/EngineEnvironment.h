#pragma once
#include "EngineGraphics/GraphicsEnums.h"
#include "EngineGraphics/RenderQuality.h"
#include "EngineGraphics/RenderResolution.h"
#include "EngineGraphics/Upscaler.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quarn {

/// The one screenshot that ends a run: written at frame `frame`.
struct AutomatedScreenshot {
    std::filesystem::path url;
    int64_t frame = 60;
    bool operator==(const AutomatedScreenshot&) const = default;
};

/// The ENGINE_* overrides engine creation reads, one function per rule.
/// Each reads the process environment when it is called. Texts marked
/// lower-cased are compared in lower case. The failures throw
/// `GraphicsError` with the text the player prints.
namespace EngineEnvironment {

/// The variable's value now; nothing when unset.
std::optional<std::string> value(const char* name);

/// `configured` when present; otherwise ENGINE_BACKEND, lower-cased
/// "metal", "vulkan" or "webgpu". Unset or any other text is vulkan, the one
/// backend compiled in.
GraphicsBackend backend(std::optional<GraphicsBackend> configured);
/// Throws for a backend this build lacks: "The Metal backend is only
/// available on macOS", "The WebGPU backend is only available in WebAssembly
/// builds".
void checkBackend(GraphicsBackend backend);

/// ENGINE_QUALITY when it names a quality (lower-cased); otherwise nothing.
std::optional<RenderQuality> quality();
/// The warning for an ENGINE_QUALITY that names no quality: its text, the
/// names it takes and the quality used in its place.
std::string unreadQualityMessage(const std::string& text, RenderQuality used);
/// ENGINE_RESOLUTION when set, else `configured`. Throws "Invalid
/// ENGINE_RESOLUTION '<value>'" for a text that reads as no resolution.
RenderResolution renderResolution(const RenderResolution& configured);
/// ENGINE_UPSCALER when set, else `configured`. Throws "Invalid
/// ENGINE_UPSCALER '<value>'" likewise.
Upscaler upscaler(const Upscaler& configured);

/// The sample count the device is made with: `configured` unless absent or
/// the quality came from ENGINE_QUALITY (then the quality's 1, 2, 4 or 8);
/// 1 for a temporal upscaler; then lowered until a fixed resolution fits
/// in memory. Each reduction logs one info line, category engine.
int64_t effectiveSampleCount(std::optional<int64_t> configured, bool qualityFromEnvironment,
                             RenderQuality quality, const Upscaler& upscaler, const RenderResolution& resolution);

/// "0" is false, any other value (even empty) true; unset gives `fallback`.
/// Serves ENGINE_OVERLAY and ENGINE_VSYNC.
bool flag(const char* name, bool fallback);
/// ENGINE_PROFILER set to anything but "0".
bool profilerRequested();
/// ENGINE_PROFILE_TRACE when set and not empty.
std::optional<std::filesystem::path> profileTrace();
/// ENGINE_SCREENSHOT with the frame of ENGINE_SCREENSHOT_FRAME (a decimal
/// integer; absent or unreadable is 60); nothing when ENGINE_SCREENSHOT is unset.
std::optional<AutomatedScreenshot> automatedScreenshot();
/// ENGINE_SCREENSHOT_SOURCE is "window" (lower-cased).
bool captureWindow();

} // namespace EngineEnvironment

} // namespace quarn
