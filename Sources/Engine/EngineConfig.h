#pragma once
#include "Engine/EngineMCPMode.h"
#include "EngineCore/Images/Image.h"
#include "EngineCore/Input/Key.h"
#include "EngineGraphics/GraphicsEnums.h"
#include "EngineGraphics/RenderQuality.h"
#include "EngineGraphics/RenderResolution.h"
#include "EngineGraphics/Upscaler.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace quarn {

struct ProjectRuntimeSettings;

/// What a host fills in before it makes an `Engine`: the window, the render
/// settings, the debug keys and the MCP mode. A plain value. Engine creation
/// lets ENGINE_* environment variables override parts of it and refuses what
/// it cannot honour (see `Engine`). The defaults are the player's.
struct EngineConfig {
    /// A window content size in points.
    struct Size {
        int64_t width = 0;
        int64_t height = 0;
        bool operator==(const Size&) const = default;
    };

    std::string title = "Quarn";
    int64_t width = 1280;
    int64_t height = 720;
    bool allowsWindowLargerThanScreen = false;
    /// The smallest content size the window may be given.
    std::optional<Size> minimumWindowSize;
    std::optional<Image> icon;
    /// Absent lets ENGINE_BACKEND decide.
    std::optional<GraphicsBackend> backend;
    /// Linear RGBA the main pass clears to.
    std::array<float, 4> clearColor = {0.05f, 0.05f, 0.08f, 1.0f};
    bool showDebugOverlay = false;
    std::optional<Key> debugOverlayKey = Key::grave;
    /// Absent lets the device decide: low on a device that runs on the CPU,
    /// high on any other.
    std::optional<RenderQuality> quality;
    /// Absent means the quality's default.
    std::optional<int64_t> sampleCount;
    RenderResolution renderResolution = RenderResolution::native();
    Upscaler upscaler = Upscaler::bilinear();
    bool vsync = true;
    /// The window covers its display at the display's own resolution.
    bool fullscreen = false;
    EngineMCPMode mcp = EngineMCPMode::off();
    std::optional<Key> profilerKey = Key::f3;
    std::optional<Key> profilerExportKey = Key::f4;

    EngineConfig() = default;
    /// Sets these twelve fields; the others keep their defaults (window not
    /// larger than the screen, no minimum size, no icon, MCP off, profiler
    /// keys F3 and F4).
    EngineConfig(std::string title, int64_t width, int64_t height, std::optional<GraphicsBackend> backend,
                 std::array<float, 4> clearColor, bool showDebugOverlay, std::optional<Key> debugOverlayKey,
                 RenderQuality quality, std::optional<int64_t> sampleCount, RenderResolution renderResolution,
                 Upscaler upscaler, bool vsync);

    /// (width, height), raised to the minimum size on each side when there is one.
    Size openingWindowSize() const;

    bool operator==(const EngineConfig&) const = default;
};

/// Copies the window group of a project's runtime settings into `config`:
/// each setting that is present (and, for texts, reads) replaces its field;
/// absent ones leave the field alone. An empty title is ignored; a minimum
/// size is set when either side is given, a missing side counting as 64.
/// Nothing happens without a window group.
void apply(const ProjectRuntimeSettings& settings, EngineConfig& config);

} // namespace quarn
