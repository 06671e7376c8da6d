#include "EngineAssets/Animation/AnimationCurve.h"

namespace quarn {

std::string_view EnumText<KeyInterpolation>::name(KeyInterpolation value) {
    switch (value) {
    case KeyInterpolation::linear: return "linear";
    case KeyInterpolation::step: return "step";
    case KeyInterpolation::hermite: return "hermite";
    }
    return "linear";
}

std::optional<KeyInterpolation> EnumText<KeyInterpolation>::fromName(std::string_view text) {
    for (KeyInterpolation value : allCases)
        if (name(value) == text) return value;
    return std::nullopt;
}

std::string_view EnumText<CurveWrap>::name(CurveWrap value) {
    switch (value) {
    case CurveWrap::clamp: return "clamp";
    case CurveWrap::loop: return "loop";
    case CurveWrap::pingPong: return "pingPong";
    }
    return "clamp";
}

std::optional<CurveWrap> EnumText<CurveWrap>::fromName(std::string_view text) {
    for (CurveWrap value : allCases)
        if (name(value) == text) return value;
    return std::nullopt;
}

} // namespace quarn
