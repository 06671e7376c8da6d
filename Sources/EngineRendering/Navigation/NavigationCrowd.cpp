/*
 * Finds one new velocity per agent by turning each near neighbour into a half-plane of allowed
 * velocities and searching those for the best one. A solve sorts the usable agents into grid
 * cells, then for each avoiding agent gathers neighbours, builds their lines and runs
 * `linearProgram2`; if a line cannot be met, `linearProgram3` carries on from that line's index.
 * The steps hand data on through the member buffers, so `place` must run before `gather`, and
 * `gather` before the lines are built. Velocities are read from the input and answers written to a
 * separate list, so one agent's answer does not influence another's within a solve.
 */
#include "EngineRendering/Navigation/NavigationCrowd.h"

#include "EngineCore/Math/FloatToInteger.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

using V2 = NavigationCrowd::V2;
using Line = NavigationCrowd::Line;

V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
V2 operator-(V2 a) { return {-a.x, -a.y}; }
V2 operator*(float s, V2 a) { return {s * a.x, s * a.y}; }
V2 operator/(V2 a, float s) { return {a.x / s, a.y / s}; }
float dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
// Positive when `b` points to the left of `a`, negative when to the right. Every side test below
// depends on this sign, so swapping the arguments flips which half-plane is allowed.
float det(V2 a, V2 b) { return a.x * b.y - a.y * b.x; }
float lengthSquared(V2 a) { return dot(a, a); }

// For unit directions the determinant is the sine of the angle between them. At or below this
// size, dividing by it would throw the crossing point absurdly far off, so the lines count as
// parallel.
constexpr double parallel = 1e-6;
// Cells stay this far inside the 64-bit range, so the 3 × 3 search cannot
// overflow.
constexpr int64_t maxCell = int64_t(1) << 62;

// Plane vectors in double precision, for the steps where single precision
// cancels: two nearly opposite lines meet thousands of metres off, and there
// the discriminant, the crossing point and even a direction's last bit of
// length (squared with t) decide whether the answer stays in the circle.
struct D2 {
    double x = 0, y = 0;
};
D2 wide(V2 a) { return {double(a.x), double(a.y)}; }
double dot(D2 a, D2 b) { return a.x * b.x + a.y * b.y; }
double det(D2 a, D2 b) { return a.x * b.y - a.y * b.x; }
D2 operator-(D2 a, D2 b) { return {a.x - b.x, a.y - b.y}; }
D2 unit(V2 a) {
    const D2 w = wide(a);
    const double l = std::sqrt(dot(w, w));
    // A zero vector comes back unchanged, which avoids a division by zero.
    return l > 0 ? D2{w.x / l, w.y / l} : w;
}

// Linear program 1 on line k: the best point of the line within the speed
// circle that keeps every earlier line.
bool linearProgram1(const std::vector<Line>& lines, std::size_t k, float radius, V2 optimum, bool directionOpt,
                    V2& result) {
    const D2 point = wide(lines[k].point), direction = unit(lines[k].direction);
    const double b = dot(point, direction);
    // Points of the line are point + t × direction, and this is the discriminant of where they
    // cross the speed circle. With point (0, 1), direction (1, 0) and radius 2 it is 0 + 4 − 1 =
    // 3, so t runs from −1.73 to 1.73. A negative value means the line misses the circle, and no
    // allowed speed can lie on it.
    const double disc = b * b + double(radius) * double(radius) - dot(point, point);
    if (disc < 0) return false;
    const double root = std::sqrt(disc);
    double tLeft = -b - root, tRight = -b + root;
    for (std::size_t m = 0; m < k; ++m) {
        const D2 other = wide(lines[m].direction);
        const double denom = det(direction, other);
        const double num = det(other, point - wide(lines[m].point));
        if (std::fabs(denom) <= parallel) {
            // Line k runs alongside line m, so it lies wholly on the allowed side or wholly on the
            // forbidden one; a negative `num` is the forbidden side.
            if (num < 0) return false;
            continue;
        }
        const double t = num / denom;
        // A point of line k meets line m when t × denom ≤ num, so the sign of `denom` decides
        // which end of the interval is cut. For line k along (1, 0) from the origin and line m
        // along (0, 1) through (3, 0), denom is 1 and num is 3, which caps t at 3.
        if (denom >= 0)
            tRight = std::min(tRight, t);
        else
            tLeft = std::max(tLeft, t);
        if (tLeft > tRight) return false;
    }
    double t;
    // With a direction to follow, the best point is an end of the interval. With a target
    // velocity, it is the target's projection on the line, clamped to the interval.
    if (directionOpt)
        t = dot(wide(optimum), direction) > 0 ? tRight : tLeft;
    else
        t = std::clamp(dot(direction, wide(optimum) - point), tLeft, tRight);
    result = {float(point.x + t * direction.x), float(point.y + t * direction.y)};
    return true;
}

// Linear program 2: answers the index of the first line that failed, or the
// line count; `result` holds the best point meeting the lines before it.
std::size_t linearProgram2(const std::vector<Line>& lines, float radius, V2 optimum, bool directionOpt, V2& result) {
    // With `directionOpt` the optimum must have unit length, as it is scaled straight to the rim
    // of the circle; otherwise it is a velocity and is only shortened when it is too fast.
    if (directionOpt)
        result = radius * optimum;
    else if (lengthSquared(optimum) > radius * radius)
        result = (radius / std::sqrt(lengthSquared(optimum))) * optimum;
    else
        result = optimum;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        // A line that `result` already meets changes nothing. When it is broken, the new best
        // point lies on that very line, so a search along it, bounded by the earlier lines, is
        // enough.
        if (det(lines[k].direction, lines[k].point - result) <= 0) continue;
        const V2 before = result;
        if (!linearProgram1(lines, k, radius, optimum, directionOpt, result)) {
            result = before;
            return k;
        }
    }
    return lines.size();
}

bool finite(vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

void NavigationCrowd::linearProgram3(const std::vector<Line>& lines, std::size_t begin, float radius, V2& result) {
    std::vector<Line> projected;
    linearProgram3(lines, begin, radius, result, projected);
}

void NavigationCrowd::linearProgram3(const std::vector<Line>& lines, std::size_t begin, float radius, V2& result,
                                     std::vector<Line>& projected) {
    // The worst breach accepted so far, as a distance in velocity space. A later line is handled
    // only if it is broken by more than this.
    float distance = 0;
    for (std::size_t i = begin; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (det(line.direction, line.point - result) <= distance) continue;
        projected.clear();
        // Each earlier line is replaced by the line on which it and line i are broken equally.
        // Maximising along the left normal of line i within these reduces its breach without
        // making an earlier line's breach the larger one.
        for (std::size_t j = 0; j < i; ++j) {
            const Line& other = lines[j];
            const double determinant = det(wide(line.direction), wide(other.direction));
            V2 point;
            if (std::fabs(determinant) <= parallel) {
                // Lines facing the same way have no such boundary. For opposite ones it runs
                // midway: demands of y ≥ 1 and y ≤ −1 meet at y = 0, where each is broken by 1.
                if (dot(line.direction, other.direction) > 0) continue;
                point = 0.5f * (line.point + other.point);
            } else {
                const double t =
                    det(wide(other.direction), wide(line.point) - wide(other.point)) / determinant;
                point = {float(double(line.point.x) + t * double(line.direction.x)),
                         float(double(line.point.y) + t * double(line.direction.y))};
            }
            const V2 direction = other.direction - line.direction;
            const float length = std::sqrt(lengthSquared(direction));
            if (length > 1e-9f) projected.push_back({point, direction / length});
        }
        const V2 kept = result;
        // On failure the new point meets only some of the projected lines, so the previous answer
        // stays.
        if (linearProgram2(projected, radius, {-line.direction.y, line.direction.x}, true, result) <
            projected.size())
            result = kept;
        distance = det(line.direction, line.point - result);
    }
}

bool NavigationCrowd::byCell(const Placed& a, const Placed& b) {
    if (a.cellX != b.cellX) return a.cellX < b.cellX;
    if (a.cellZ != b.cellZ) return a.cellZ < b.cellZ;
    // The index breaks ties, so the sorted order is the same on every run even though `std::sort`
    // is not stable.
    return a.agent < b.agent;
}

void NavigationCrowd::place(std::span<const CrowdAgent> agents) {
    const int64_t n = int64_t(agents.size());
    // "Not above the floor" comparisons, so NaN settings take the floor too.
    const float cell = neighborDistance > 0.5f ? neighborDistance : 0.5f;
    placed_.clear();
    cells_.resize(agents.size());
    // An agent skipped below keeps a 0 here and a stale or empty entry in `cells_`, so `inGrid_`
    // must be checked before its cell is used.
    inGrid_.assign(agents.size(), 0);
    for (int64_t i = 0; i < n; ++i) {
        const CrowdAgent& a = agents[size_t(i)];
        if (!finite(a.position) || !finite(a.velocity) || !finite(a.preferredVelocity) || !std::isfinite(a.radius) ||
            !std::isfinite(a.maxSpeed))
            continue;
        // Rounds down rather than toward zero, so with an edge of 5 the positions −0.1 and 0.1
        // fall in cells −1 and 0 instead of sharing one.
        const std::optional<int64_t> cx = floorToInt64(a.position.x / cell);
        const std::optional<int64_t> cz = floorToInt64(a.position.z / cell);
        if (!cx || !cz || *cx <= -maxCell || *cx >= maxCell || *cz <= -maxCell || *cz >= maxCell) continue;
        cells_[size_t(i)] = {*cx, *cz};
        inGrid_[size_t(i)] = 1;
        placed_.push_back({*cx, *cz, i});
    }
    std::sort(placed_.begin(), placed_.end(), byCell);
}

void NavigationCrowd::gather(std::span<const CrowdAgent> agents, int64_t i) {
    const CrowdAgent& a = agents[size_t(i)];
    // A negative cap must become 0 before the cast, or it would wrap to a huge unsigned number and
    // lift the limit.
    const std::size_t neighborCap = size_t(std::max<int64_t>(maxNeighbors, 0));
    neighbors_.clear();
    const auto [cx, cz] = cells_[size_t(i)];
    // The three cells of a column lie side by side in the sorted list.
    for (int64_t x = cx - 1; x <= cx + 1; ++x) {
        // Index −1 sorts before every real agent, so the search lands on the first agent of the
        // cell.
        auto at = std::lower_bound(placed_.begin(), placed_.end(), Placed{x, cz - 1, -1}, byCell);
        for (; at != placed_.end() && at->cellX == x && at->cellZ <= cz + 1; ++at) {
            const int64_t j = at->agent;
            if (j == i || (a.ignoring && *a.ignoring == j)) continue;
            const CrowdAgent& b = agents[size_t(j)];
            const vec3 d = b.position - a.position;
            const float reach = neighborDistance + b.radius;
            const float distanceSquared = d.x * d.x + d.z * d.z;
            if (std::fabs(d.y) < layerHeight && distanceSquared < reach * reach)
                neighbors_.push_back({distanceSquared, j});
        }
    }
    std::sort(neighbors_.begin(), neighbors_.end(), [](const Neighbor& p, const Neighbor& q) {
        return p.distanceSquared != q.distanceSquared ? p.distanceSquared < q.distanceSquared : p.agent < q.agent;
    });
    // Cut only after sorting, so that the nearest ones are kept.
    if (neighbors_.size() > neighborCap) neighbors_.resize(neighborCap);
}

std::vector<int64_t> NavigationCrowd::neighbors(std::span<const CrowdAgent> agents, int64_t agent) {
    std::vector<int64_t> found;
    if (agent < 0 || agent >= int64_t(agents.size()) || !agents[size_t(agent)].avoids) return found;
    // Rebuilds the grid for this list, replacing whatever an earlier call left in the buffers.
    place(agents);
    if (!inGrid_[size_t(agent)]) return found;
    gather(agents, agent);
    for (const Neighbor& neighbor : neighbors_) found.push_back(neighbor.agent);
    return found;
}

std::vector<vec3> NavigationCrowd::solve(std::span<const CrowdAgent> agents, float dt) {
    std::vector<vec3> out;
    solve(agents, dt, out);
    return out;
}

void NavigationCrowd::solve(std::span<const CrowdAgent> agents, float dt, std::vector<vec3>& out) {
    const int64_t n = int64_t(agents.size());
    out.resize(agents.size());
    // "Not above the floor" comparisons, so NaN settings take the floor too.
    const float step = dt > 1e-4f ? dt : 1e-4f;
    const float invHorizon = 1 / (timeHorizon > 0.001f ? timeHorizon : 0.001f);

    place(agents);

    for (int64_t i = 0; i < n; ++i) {
        const CrowdAgent& a = agents[size_t(i)];
        if (!a.avoids || !inGrid_[size_t(i)]) {
            // The vertical part is dropped here too, so every answer has y = 0.
            out[size_t(i)] = vec3(a.preferredVelocity.x, 0, a.preferredVelocity.z);
            continue;
        }

        gather(agents, i);

        lines_.clear();
        const V2 ownVelocity{a.velocity.x, a.velocity.z};
        for (const Neighbor& neighbor : neighbors_) {
            const CrowdAgent& b = agents[size_t(neighbor.agent)];
            const V2 p{b.position.x - a.position.x, b.position.z - a.position.z};
            // Velocity relative to the neighbour: the pair is on course to meet when it points
            // into the cone of directions from the origin to a disc of radius R around `p`.
            const V2 v = ownVelocity - V2{b.velocity.x, b.velocity.z};
            const float R = a.radius + b.radius;
            const float dist2 = lengthSquared(p), R2 = R * R;
            Line line;
            V2 u;
            if (dist2 > R2) {
                // The offset from the centre of the cut-off circle, which is the disc of radius R
                // around `p` shrunk by the time horizon.
                const V2 w = v - invHorizon * p;
                const float wLen2 = lengthSquared(w);
                const float wDotP = dot(w, p);
                if (wDotP < 0 && wDotP * wDotP > R2 * wLen2) {
                    // The cut-off circle of the velocity obstacle is nearer.
                    const float wLen = std::sqrt(wLen2);
                    const V2 unit = w / std::max(wLen, 1e-9f);
                    line.direction = {unit.y, -unit.x};
                    // `u` is the smallest change that brings `v` to the boundary. With p = (4, 0),
                    // R = 1, a horizon of 2 and v = (1, 0), the circle has centre (2, 0) and
                    // radius 0.5, so u = (0.5, 0): the closing speed may still rise to 1.5.
                    u = (R * invHorizon - wLen) * unit;
                } else {
                    const float leg = std::sqrt(std::max(dist2 - R2, 0.0f));
                    // Picks the cone's nearer leg. For p = (5, 0) and R = 3 the leg length is 4,
                    // giving directions (0.8, 0.6) and (−0.8, 0.6). The right leg is reversed so
                    // that the allowed side is on the left of both.
                    if (det(p, w) > 0)
                        line.direction = V2{p.x * leg - p.y * R, p.x * R + p.y * leg} / dist2;
                    else
                        line.direction = -(V2{p.x * leg + p.y * R, -p.x * R + p.y * leg} / dist2);
                    u = dot(v, line.direction) * line.direction - v;
                }
            } else {
                // Already overlapping: apart within one step.
                const V2 w = v - p / step;
                const float wLen = std::sqrt(lengthSquared(w));
                // With no offset there is no direction to push in, so a fixed one avoids dividing
                // by zero.
                const V2 unit = wLen > 1e-9f ? w / wLen : V2{1, 0};
                line.direction = {unit.y, -unit.x};
                // With p = (0.5, 0), R = 1, a step of 0.1 and no relative motion, w is (−5, 0) and
                // u is (−5, 0). Half of that over the step moves each agent 0.25, which just ends
                // the overlap, if the speed limit permits it.
                u = (R / step - wLen) * unit;
            }
            line.point = ownVelocity + (b.avoids ? 0.5f : 1.0f) * u;
            lines_.push_back(line);
        }

        const float r = a.maxSpeed > 0 ? a.maxSpeed : 0;
        const V2 preferred{a.preferredVelocity.x, a.preferredVelocity.z};
        V2 result;
        const std::size_t failed = linearProgram2(lines_, r, preferred, false, result);
        // `result` then meets the lines before `failed`, which is why `linearProgram3` may begin
        // there with a breach of 0.
        if (failed < lines_.size()) linearProgram3(lines_, failed, r, result, projected_);
        out[size_t(i)] = vec3(result.x, 0, result.y);
    }
}

} // namespace quarn
