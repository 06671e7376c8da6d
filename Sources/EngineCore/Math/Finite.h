#pragma once
// Outside numbers taken as 0 when they are NaN or infinite, so they never
// enter state.
#include "EngineCore/Math/Vector.h"

#include <cmath>

namespace quarn {

inline float finiteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

inline vec2 finiteOrZero(const vec2& v) { return {finiteOrZero(v.x), finiteOrZero(v.y)}; }

inline vec3 finiteOrZero(const vec3& v) { return {finiteOrZero(v.x), finiteOrZero(v.y), finiteOrZero(v.z)}; }

} // namespace quarn
