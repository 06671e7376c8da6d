#pragma once
#include "EngineCore/Coding.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace quarn {

/// A quality preset; the renderer takes its MSAA sample count, shadow
/// settings and whether bloom runs from it.
struct RenderQuality {
    enum Value : uint8_t { low, medium, high, ultra };
    constexpr RenderQuality(Value v = high) : value(v) {}
    constexpr operator Value() const { return value; }

    static const std::array<RenderQuality, 4>& allCases();
    /// "low", "medium", "high", "ultra".
    std::string_view name() const;
    /// Exactly one of the four lowercase names; nothing otherwise.
    static std::optional<RenderQuality> fromName(std::string_view text);

    int64_t sampleCount() const;
    int64_t shadowMapSize() const;
    int64_t shadowFilterRadius() const;
    int64_t shadowCascades() const;
    bool bloom() const;

    Value value;
};

/// Written as its name; names match exactly.
template <>
struct Coding<RenderQuality> : NamedCaseCoding<RenderQuality> {};

} // namespace quarn

template <>
struct std::hash<quarn::RenderQuality> {
    size_t operator()(quarn::RenderQuality q) const noexcept { return std::hash<std::string_view>()(q.name()); }
};
