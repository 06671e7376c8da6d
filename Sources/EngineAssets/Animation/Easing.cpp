/*
 * Evaluates the named easing curves and converts them to and from their names. A call clamps its
 * input, returns the two ends early, then switches on the stored case. In-out curves pick a
 * formula by half, and the bounce cases share one piecewise helper. Names and cases are tied
 * together by position alone, so the name table and the enum must stay in the same order.
 */
#include "EngineAssets/Animation/Easing.h"

#include "EngineCore/Math/Constants.h"

#include <cmath>

namespace quarn {

namespace {
// Indexed by the enum's numeric value: entry 3 must be the name of quadInOut, whose value is 3.
constexpr std::array<std::string_view, 25> easingNames = {
    "linear",    "quadIn",     "quadOut",      "quadInOut", "cubicIn",   "cubicOut",    "cubicInOut",
    "quartIn",   "quartOut",   "quartInOut",   "sineIn",    "sineOut",   "sineInOut",   "expoIn",
    "expoOut",   "expoInOut",  "backIn",       "backOut",   "backInOut", "elasticIn",   "elasticOut",
    "elasticInOut", "bounceIn", "bounceOut", "bounceInOut",
};

// The back overshoot c1 = 1.70158 and c2 = c1 × 1.525, as 32-bit values.
constexpr float backC1 = 1.70158f, backC3 = 2.70158f, backC2 = 2.5949094f, backC2Plus1 = 3.5949094f,
                backTwiceC2Plus1 = 7.189819f;
// 2π/3 and 2π/4.5.
constexpr float elasticC4 = 2.094395f, elasticC5 = 1.3962634f;
} // namespace

// Built once on the first call, by casting each index to a case; this relies on the enum values
// running from 0 without gaps.
const std::array<Easing, 25>& Easing::allCases() {
    static const std::array<Easing, 25> cases = [] {
        std::array<Easing, 25> all{};
        for (size_t i = 0; i < all.size(); ++i) all[i] = Easing(Value(i));
        return all;
    }();
    return cases;
}

// A value past the table reads as "linear", matching the evaluator, which returns t for such a
// value.
std::string_view Easing::name() const { return size_t(value) < easingNames.size() ? easingNames[value] : "linear"; }

std::optional<Easing> Easing::fromName(std::string_view text) {
    for (size_t i = 0; i < easingNames.size(); ++i)
        if (easingNames[i] == text) return Easing(Value(i));
    return std::nullopt;
}

// Four parabolas of equal steepness, each shifted to its own centre and raised. For x = 0.5 the
// second applies: d is about -0.04545, so the result is about 0.0156 + 0.75 = 0.7656.
float Easing::bounce(float x) {
    const float n = 7.5625f;
    if (x < 0.36363637f) return n * x * x;
    if (x < 0.72727275f) {
        float d = x - 0.54545456f;
        return n * d * d + 0.75f;
    }
    if (x < 0.90909094f) {
        float d = x - 0.8181818f;
        return n * d * d + 0.9375f;
    }
    float d = x - 0.95454544f;
    return n * d * d + 0.984375f;
}

float Easing::operator()(float t) const {
    // Comparisons as written, so that a NaN passes both.
    if (t <= 0) t = 0;
    if (t > 1) t = 1;
    // Several formulas miss the ends: expoIn at 0 would give 2^-10, about 0.001, instead of 0.
    if (t == 0 || t == 1) return t;
    const bool firstHalf = t < 0.5f;
    switch (value) {
    case linear: return t;
    case quadIn: return t * t;
    case quadOut: {
        float s = 1 - t;
        return 1 - s * s;
    }
    case quadInOut: {
        if (firstHalf) return 2 * t * t;
        // The second half mirrors the first: t = 0.75 gives s = 0.5 and 1 - 0.125 = 0.875.
        float s = 2 - 2 * t;
        return 1 - s * s / 2;
    }
    case cubicIn: return t * t * t;
    case cubicOut: {
        float s = 1 - t;
        return 1 - s * s * s;
    }
    case cubicInOut: {
        if (firstHalf) return 4 * t * t * t;
        float s = 2 - 2 * t;
        return 1 - s * s * s / 2;
    }
    case quartIn: return t * t * t * t;
    case quartOut: {
        float s = 1 - t;
        return 1 - s * s * s * s;
    }
    case quartInOut: {
        if (firstHalf) return 8 * t * t * t * t;
        float s = 2 - 2 * t;
        return 1 - s * s * s * s / 2;
    }
    case sineIn: return 1 - std::cos(t * pi / 2);
    case sineOut: return std::sin(t * pi / 2);
    case sineInOut: return -(std::cos(pi * t) - 1) / 2;
    case expoIn: return std::exp2(10 * t - 10);
    case expoOut: return 1 - std::exp2(-10 * t);
    case expoInOut:
        if (firstHalf) return std::exp2(20 * t - 10) / 2;
        return (2 - std::exp2(10 - 20 * t)) / 2;
    // Dips below zero early on: t = 0.5 gives about 0.3377 - 0.4254 = -0.0877.
    case backIn: return backC3 * t * t * t - backC1 * t * t;
    case backOut: {
        float s = t - 1;
        return 1 + backC3 * s * s * s + backC1 * s * s;
    }
    case backInOut: {
        if (firstHalf) {
            float s = 2 * t;
            return s * s * (backTwiceC2Plus1 * t - backC2) / 2;
        }
        float s = 2 * t - 2;
        return (s * s * (backC2Plus1 * s + backC2) + 2) / 2;
    }
    case elasticIn: return -std::exp2(10 * t - 10) * std::sin((10 * t - 10.75f) * elasticC4);
    case elasticOut: return std::exp2(-10 * t) * std::sin((10 * t - 0.75f) * elasticC4) + 1;
    case elasticInOut: {
        float s = std::sin((20 * t - 11.125f) * elasticC5);
        if (firstHalf) return -std::exp2(20 * t - 10) * s / 2;
        return std::exp2(10 - 20 * t) * s / 2 + 1;
    }
    case bounceIn: return 1 - bounce(1 - t);
    case bounceOut: return bounce(t);
    case bounceInOut:
        // Each half runs a full bounce at half height: t = 0.25 gives (1 - bounce(0.5)) / 2, about
        // 0.117.
        if (firstHalf) return (1 - bounce(1 - 2 * t)) / 2;
        return (1 + bounce(2 * t - 1)) / 2;
    }
    return t;
}

} // namespace quarn
