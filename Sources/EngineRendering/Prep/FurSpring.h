#pragma once
#include "EngineCore/Math/Vector.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quarn {

/// One damped spring that makes fur tips trail behind their anchor: they
/// lag 0.06 s behind its motion, never further than a limit.
struct FurSpring {
    /// Stiffness 70 at 0.3 of critical damping.
    static constexpr float stiffness = 70;
    static constexpr float damping = 5.0199604f;
    static constexpr float lag = 0.06f;
    static constexpr float substep = 1.0f / 120.0f;
    /// Integration covers at most this much time a frame (30 substeps).
    static constexpr float maxStep = 0.25f;

    vec3 offset{0, 0, 0};
    vec3 velocity{0, 0, 0};
    std::optional<vec3> lastPosition;
    vec3 lastVelocity{0, 0, 0};

    /// Advances towards `target` over `dt` seconds. The first step, and any
    /// step with dt not above 0, only records the anchor; a non-finite
    /// result resets the spring at rest on `target`. Answers the substeps
    /// integrated.
    int64_t step(const vec3& target, float dt, float limit);
};

/// The springs of one entity's fur and when they were last stepped.
struct FurSprings {
    std::vector<FurSpring> springs;
    /// The fur clock at the last step; −1 before any.
    float time = -1;
    int64_t frame = 0;
};

} // namespace quarn
