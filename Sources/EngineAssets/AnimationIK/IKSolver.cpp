/*
 * Turns points and rotations into new ones without keeping state between calls. Lengths are
 * measured first, and near-zero ones lead to an identity, the unchanged points or a fixed
 * direction instead of a division by zero. The vector-returning fabrik copies its points and runs
 * the in-place one, which does the iterating.
 */
#include "EngineAssets/AnimationIK/IKSolver.h"

#include "EngineCore/Math/Constants.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// The chain's fallback direction for a vector of no length.
vec3 directionOr(const vec3& v) {
    float l = length(v);
    return l > 0.00000001f ? v / l : vec3(0, 1, 0);
}

} // namespace

Quat IKSolver::rotation(const vec3& from, const vec3& to) {
    float la = length(from), lb = length(to);
    // Written as a negated greater-than so that a NaN length also ends here.
    if (!(la > 0.00000001f) || !(lb > 0.00000001f)) return Quat::identity;
    vec3 a = from / la, b = to / lb;
    // Rounding can push the dot product of two unit vectors just past 1, where acos would give
    // NaN.
    float c = std::clamp(dot(a, b), -1.0f, 1.0f);
    if (c > 0.999999f) return Quat::identity;
    if (c < -0.999999f) {
        // The cross product of opposite vectors vanishes, so the axis comes from a coordinate axis
        // that a is not close to.
        vec3 axis = std::fabs(a.x) < 0.9f ? normalize(cross(a, vec3(1, 0, 0))) : normalize(cross(a, vec3(0, 0, 1)));
        return Quat(pi, axis);
    }
    return Quat(std::acos(c), normalize(cross(a, b)));
}

std::pair<vec3, vec3> IKSolver::twoBone(const vec3& root, const vec3& middle, const vec3& end, const vec3& target,
                                        const std::optional<vec3>& pole) {
    float upper = length(middle - root), lower = length(end - middle), dist = length(target - root);
    if (!(upper > 0.000001f) || !(lower > 0.000001f) || !(dist > 0.000001f)) return {middle, end};
    vec3 dir = (target - root) / dist;
    auto perpendicular = [&](const vec3& v) -> std::optional<vec3> {
        vec3 p = v - dir * dot(v, dir);
        float l = length(p);
        if (!(l > 0.00001f)) return std::nullopt;
        return p / l;
    };
    std::optional<vec3> n;
    // Each candidate counts only if it has a part at right angles to the reach; a pole along dir
    // falls through to the next.
    if (pole) n = perpendicular(*pole);
    if (!n) n = perpendicular(middle - root);
    if (!n) n = perpendicular(end - root);
    if (!n) n = std::fabs(dir.y) < 0.9f ? normalize(cross(dir, vec3(0, 1, 0))) : normalize(cross(dir, vec3(1, 0, 0)));
    float d = std::max(dist, std::fabs(upper - lower) + 0.0001f);
    d = std::min(d, upper + lower - 0.0001f);
    // Law of cosines: a is how far along dir the middle lies, h how far off it. Bones 3 and 4 with
    // d = 5 give a = 18 / 10 = 1.8 and h = sqrt(9 - 3.24) = 2.4.
    float a = (upper * upper - lower * lower + d * d) / (2 * d);
    float h = std::sqrt(std::max(upper * upper - a * a, 0.0f));
    return {root + dir * a + *n * h, root + dir * d};
}

void IKSolver::fabrik(std::span<vec3> p, const vec3& target, int64_t iterations, float tolerance,
                      std::vector<float>& len) {
    const std::size_t n = p.size();
    if (n < 2) return;
    len.resize(n - 1);
    float total = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        len[i] = length(p[i + 1] - p[i]);
        total += len[i];
    }
    const vec3 root = p[0];
    if (total <= length(target - root)) {
        for (std::size_t j = 0; j + 1 < n; ++j) p[j + 1] = p[j] + directionOr(target - p[j]) * len[j];
        return;
    }
    const int64_t passes = clampedIterations(iterations);
    for (int64_t pass = 0; pass < passes; ++pass) {
        p[n - 1] = target;
        // The backward pass pulls the root off its place; the forward pass restores it and the
        // lengths, so any remaining error sits at the tip.
        for (std::size_t i = n - 1; i-- > 0;) p[i] = p[i + 1] + directionOr(p[i] - p[i + 1]) * len[i];
        p[0] = root;
        for (std::size_t i = 0; i + 1 < n; ++i) p[i + 1] = p[i] + directionOr(p[i + 1] - p[i]) * len[i];
        if (length(p[n - 1] - target) <= tolerance) break;
    }
}

std::vector<vec3> IKSolver::fabrik(std::span<const vec3> points, const vec3& target, int64_t iterations,
                                   float tolerance) {
    std::vector<vec3> out(points.begin(), points.end());
    std::vector<float> lengths;
    fabrik(out, target, iterations, tolerance, lengths);
    return out;
}

Quat IKSolver::partial(const Quat& rotation, float fraction, float maxAngle) {
    // q and -q are the same rotation; with w not negative the angle is at most pi, the shorter way
    // round.
    Quat q = rotation.w() < 0 ? Quat(-rotation.x(), -rotation.y(), -rotation.z(), -rotation.w()) : rotation;
    vec3 v(q.x(), q.y(), q.z());
    float s = length(v);
    if (!(s > 0.00000001f)) return Quat::identity;
    float angle = 2 * std::atan2(s, q.w());
    return Quat(std::min(maxAngle, fraction * angle), v / s);
}

} // namespace quarn
