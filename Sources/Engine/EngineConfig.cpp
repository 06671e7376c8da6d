/*
 * Holds the config's full constructor, the merge of a project's window settings and the choice of
 * the opening window size. `apply` edits the config in place, so a host that wants its own value
 * to win assigns it afterwards. The minimum size stays apart from width and height until
 * `openingWindowSize` combines them.
 */
#include "Engine/EngineConfig.h"

#include "EngineAssets/Project/ProjectRuntimeSettings.h"

#include <algorithm>

namespace quarn {

EngineConfig::EngineConfig(std::string title, int64_t width, int64_t height, std::optional<GraphicsBackend> backend,
                           std::array<float, 4> clearColor, bool showDebugOverlay, std::optional<Key> debugOverlayKey,
                           RenderQuality quality, std::optional<int64_t> sampleCount,
                           RenderResolution renderResolution, Upscaler upscaler, bool vsync)
    : title(std::move(title)), width(width), height(height), backend(backend), clearColor(clearColor),
      showDebugOverlay(showDebugOverlay), debugOverlayKey(debugOverlayKey), quality(quality),
      sampleCount(sampleCount), renderResolution(renderResolution), upscaler(upscaler), vsync(vsync) {}

EngineConfig::Size EngineConfig::openingWindowSize() const {
    if (!minimumWindowSize) return {width, height};
    // Each side is raised on its own: 1280 x 720 with a minimum of 1600 x 600 opens at 1600 x 720.
    return {std::max(width, minimumWindowSize->width), std::max(height, minimumWindowSize->height)};
}

void apply(const ProjectRuntimeSettings& settings, EngineConfig& config) {
    if (!settings.window) return;
    const ProjectRuntimeSettings::Window& w = *settings.window;
    if (w.title && !w.title->empty()) config.title = *w.title;
    if (w.width) config.width = *w.width;
    if (w.height) config.height = *w.height;
    if (w.vsync) config.vsync = *w.vsync;
    if (w.quality) config.quality = *w.quality;
    if (w.showDebugOverlay) config.showDebugOverlay = *w.showDebugOverlay;
    // An empty parse result keeps the earlier value, whereas an unparsable ENGINE_RESOLUTION
    // throws.
    if (auto resolution = w.parsedRenderResolution()) config.renderResolution = *resolution;
    if (auto upscaler = w.parsedUpscaler()) config.upscaler = *upscaler;
    if (w.msaa) config.sampleCount = *w.msaa;
    if (w.backend) config.backend = *w.backend;
    // Replaces both sides together: a lone minWidth of 800 gives 800 x 64, even over an earlier
    // minimum height.
    if (w.minWidth || w.minHeight) config.minimumWindowSize = EngineConfig::Size{w.minWidth.value_or(64), w.minHeight.value_or(64)};
    if (w.allowLargerThanScreen) config.allowsWindowLargerThanScreen = *w.allowLargerThanScreen;
}

} // namespace quarn
