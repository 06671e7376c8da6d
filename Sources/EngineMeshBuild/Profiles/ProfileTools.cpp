/*
 * Cleans 2D point lists, measures their signed area, tests outlines for crossings and cuts them
 * into triangles. The functions share no state, and their area tolerances mostly grow with the
 * square of the outline's size, as cross products do. The clipper neither checks nor reverses its
 * input, so a caller has to settle winding and crossings first.
 */
#include "EngineMeshBuild/Profiles/ProfileTools.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quarn::meshbuild {

namespace {

// Twice the signed area of the triangle a, b, c: above 0 when c lies to the left of the line from
// a to b.
float orient(vec2 a, vec2 b, vec2 c) { return planeCross(b - a, c - a); }

struct OutlineBox {
    vec2 lo{0, 0};
    vec2 hi{0, 0};
    float width() const { return hi.x - lo.x; }
    float height() const { return hi.y - lo.y; }
};

OutlineBox pointBox(const std::vector<vec2>& points) {
    OutlineBox box;
    if (points.empty()) return box;
    // Starting from a real point rather than the zero box keeps the origin out of the result when
    // the outline lies far from it.
    box.lo = box.hi = points[0];
    for (const vec2& p : points) {
        box.lo = min(box.lo, p);
        box.hi = max(box.hi, p);
    }
    return box;
}

// An end point lying on the other edge's line and inside its box, grown
// so that a corner resting on an edge counts.
bool touches(vec2 p, vec2 a, vec2 b, float eps) {
    // The value is the distance of p from the line times the length of ab, so the same eps allows
    // less distance on a longer edge.
    if (std::fabs(orient(a, b, p)) > eps) return false;
    constexpr float grow = 1e-7f;
    return p.x >= std::min(a.x, b.x) - grow && p.x <= std::max(a.x, b.x) + grow &&
           p.y >= std::min(a.y, b.y) - grow && p.y <= std::max(a.y, b.y) + grow;
}

// A value within eps of 0 counts as neither side, which leaves near contacts to `touches`.
bool opposite(float p, float q, float eps) { return (p > eps && q < -eps) || (p < -eps && q > eps); }

} // namespace

std::vector<vec2> cleanProfile(const std::vector<vec2>& points, std::string_view shape,
                               std::vector<std::string>& warnings) {
    std::vector<vec2> finite;
    finite.reserve(points.size());
    for (const vec2& p : points)
        if (std::isfinite(p.x) && std::isfinite(p.y)) finite.push_back(p);
    if (const std::size_t dropped = points.size() - finite.size(); dropped > 0)
        warnings.push_back(std::string(shape) + " profile: " + std::to_string(dropped) +
                           " point(s) that aren't numbers were left out");
    std::vector<vec2> kept;
    kept.reserve(finite.size());
    // Each point is compared with the last one kept, not the last one seen, so slow drift is not
    // lost: with steps of 0.0000006 the second point goes and the third stays. The last point is
    // not compared with the first.
    for (const vec2& p : finite)
        if (kept.empty() || planeLength(p - kept.back()) > 0.000001f) kept.push_back(p);
    return kept;
}

// The modulo adds the closing edge. A counter-clockwise unit square sums to 2, and an empty list
// gives 0.
float doubleSignedArea(const std::vector<vec2>& points) {
    float sum = 0;
    for (std::size_t i = 0; i < points.size(); ++i)
        sum += planeCross(points[i], points[(i + 1) % points.size()]);
    return sum;
}

bool enclosesArea(float largest, float doubleArea) {
    const float e2 = largest * largest;
    // For a largest coordinate of 2 the doubled area must exceed 4e-9. At e2 = 0.000001 the scaled
    // limit reaches 1e-15, which is then held for anything smaller.
    return e2 <= 0.000001f ? std::fabs(doubleArea) > 1e-15f : std::fabs(doubleArea) > e2 * 1e-9f;
}

bool polygonSelfIntersects(const std::vector<vec2>& points) {
    const std::size_t n = points.size();
    // In a triangle every two edges share a corner, so there is no pair to test.
    if (n < 4) return false;
    const OutlineBox box = pointBox(points);
    const float e = std::max(box.width(), box.height());
    const float eps = e <= 0.000001f ? 1e-19f : e * e * 1e-7f;
    for (std::size_t i = 0; i < n; ++i) {
        const vec2 a = points[i], b = points[(i + 1) % n];
        // Starting at i + 2 leaves out the next edge, which shares a corner with this one and
        // would count as touching.
        for (std::size_t j = i + 2; j < n; ++j) {
            // Edge 0 and the closing edge share the first point.
            if (i == 0 && j == n - 1) continue;
            const vec2 c = points[j], d = points[(j + 1) % n];
            // Edges whose grown boxes are apart can neither cross nor touch.
            if (std::max(c.x, d.x) < std::min(a.x, b.x) - 2e-7f || std::min(c.x, d.x) > std::max(a.x, b.x) + 2e-7f ||
                std::max(c.y, d.y) < std::min(a.y, b.y) - 2e-7f || std::min(c.y, d.y) > std::max(a.y, b.y) + 2e-7f)
                continue;
            // A true crossing has the ends of each edge on opposite sides of the other.
            // Overlapping edges on one line and corners resting on an edge fail this test and are
            // caught by `touches`.
            const bool crossing = opposite(orient(a, b, c), orient(a, b, d), eps) &&
                                  opposite(orient(c, d, a), orient(c, d, b), eps);
            if (crossing || touches(c, a, b, eps) || touches(d, a, b, eps) || touches(a, c, d, eps) ||
                touches(b, c, d, eps))
                return true;
        }
    }
    return false;
}

std::optional<std::vector<IndexTriple>> earClip(const std::vector<vec2>& points) {
    std::vector<IndexTriple> triangles;
    const std::size_t n = points.size();
    if (n < 3) return triangles;
    if (n > maxTriangulatedPoints) return std::nullopt;
    const OutlineBox box = pointBox(points);
    const float side = std::max({box.width(), box.height(), 0.000001f});
    const float eps = side * side * 1e-9f;

    std::vector<uint32_t> list(n);
    for (std::size_t i = 0; i < n; ++i) list[i] = uint32_t(i);
    triangles.reserve(n - 2);
    std::size_t cursor = 0;
    std::size_t skipped = 0;
    // Each pass either removes one corner or moves the cursor on. The last three corners are
    // handled after the loop.
    while (list.size() >= 4) {
        const std::size_t count = list.size();
        const std::size_t at = cursor % count;
        const uint32_t ia = list[(at + count - 1) % count], ib = list[at], ic = list[(at + 1) % count];
        const vec2 a = points[ia], b = points[ib], c = points[ic];
        cursor = at + 1;
        const float turn = planeCross(b - a, c - b);
        if (std::fabs(turn) <= eps) {
            // A corner on a straight run adds no area: drop it.
            list.erase(list.begin() + std::ptrdiff_t(at));
            // After the erase this position already holds the following corner, so the cursor
            // stays put.
            cursor = at;
            skipped = 0;
            continue;
        }
        // The outline is taken as counter-clockwise, so a right turn is a hollow corner and can't
        // be cut off.
        bool ear = turn > 0;
        if (ear) {
            for (const uint32_t other : list) {
                if (other == ia || other == ib || other == ic) continue;
                const vec2 p = points[other];
                // A point repeated elsewhere in the list at a corner's position would lie on the
                // triangle's boundary and block the ear, so it is passed over.
                if (p == a || p == b || p == c) continue;
                // Points on the triangle's edges, or within eps outside them, block the ear as
                // well as those inside.
                if (orient(a, b, p) >= -eps && orient(b, c, p) >= -eps && orient(c, a, p) >= -eps) {
                    ear = false;
                    break;
                }
            }
        }
        if (ear) {
            triangles.push_back({ia, ib, ic});
            list.erase(list.begin() + std::ptrdiff_t(at));
            cursor = at;
            skipped = 0;
            continue;
        }
        // Every removal resets the count, so reaching it means a full round in which no corner
        // could be cut or dropped.
        if (++skipped >= count) return std::nullopt;
    }
    const vec2 a = points[list[0]], b = points[list[1]], c = points[list[2]];
    // A flat last triangle is left out, and so are dropped straight corners, so the result can
    // hold fewer than n - 2 triangles.
    if (std::fabs(planeCross(b - a, c - b)) > eps) triangles.push_back({list[0], list[1], list[2]});
    return triangles;
}

} // namespace quarn::meshbuild
