/*
 * Turns a [radius, height] profile into a solid of revolution around y. The points are cleaned,
 * held to radius 0 or more, closed onto the axis and brought to one winding; then every edge gets
 * a normal at both its ends and is appended as a band of its own. The checks for too few points,
 * no area and too many vertices each add a warning and return no mesh before the vertices are
 * reserved.
 */
#include "EngineMeshBuild/Profiles/ProfileSolids.h"

#include "EngineCore/Math/Constants.h"
#include "EngineMeshBuild/Curves/Sweep.h"
#include "EngineMeshBuild/Profiles/ProfileTools.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quarn::meshbuild {

namespace {

// Normalised in double so a profile of huge but finite coordinates still
// gets a unit normal rather than an overflowed zero.
vec2 latheUnit(vec2 v) {
    const double x = v.x, y = v.y, len = std::sqrt(x * x + y * y);
    return len > 0 ? vec2(float(x / len), float(y / len)) : v;
}

// The largest magnitude among radii and heights sets the scale for the area test; an empty list
// gives 0.
float latheLargestCoordinate(const std::vector<vec2>& points) {
    float e = 0;
    for (const vec2& p : points) e = std::max({e, std::fabs(p.x), std::fabs(p.y)});
    return e;
}

} // namespace

std::optional<MeshGeometry> lathe(const std::vector<vec2>& profile, int64_t segments, float sharpAngle,
                                  std::vector<std::string>& warnings) {
    std::vector<vec2> p = cleanProfile(profile, "lathe", warnings);
    if (std::any_of(p.begin(), p.end(), [](vec2 q) { return q.x < 0; })) {
        if (std::any_of(p.begin(), p.end(), [](vec2 q) { return q.x < -0.00001f; }))
            warnings.push_back("lathe profile: radii below 0 were treated as 0");
        for (vec2& q : p) q.x = std::max(q.x, 0.0f);
        // Clamping can make neighbours coincide, as [-0.1, 0] and [-0.2, 0] both become [0, 0], so
        // repeated points are removed again.
        p = cleanProfile(p, "lathe", warnings);
    }
    if (p.size() < 2) {
        warnings.push_back("a lathe needs a profile of at least 2 [radius, height] points (it has " +
                           std::to_string(p.size()) + "); nothing was built");
        return std::nullopt;
    }
    // An end off the axis gains a point at radius 0 and the same height, which turns into a flat
    // cap: a profile starting at [0.2, 0] gets [0, 0] in front.
    if (p.front().x > 0) p.insert(p.begin(), vec2(0, p.front().y));
    if (p.back().x > 0) p.push_back(vec2(0, p.back().y));

    const float a = doubleSignedArea(p);
    if (!enclosesArea(latheLargestCoordinate(p), a)) {
        warnings.push_back("the lathe profile encloses no area (all on the axis or on one line); nothing was built");
        return std::nullopt;
    }
    // With a positive area the edge normal (d.y, -d.x) below points outward: the edge from [1, 0]
    // to [1, 1] gives [1, 0].
    if (a < 0) std::reverse(p.begin(), p.end());

    const std::size_t n = p.size(), edges = n - 1;
    // With 24 segments there are 25 rings, so a profile of 4 edges counts as 4 * 2 * 25 = 200
    // vertices.
    const int64_t rings = std::max<int64_t>(segments, 1) + 1;
    // Counted in 64 bits before anything is allocated.
    if (int64_t(edges) * 2 > maxCurveVertices / rings) {
        warnings.push_back(tooManyVertices("lathe"));
        return std::nullopt;
    }

    std::vector<vec2> startNormal(edges), endNormal(edges);
    for (std::size_t j = 0; j < edges; ++j) {
        const vec2 d = p[j + 1] - p[j];
        startNormal[j] = endNormal[j] = latheUnit(vec2(d.y, -d.x));
    }
    const float c = std::cos(sharpAngle * pi / 180.0f);
    if (n > 2)
        for (std::size_t j = 0; j + 1 < edges; ++j) {
            const vec2 here = startNormal[j], next = startNormal[j + 1];
            if (planeDot(here, next) >= c) endNormal[j] = startNormal[j + 1] = latheUnit(here + next);
        }

    std::vector<float> along(n, 0);
    for (std::size_t j = 1; j < n; ++j) along[j] = along[j - 1] + planeLength(p[j] - p[j - 1]);
    // The last value of each row runs from 1 at the first point to 0 at the last, by length along
    // the profile; the floor keeps that division away from 0.
    const float total = std::max(along[n - 1], 0.000001f);

    MeshGeometry mesh;
    mesh.vertices.reserve(edges * 2 * std::size_t(rings));
    for (std::size_t j = 0; j < edges; ++j) {
        const vec2 top = p[j + 1], bottom = p[j];
        const vec2 nTop = endNormal[j], nBottom = startNormal[j];
        mesh.appendLathe({{top.x, top.y, nTop.x, nTop.y, 1 - along[j + 1] / total},
                          {bottom.x, bottom.y, nBottom.x, nBottom.y, 1 - along[j] / total}},
                         segments);
    }
    return mesh;
}

} // namespace quarn::meshbuild
