/*
 * Maps each curve enum value to its fixed text through a switch.
 */
#include "EngineAssets/Animation/AnimationCurve.h"

namespace quarn {

std::string_view EnumText<KeyInterpolation>::name(KeyInterpolation value) {
    switch (value) {
    case KeyInterpolation::linear: return "linear";
    case KeyInterpolation::step: return "step";
    case KeyInterpolation::hermite: return "hermite";
    }
    // Reached only by a value outside the enumerators, such as a cast 3; it gets the default key
    // interpolation's name.
    return "linear";
}

std::string_view EnumText<CurveWrap>::name(CurveWrap value) {
    switch (value) {
    case CurveWrap::clamp: return "clamp";
    case CurveWrap::loop: return "loop";
    case CurveWrap::pingPong: return "pingPong";
    }
    // Likewise, falls back to the default wrap's name.
    return "clamp";
}

} // namespace quarn
