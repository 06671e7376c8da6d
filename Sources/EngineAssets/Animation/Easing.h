#pragma once
#include "EngineCore/Coding.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quarn {

/// The 25 named easing curves, mapping a progress in 0…1 to an eased
/// progress. Called like a function: `Easing(Easing::quadIn)(0.5f)`.
/// Written in JSON as the case name.
struct Easing {
    enum Value : uint8_t {
        linear, quadIn, quadOut, quadInOut, cubicIn, cubicOut, cubicInOut, quartIn, quartOut, quartInOut,
        sineIn, sineOut, sineInOut, expoIn, expoOut, expoInOut, backIn, backOut, backInOut,
        elasticIn, elasticOut, elasticInOut, bounceIn, bounceOut, bounceInOut,
    };
    constexpr Easing(Value v = linear) : value(v) {}
    constexpr operator Value() const { return value; }

    /// Every case in declaration order, as editors list them.
    static const std::array<Easing, 25>& allCases();
    /// The case's name ("linear" … "bounceInOut").
    std::string_view name() const;
    /// The case of exactly that name, else none.
    static std::optional<Easing> fromName(std::string_view text);

    /// The eased progress: t is clamped to 0…1 first (a NaN passes through),
    /// and exactly 0 and 1 come back unchanged for every case. The back and
    /// elastic curves overshoot between the ends; nothing clamps them.
    float operator()(float t) const;

    /// The bounce-out curve.
    static float bounce(float x);

    Value value;
};

/// Written as its case name; an unknown name is corrupted data.
template <>
struct Coding<Easing> : NamedCaseCoding<Easing> {};

} // namespace quarn
