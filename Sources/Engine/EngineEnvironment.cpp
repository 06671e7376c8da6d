/*
 * Turns ENGINE_* variables into typed settings, with `value` as the single point that reads the
 * process environment. Nothing is cached, so a variable changed between two calls changes the
 * answer. Unreadable text is handled in two ways: resolution and upscaler throw, while backend,
 * quality and screenshot frame fall back. `effectiveSampleCount` works on the quality, upscaler
 * and resolution already chosen, so it has to come after them.
 */
#include "Engine/EngineEnvironment.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Text/LogText.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineGraphics/GraphicsError.h"

#include <charconv>
#include <cstdlib>

namespace quarn::EngineEnvironment {

std::optional<std::string> value(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    // Copied at once, because a later change to the environment may overwrite the storage `getenv`
    // points into.
    return std::string(v);
}

GraphicsBackend backend(std::optional<GraphicsBackend> configured) {
    // The host's choice beats the variable here, the reverse of `renderResolution` and `upscaler`.
    if (configured) return *configured;
    if (auto text = value("ENGINE_BACKEND"))
        if (auto named = GraphicsBackend::fromName(utf8::lowercased(*text))) return *named;
    return GraphicsBackend::vulkan;
}

void checkBackend(GraphicsBackend backend) {
    switch (backend) {
    case GraphicsBackend::vulkan: return;
    case GraphicsBackend::metal: throw GraphicsError("The Metal backend is only available on macOS");
    case GraphicsBackend::webgpu: throw GraphicsError("The WebGPU backend is only available in WebAssembly builds");
    }
}

std::optional<RenderQuality> quality() {
    auto text = value("ENGINE_QUALITY");
    if (!text) return std::nullopt;
    // Unknown text gives the same empty result as an unset variable; a caller that wants to warn
    // has to look at the raw text itself.
    return RenderQuality::fromName(utf8::lowercased(*text));
}

std::string unreadQualityMessage(const std::string& text, RenderQuality used) {
    std::string names;
    for (RenderQuality q : RenderQuality::allCases()) names += (names.empty() ? "" : ", ") + std::string(q.name());
    return "ENGINE_QUALITY '" + loggable(text) + "' is not a quality (it takes " + names + "); using " +
           std::string(used.name());
}

RenderResolution renderResolution(const RenderResolution& configured) {
    auto text = value("ENGINE_RESOLUTION");
    if (!text) return configured;
    if (auto parsed = RenderResolution::parse(*text)) return *parsed;
    throw GraphicsError("Invalid ENGINE_RESOLUTION '" + *text + "'");
}

Upscaler upscaler(const Upscaler& configured) {
    auto text = value("ENGINE_UPSCALER");
    if (!text) return configured;
    if (auto parsed = Upscaler::parse(*text)) return *parsed;
    throw GraphicsError("Invalid ENGINE_UPSCALER '" + *text + "'");
}

int64_t effectiveSampleCount(std::optional<int64_t> configured, bool qualityFromEnvironment,
                             RenderQuality quality, const Upscaler& upscaler, const RenderResolution& resolution) {
    // A quality taken from the environment brings its own count: a configured 8 is dropped for a
    // quality whose count is 2.
    int64_t count = configured && !qualityFromEnvironment ? *configured : quality.sampleCount();
    // Runs before the memory check, so a count of 4 with a temporal upscaler drops to 1 and the
    // memory check starts from 1.
    if (upscaler.isTemporal() && count > 1) {
        EngineLog::info(
            [&] {
                return "MSAA reduced from " + std::to_string(count) + "x to 1x for the " + upscaler.description() +
                       " upscaler";
            },
            EngineLog::Category::engine);
        count = 1;
    }
    int64_t affordable = resolution.affordableSampleCount(count);
    if (affordable < count) {
        EngineLog::info(
            [&] {
                return "MSAA reduced from " + std::to_string(count) + "x to " + std::to_string(affordable) +
                       "x to fit " + resolution.description() + " in memory";
            },
            EngineLog::Category::engine);
        count = affordable;
    }
    return count;
}

bool flag(const char* name, bool fallback) {
    auto text = value(name);
    if (!text) return fallback;
    // Only the exact text "0" turns a flag off; "false" and "00" count as on.
    return *text != "0";
}

bool profilerRequested() {
    auto text = value("ENGINE_PROFILER");
    return text && *text != "0";
}

std::optional<std::filesystem::path> profileTrace() {
    auto text = value("ENGINE_PROFILE_TRACE");
    // Empty text counts as unset, so no trace is saved to an empty path.
    if (!text || text->empty()) return std::nullopt;
    return std::filesystem::path(*text);
}

std::optional<AutomatedScreenshot> automatedScreenshot() {
    auto path = value("ENGINE_SCREENSHOT");
    if (!path) return std::nullopt;
    AutomatedScreenshot shot{*path, 60};
    if (auto text = value("ENGINE_SCREENSHOT_FRAME")) {
        int64_t frame = 0;
        auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), frame);
        // `from_chars` stops at the first character it cannot use, so the end check rejects "12a"
        // instead of taking 12. A number too large for `int64_t` reports an error; both cases keep
        // frame 60.
        if (ec == std::errc() && end == text->data() + text->size() && !text->empty()) shot.frame = frame;
    }
    return shot;
}

bool captureWindow() {
    auto text = value("ENGINE_SCREENSHOT_SOURCE");
    return text && utf8::lowercased(*text) == "window";
}

} // namespace quarn::EngineEnvironment
