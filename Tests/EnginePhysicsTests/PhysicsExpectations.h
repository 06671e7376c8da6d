#pragma once
// Expectations the physics tests share.
#include "EngineCore/Math/Vector.h"

#include <gtest/gtest.h>

namespace quarn::testing {

/// Each lane of `a` within `tolerance` of `b`'s.
inline void expectNear(const vec3& a, const vec3& b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

} // namespace quarn::testing
