#pragma once
#include "EngineCore/Math/Vector.h"
#include "EngineGraphics/TextureFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// A (width, height) pair in pixels.
struct PixelSize {
    int64_t width = 0;
    int64_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

/// A pixel position: x to the right, y downward from the top-left corner.
struct PixelPoint {
    int64_t x = 0;
    int64_t y = 0;
    constexpr PixelPoint() = default;
    constexpr PixelPoint(int64_t x, int64_t y) : x(x), y(y) {}
    bool operator==(const PixelPoint&) const = default;
};

/// An (x, y, width, height) rectangle in pixels. Sums that would leave the
/// 64-bit range stop at its ends, so a rectangle far off a canvas stays off.
struct PixelRect {
    int64_t x = 0;
    int64_t y = 0;
    int64_t width = 0;
    int64_t height = 0;
    bool operator==(const PixelRect&) const = default;

    /// Spanned by two inclusive corners in any order.
    static PixelRect corners(PixelPoint corner, PixelPoint other);
    bool isEmpty() const { return width < 1 || height < 1; }
    /// One past the last column and row.
    int64_t maxX() const;
    int64_t maxY() const;
    bool contains(PixelPoint p) const;
    /// The part on a width x height canvas; an empty part keeps the clamped
    /// corner with a size of 0.
    PixelRect clamped(int64_t canvasWidth, int64_t canvasHeight) const;
    PixelRect offsetBy(int64_t dx, int64_t dy) const;
};

/// How the window size becomes the render size: a fixed size, the window
/// divided by a factor, or the window itself.
struct RenderResolution {
    enum class Kind : uint8_t { fixed, scaled, native };

    Kind kind = Kind::native;
    /// The size of `fixed`.
    int64_t width = 0;
    int64_t height = 0;
    /// The factor of `scaled`.
    float factor = 1;

    static RenderResolution fixed(int64_t width, int64_t height) { return {Kind::fixed, width, height, 1}; }
    static RenderResolution scaled(float factor) { return {Kind::scaled, 0, 0, factor}; }
    static RenderResolution native() { return {Kind::native, 0, 0, 1}; }

    struct Preset;
    struct ScaleMode {
        std::string_view name;
        float factor;
    };
    /// "144p" (256x144) up to "16k" (15360x8640), in order.
    static const std::vector<Preset>& presets();
    /// "quality" 1.5, "balanced" 1.7, "performance" 2.0, "ultraperformance" 3.0.
    static const std::vector<ScaleMode>& scaleModes();

    /// Parses "native", a preset name, a scale mode ("ultra-performance"),
    /// a factor ("1.5x", finite and at least 1), "WxH", "900p" or "3k",
    /// ignoring case and surrounding white space; nothing when no rule matches.
    static std::optional<RenderResolution> parse(std::string_view text);

    /// "720p (1280x720)", "1600x900", "performance (1/2.0)", "1/2.5", "native".
    std::string description() const;

    /// The size of `fixed`, nothing for the other cases.
    std::optional<PixelSize> size() const;
    /// The render size for a window: `fixed` unchanged, `scaled` each side
    /// divided and rounded (at least 1), nothing for `native`.
    std::optional<PixelSize> size(PixelSize window) const;
    /// The MSAA sample count (1, 2, 4 or 8) a `fixed` size affords within a
    /// 4 GiB budget at 8 bytes per sample; other cases answer the request.
    int64_t affordableSampleCount(int64_t requested) const;

    /// Same case and payload (the factor compared as a float).
    bool operator==(const RenderResolution& o) const;
};

struct RenderResolution::Preset {
    std::string_view name;
    RenderResolution resolution;
};

/// Where an image lands when fitted into a window of another aspect ratio,
/// centred, in window pixels. Both sizes must be at least 1 on each side.
PixelRect letterboxRect(PixelSize image, PixelSize window);

/// A render target's size, kept within 1...maxSize.
struct RenderTargetSizing {
    int64_t width = 1;
    int64_t height = 1;
    int64_t maxSize = 1;

    RenderTargetSizing() = default;
    /// Stores max(1, maxSize) and clamps the size into 1...maxSize.
    RenderTargetSizing(int64_t width, int64_t height, int64_t maxSize);
    bool operator==(const RenderTargetSizing&) const = default;

    /// Clamps the new size likewise; true when the size changed.
    bool update(int64_t width, int64_t height);
    /// Points times scale, each rounded half away from zero.
    static PixelSize pixels(vec2 points, float scale);
};

/// An offscreen target's description.
struct RenderTargetDescriptor {
    int64_t width = 0;
    int64_t height = 0;
    bool multisampled = false;
    TextureFormat format = TextureFormat::rgba8Srgb;
    bool depth = false;
    bool operator==(const RenderTargetDescriptor&) const = default;

    /// Single-sample, no depth.
    static RenderTargetDescriptor color(int64_t width, int64_t height, TextureFormat format) {
        return {width, height, false, format, false};
    }

    /// Throws GraphicsError unless the shape is `rgba8Srgb` with depth
    /// (single- or multisampled) or `rgba8Srgb`/`rgba16Float` colour-only
    /// single-sampled, of a size within 1...maxSize.
    void validate(int64_t maxSize) const;
};

} // namespace quarn
