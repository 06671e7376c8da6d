#include "EnginePhysics/Physics2D/ColliderShape2D.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <queue>

namespace quarn {

namespace {

constexpr size_t maxHullVertices = 8;

/// How much vertex `i` bends the outline: |cross(v[i] − v[prev], v[next] − v[prev])|.
float bend(const vec2& prev, const vec2& v, const vec2& next) { return std::fabs(cross2(v - prev, next - prev)); }

struct Candidate {
    float area;
    uint32_t index;
    uint32_t version;
};

/// Smallest area first, then the lower index; an area that overflowed into
/// NaN goes after every number, so the order stays strict.
struct RemovedLater {
    bool operator()(const Candidate& a, const Candidate& b) const {
        bool aNaN = std::isnan(a.area), bNaN = std::isnan(b.area);
        if (aNaN != bNaN) return aNaN;
        if (!aNaN && a.area != b.area) return a.area > b.area;
        return a.index > b.index;
    }
};

/// Removes the vertex of smallest bend until `maxHullVertices` remain, the
/// first in order on a tie. A ring of links and a heap of candidates, with
/// stale entries skipped by version, keep this O(n log n): the result is the
/// same as rescanning the whole outline after every removal.
void capVertices(std::vector<vec2>& hull) {
    size_t n = hull.size();
    if (n <= maxHullVertices) return;
    std::vector<uint32_t> prev(n), next(n), version(n, 0);
    for (size_t i = 0; i < n; ++i) {
        prev[i] = uint32_t((i + n - 1) % n);
        next[i] = uint32_t((i + 1) % n);
    }
    std::vector<Candidate> entries;
    entries.reserve(n);
    for (size_t i = 0; i < n; ++i) entries.push_back({bend(hull[prev[i]], hull[i], hull[next[i]]), uint32_t(i), 0});
    std::priority_queue<Candidate, std::vector<Candidate>, RemovedLater> heap(RemovedLater{}, std::move(entries));
    std::vector<bool> removed(n, false);
    size_t remaining = n;
    while (remaining > maxHullVertices) {
        Candidate c = heap.top();
        heap.pop();
        if (removed[c.index] || c.version != version[c.index]) continue;
        removed[c.index] = true;
        --remaining;
        uint32_t p = prev[c.index], q = next[c.index];
        next[p] = q;
        prev[q] = p;
        for (uint32_t k : {p, q}) heap.push({bend(hull[prev[k]], hull[k], hull[next[k]]), k, ++version[k]});
    }
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i)
        if (!removed[i]) hull[kept++] = hull[i];
    hull.resize(kept);
}

} // namespace

std::vector<vec2> ColliderShape2D::convexHull(const std::vector<vec2>& input) {
    // The sort below must never see a NaN, and an infinite point has no hull.
    std::vector<vec2> points;
    points.reserve(input.size());
    for (const vec2& p : input)
        if (isFinite2(p)) points.push_back(p);
    std::stable_sort(points.begin(), points.end(),
                     [](const vec2& a, const vec2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });

    std::vector<vec2> kept;
    kept.reserve(points.size());
    for (const vec2& p : points)
        if (kept.empty() || length2(p - kept.back()) > 1e-5f) kept.push_back(p);
    if (kept.size() < 3) return kept;

    std::vector<vec2> hull;
    hull.reserve(kept.size() + 1);
    // A right turn, a straight run or an unordered cross product drops the middle point.
    auto turnsLeft = [](const vec2& o, const vec2& a, const vec2& c) { return cross2(a - o, c - o) > 1e-7f; };
    for (const vec2& c : kept) {
        while (hull.size() >= 2 && !turnsLeft(hull[hull.size() - 2], hull.back(), c)) hull.pop_back();
        hull.push_back(c);
    }
    hull.pop_back();
    size_t lower = hull.size();
    for (size_t i = kept.size(); i-- > 0;) {
        const vec2& c = kept[i];
        while (hull.size() >= lower + 2 && !turnsLeft(hull[hull.size() - 2], hull.back(), c)) hull.pop_back();
        hull.push_back(c);
    }
    hull.pop_back();
    capVertices(hull);
    return hull;
}

} // namespace quarn
