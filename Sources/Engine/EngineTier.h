#pragma once
#include "EngineGraphics/RenderQuality.h"
#include "EngineGraphics/RenderResolution.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quarn {

/// What the engine knows at start when it picks its quality and render size.
struct EngineTierRequest {
    /// ENGINE_QUALITY, then the project's window quality: either overrides the automatic tier.
    std::optional<RenderQuality> environmentQuality;
    std::optional<RenderQuality> configuredQuality;
    /// The render resolution asked for (ENGINE_RESOLUTION or the settings), nothing when none was.
    std::optional<RenderResolution> resolution;
    bool runsOnCPU = false;
    /// Device-local memory in bytes; nothing (or 0) when the device reports none.
    std::optional<int64_t> memoryBudget;
    /// The window's framebuffer; only the resolution depends on it.
    PixelSize window;
    std::string deviceName;
};

/// The start's choice, and the one line that tells it (empty when nothing was chosen for the user).
struct EngineTier {
    RenderQuality quality = RenderQuality::high;
    RenderResolution resolution = RenderResolution::native();
    /// The automatic tier of a device that runs on the CPU.
    bool software = false;
    std::string message;
    /// A warning about a resolution that was asked for and set aside.
    std::string warning;
};

namespace EngineTiers {

/// Render pixels the software tier aims at: 640x360, where a CPU rasteriser
/// keeps the whole frame within a few bare presents.
inline constexpr int64_t softwarePixels = 640 * 360;
/// Bytes of render targets per render pixel (colour, depth, post chain), to
/// keep a frame's targets within half a reported memory budget (an
/// integrated GPU's small carve-out still draws 1080p at its own size).
inline constexpr int64_t bytesPerPixel = 48;
/// Scale factors stay within what the settings accept.
inline constexpr float largestFactor = 8;

/// The quality alone, before a window exists (the device's sample count depends on it).
RenderQuality quality(const EngineTierRequest& request);
/// The quality, the render resolution for the window and the start's lines.
EngineTier choose(const EngineTierRequest& request);
/// A scale factor the renderer can divide by: finite and within 1...8.
bool usableFactor(float factor);

} // namespace EngineTiers

} // namespace quarn
