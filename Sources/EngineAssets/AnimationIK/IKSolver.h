#pragma once
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace quarn {

/// The pure mathematics of inverse kinematics on points and rotations. The
/// solvers never fail: degenerate input gives the identity, the points
/// unchanged, or a fixed fallback direction.
namespace IKSolver {

/// The rotation that turns the direction of `from` onto that of `to`; the
/// identity for a vector of (almost) no length or directions that (almost)
/// agree. Opposite directions turn half way round an axis perpendicular to
/// `from`: from × x, or from × z when `from` lies close to x.
Quat rotation(const vec3& from, const vec3& to);

/// The new middle and end of a two-bone chain reaching for `target`: the end
/// on the line from the root to the target, at the target's distance clamped
/// so the chain never quite straightens or folds, the middle on the side the
/// bend direction points to (the pole, else the chain's present bend).
/// Lengths or a target distance of (almost) nothing leave the points as they are.
std::pair<vec3, vec3> twoBone(const vec3& root, const vec3& middle, const vec3& end, const vec3& target,
                              const std::optional<vec3>& pole);

/// FABRIK: the chain's points moved so the last reaches `target`, the root
/// fixed and every segment keeping its length. An unreachable goal
/// stretches the chain straight towards it; otherwise up to
/// `iterations` passes (at least 1, at most 1,000) run, stopping once the
/// tip lies within `tolerance` of the goal.
std::vector<vec3> fabrik(std::span<const vec3> points, const vec3& target, int64_t iterations, float tolerance);
/// The same in place, allocating nothing once `lengths` has room.
void fabrik(std::span<vec3> points, const vec3& target, int64_t iterations, float tolerance,
            std::vector<float>& lengths);

/// A rotation about the same axis as `q` by `fraction` of its (shorter)
/// angle, at most `maxAngle` radians.
Quat partial(const Quat& q, float fraction, float maxAngle);

/// The pass count a solve uses for a stored iteration count: 1 to 1,000.
inline int64_t clampedIterations(int64_t iterations) {
    return iterations < 1 ? 1 : (iterations > 1000 ? 1000 : iterations);
}

} // namespace IKSolver

} // namespace quarn
