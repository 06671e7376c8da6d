#pragma once
#include "EngineCore/Coding.h"
#include "EngineGraphics/TextureFormat.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace quarn {

/// The graphics APIs the engine's settings can name.
struct GraphicsBackend {
    enum Value : uint8_t { metal, vulkan, webgpu };
    constexpr GraphicsBackend(Value v = vulkan) : value(v) {}
    constexpr operator Value() const { return value; }

    static const std::array<GraphicsBackend, 3>& allCases();
    /// "metal", "vulkan", "webgpu".
    std::string_view name() const;
    /// Exact match of a case name, nothing otherwise.
    static std::optional<GraphicsBackend> fromName(std::string_view text);

    /// The backend this build uses unless told otherwise.
    static GraphicsBackend platformDefault();
    /// The backends compiled into this build (on Linux: Vulkan only).
    static const std::vector<GraphicsBackend>& available();

    Value value;
};

enum class BufferUsage : uint8_t { vertex, index, uniform, storage };

/// Width of one index.
struct IndexType {
    enum Value : uint8_t { uint16, uint32 };
    constexpr IndexType(Value v = uint32) : value(v) {}
    constexpr operator Value() const { return value; }
    /// Bytes per index: 2 or 4.
    int64_t size() const { return value == uint16 ? 2 : 4; }
    Value value;
};

/// One to four 32-bit floats (`float_` is the single float).
enum class VertexFormat : uint8_t { float_, float2, float3, float4 };

enum class CullMode : uint8_t { none, front, back };
enum class CompareFunction : uint8_t { never, less, lessEqual, equal, greater, greaterEqual, always };
enum class BlendFactor : uint8_t { zero, one, sourceAlpha, oneMinusSourceAlpha, destinationColor };

/// The blend equation's four factors.
struct BlendFactors {
    BlendFactor sourceColor = BlendFactor::one;
    BlendFactor destinationColor = BlendFactor::zero;
    BlendFactor sourceAlpha = BlendFactor::one;
    BlendFactor destinationAlpha = BlendFactor::zero;
    bool operator==(const BlendFactors&) const = default;
};

/// How colour output is blended; stored in files as its case name.
struct BlendMode {
    enum Value : uint8_t { opaque, alpha, premultipliedAlpha, additive, multiply };
    constexpr BlendMode(Value v = opaque) : value(v) {}
    constexpr operator Value() const { return value; }

    static const std::array<BlendMode, 5>& allCases();
    std::string_view name() const;
    static std::optional<BlendMode> fromName(std::string_view text);
    /// The blend equation, or nothing for `opaque` (blending off).
    std::optional<BlendFactors> factors() const;

    Value value;
};

/// What a render pipeline draws into.
struct PipelineTarget {
    enum class Kind : uint8_t { color, screen, depthOnly };
    Kind kind = Kind::screen;
    /// Meaningful for `color` only.
    TextureFormat format = TextureFormat::rgba8Srgb;

    static PipelineTarget color(TextureFormat format) { return {Kind::color, format}; }
    static PipelineTarget screen() { return {Kind::screen, TextureFormat::rgba8Srgb}; }
    static PipelineTarget depthOnly() { return {Kind::depthOnly, TextureFormat::rgba8Srgb}; }

    /// Equal when the kinds are, and for `color` the formats too.
    bool operator==(const PipelineTarget& o) const {
        return kind == o.kind && (kind != Kind::color || format == o.format);
    }
};

/// Written as its case name; an unknown name is corrupted data.
template <>
struct Coding<BlendMode> : NamedCaseCoding<BlendMode> {};
template <>
struct Coding<GraphicsBackend> : NamedCaseCoding<GraphicsBackend> {};

enum class SamplerFilter : uint8_t { nearest, linear };
/// `none` samples level 0 only.
enum class SamplerMipFilter : uint8_t { none, nearest, linear };
/// Addressing outside 0...1, the same on both axes.
enum class SamplerAddressMode : uint8_t { repeat, clampToEdge, mirrorRepeat };

} // namespace quarn

template <>
struct std::hash<quarn::GraphicsBackend> {
    size_t operator()(quarn::GraphicsBackend b) const noexcept { return std::hash<std::string_view>()(b.name()); }
};
template <>
struct std::hash<quarn::BlendMode> {
    size_t operator()(quarn::BlendMode b) const noexcept { return std::hash<std::string_view>()(b.name()); }
};
