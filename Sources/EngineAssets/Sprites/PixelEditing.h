#pragma once
#include "EngineCore/Coding.h"
#include "EngineGraphics/RenderResolution.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// Written as [x, y].
template <>
struct Coding<PixelPoint> {
    static void encode(const PixelPoint& point, Encoder& encoder);
    static PixelPoint decode(Decoder& decoder);
};

/// Written as [x, y, width, height].
template <>
struct Coding<PixelRect> {
    static void encode(const PixelRect& rect, Encoder& encoder);
    static PixelRect decode(Decoder& decoder);
};

/// Mirror symmetry for the tools: a set of options.
struct PixelMirror {
    int64_t rawValue = 0;

    static const PixelMirror horizontal;
    static const PixelMirror vertical;

    constexpr PixelMirror() = default;
    constexpr explicit PixelMirror(int64_t raw) : rawValue(raw) {}
    /// The union of the options listed.
    constexpr PixelMirror(std::initializer_list<PixelMirror> options) {
        for (PixelMirror option : options) rawValue |= option.rawValue;
    }

    constexpr bool contains(PixelMirror option) const { return (rawValue & option.rawValue) == option.rawValue; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    friend constexpr PixelMirror operator|(PixelMirror a, PixelMirror b) { return PixelMirror(a.rawValue | b.rawValue); }
    friend bool operator==(const PixelMirror&, const PixelMirror&) = default;
};

inline constexpr PixelMirror PixelMirror::horizontal(int64_t(1));
inline constexpr PixelMirror PixelMirror::vertical(int64_t(2));

/// The editor's drawing tools, written as their names.
struct PixelTool {
    enum Value : uint8_t { pencil, line, rect, fill, eraser, picker, select };
    constexpr PixelTool(Value v = pencil) : value(v) {}
    constexpr operator Value() const { return value; }

    static const std::array<PixelTool, 7>& allCases();
    std::string_view name() const;
    /// None for text that names no tool.
    static std::optional<PixelTool> fromName(std::string_view text);

    Value value;
};

template <>
struct Coding<PixelTool> : NamedCaseCoding<PixelTool> {};

/// A clipboard image of pixel values, row-major.
struct PixelClip {
    /// Past this many pixels a clip is made empty: no copy from a document
    /// comes near it, and a made-up size would otherwise allocate at will.
    static constexpr int64_t maxPixels = 16777216;

    int64_t width = 0;
    int64_t height = 0;
    std::vector<uint8_t> pixels;

    PixelClip() = default;
    /// Negative sizes become 0; a pixel list of another length than
    /// width x height becomes a transparent one of that length.
    PixelClip(int64_t width, int64_t height, std::vector<uint8_t> pixels);

    friend bool operator==(const PixelClip&, const PixelClip&) = default;

    bool isEmpty() const { return width == 0 || height == 0; }
    /// The cel-row text of the clip: "." for 0, the alphabet's character for
    /// 1 to 62, "?" above.
    std::vector<std::string> rows() const;
};

} // namespace quarn

template <>
struct std::hash<quarn::PixelPoint> {
    std::size_t operator()(const quarn::PixelPoint& p) const noexcept {
        std::size_t h = std::hash<int64_t>()(p.x);
        return h ^ (std::hash<int64_t>()(p.y) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};

template <>
struct std::hash<quarn::PixelRect> {
    std::size_t operator()(const quarn::PixelRect& r) const noexcept {
        std::size_t h = 0;
        for (int64_t lane : {r.x, r.y, r.width, r.height})
            h ^= std::hash<int64_t>()(lane) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};
