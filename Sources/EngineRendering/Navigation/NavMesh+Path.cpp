#include "EngineRendering/Navigation/NavMesh.h"
#include "EngineRendering/Navigation/NavigationHeap.h"

#include "EngineCore/Math/FloatToInteger.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quarn {

NavigationPath::NavigationPath(std::vector<vec3> pts) : points(std::move(pts)) {
    if (points.size() > 1) segments.assign(points.size() - 1, NavigationLinkKind::walk);
}

float NavigationPath::length() const {
    float sum = 0;
    for (std::size_t i = 1; i < points.size(); ++i) sum += quarn::length(points[i] - points[i - 1]);
    return sum;
}

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

float flatDistance(const vec3& a, const vec3& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

float area2(const vec3& a, const vec3& b, const vec3& c) {
    return (c.x - a.x) * (b.z - a.z) - (b.x - a.x) * (c.z - a.z);
}

bool same(const vec3& a, const vec3& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz < 1e-8f;
}

// The near and far ends of an off-mesh link crossed from `polygon`.
std::pair<vec3, vec3> linkEnds(const NavMeshOffMeshLink& link, int32_t polygon) {
    if (link.startPolygon == polygon) return {link.start, link.end};
    return {link.end, link.start};
}

} // namespace

std::optional<NavigationPath> NavMesh::navigationPath(vec3 from, vec3 to, bool partial, float snapDistance) const {
    if (!isFinite(from) || !isFinite(to)) return std::nullopt;
    const std::optional<NavMeshLocation> start = nearest(from, snapDistance);
    if (!start) return std::nullopt;
    const int32_t island = polygons[std::size_t(start->polygon)].island;
    std::optional<NavMeshLocation> goal = locate(to, 0);
    if (!goal || polygons[std::size_t(goal->polygon)].island != island) {
        if (partial) {
            goal = nearestOnIsland(to, island, snapDistance);
            if (!goal) goal = nearestOnIsland(to, island, infinity);
        } else if (goal) {
            return std::nullopt;
        } else {
            goal = nearestOnIsland(to, island, snapDistance);
        }
        if (!goal) return std::nullopt;
    }
    const std::optional<Corridor> corridor = search(*start, *goal, partial);
    if (!corridor) return std::nullopt;
    vec3 goalPoint = goal->point;
    if (corridor->partial) {
        const NavMeshPolygon& last = polygons[std::size_t(corridor->polygons.back())];
        const vec2 c = last.closestPoint(to.x, to.z);
        goalPoint = vec3(c.x, last.height(c.x, c.y), c.y);
    }
    return stringPull(*corridor, start->point, goalPoint);
}

std::optional<std::vector<vec3>> NavMesh::findPath(vec3 from, vec3 to, bool partial, float snapDistance) const {
    std::optional<NavigationPath> path = navigationPath(from, to, partial, snapDistance);
    if (!path) return std::nullopt;
    return std::move(path->points);
}

namespace {

// The search state of one thread, reused from call to call so that a search
// touches only the polygons it reaches: an entry counts for the search whose
// number it carries.
struct SearchScratch {
    struct Back {
        int32_t polygon = -1;
        int32_t link = -1;
    };
    std::vector<float> g;
    std::vector<vec3> entry;
    std::vector<Back> back;
    std::vector<uint32_t> reached, closed;
    uint32_t search = 0;
    NavigationHeap open;

    void begin(std::size_t n) {
        if (reached.size() < n) {
            g.resize(n);
            entry.resize(n);
            back.resize(n);
            reached.resize(n, 0);
            closed.resize(n, 0);
        }
        if (++search == 0) {
            std::fill(reached.begin(), reached.end(), 0);
            std::fill(closed.begin(), closed.end(), 0);
            search = 1;
        }
        open.clear();
    }
    bool isReached(std::size_t i) const { return reached[i] == search; }
    bool isClosed(std::size_t i) const { return closed[i] == search; }
    float cost(std::size_t i) const { return isReached(i) ? g[i] : infinity; }
};

SearchScratch& searchScratch() {
    thread_local SearchScratch scratch;
    return scratch;
}

} // namespace

std::optional<NavMesh::Corridor> NavMesh::search(const NavMeshLocation& from, const NavMeshLocation& to,
                                                  bool partial) const {
    if (!validPolygon(from.polygon) || !validPolygon(to.polygon) || !isFinite(from.point) || !isFinite(to.point))
        return std::nullopt;
    if (from.polygon == to.polygon) return Corridor{{from.polygon}, {}, false};
    const std::size_t n = polygons.size();
    const int32_t goal = to.polygon;
    const vec3 goalPoint = to.point;
    SearchScratch& state = searchScratch();
    state.begin(n);
    const std::size_t origin = std::size_t(from.polygon);
    state.reached[origin] = state.search;
    state.g[origin] = 0;
    state.entry[origin] = from.point;
    state.back[origin] = {};
    NavigationHeap& open = state.open;
    const float startDistance = length(from.point - goalPoint);
    open.push(startDistance, from.polygon);
    int32_t best = from.polygon;
    float bestDistance = startDistance;
    int64_t expansions = 0;
    bool reached = false;
    while (std::optional<NavigationHeap::Entry> top = open.pop()) {
        const int32_t current = int32_t(top->cell);
        if (current == goal) {
            reached = true;
            break;
        }
        if (state.isClosed(std::size_t(current))) continue;
        state.closed[std::size_t(current)] = state.search;
        if (++expansions > maxSearchExpansions) break;
        const vec3 here = state.entry[std::size_t(current)];
        const float distance = length(here - goalPoint);
        if (distance < bestDistance) {
            best = current;
            bestDistance = distance;
        }
        const float base = state.g[std::size_t(current)];
        const std::vector<NavMeshLink>& links = polygons[std::size_t(current)].links;
        for (std::size_t k = 0; k < links.size(); ++k) {
            const NavMeshLink& link = links[k];
            const int32_t next = link.polygon;
            if (!validPolygon(next) || state.isClosed(std::size_t(next))) continue;
            vec3 crossing;
            float cost;
            if (link.offMesh >= 0) {
                if (std::size_t(link.offMesh) >= offMeshLinks.size()) continue;
                const NavMeshOffMeshLink& off = offMeshLinks[std::size_t(link.offMesh)];
                // A one-way link is crossed from its start only.
                if (off.startPolygon != current && !(off.bidirectional && off.endPolygon == current)) continue;
                const auto [nearEnd, farEnd] = linkEnds(off, current);
                crossing = farEnd;
                cost = (off.cost > 0 ? off.cost : 0.0f) + length(here - nearEnd) + length(nearEnd - farEnd);
            } else {
                crossing = (link.left + link.right) * 0.5f;
                cost = length(here - crossing);
            }
            if (next == goal) cost += length(crossing - goalPoint);
            const float tentative = base + cost;
            if (!(tentative < state.cost(std::size_t(next)))) continue;
            state.reached[std::size_t(next)] = state.search;
            state.g[std::size_t(next)] = tentative;
            state.entry[std::size_t(next)] = crossing;
            state.back[std::size_t(next)] = {current, int32_t(k)};
            open.push(tentative + (next == goal ? 0.0f : length(crossing - goalPoint)), next);
        }
    }
    if (!reached && !partial) return std::nullopt;
    Corridor corridor;
    corridor.partial = !reached;
    int32_t at = reached ? goal : best;
    // Back links form a tree rooted at the start; the bound only guards it.
    for (std::size_t guard = 0; guard <= n; ++guard) {
        corridor.polygons.push_back(at);
        const SearchScratch::Back step = state.back[std::size_t(at)];
        if (at == from.polygon || step.polygon < 0) break;
        corridor.links.push_back(polygons[std::size_t(step.polygon)].links[std::size_t(step.link)]);
        at = step.polygon;
    }
    std::reverse(corridor.polygons.begin(), corridor.polygons.end());
    std::reverse(corridor.links.begin(), corridor.links.end());
    return corridor;
}

NavigationPath NavMesh::stringPull(const Corridor& corridor, vec3 start, vec3 goal) const {
    NavigationPath path;
    auto addPoint = [&](const vec3& p, NavigationLinkKind kind) {
        if (!path.points.empty()) path.segments.push_back(kind);
        path.points.push_back(p);
    };
    auto addRun = [&](const std::vector<vec3>& points) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (i == 0 && !path.points.empty() && length(points[0] - path.points.back()) < 1e-4f) continue;
            addPoint(points[i], NavigationLinkKind::walk);
        }
    };
    if (corridor.polygons.empty()) {
        addPoint(start, NavigationLinkKind::walk);
        addPoint(goal, NavigationLinkKind::walk);
        return path;
    }
    std::vector<int32_t> runPolygons{corridor.polygons[0]};
    std::vector<std::pair<vec3, vec3>> portals;
    vec3 runStart = start;
    for (std::size_t i = 0; i < corridor.links.size() && i + 1 < corridor.polygons.size(); ++i) {
        const NavMeshLink& link = corridor.links[i];
        const int32_t next = corridor.polygons[i + 1];
        if (link.offMesh >= 0 && std::size_t(link.offMesh) < offMeshLinks.size()) {
            const NavMeshOffMeshLink& off = offMeshLinks[std::size_t(link.offMesh)];
            const auto [nearEnd, farEnd] = linkEnds(off, corridor.polygons[i]);
            addRun(drape(funnel(runStart, nearEnd, portals), runPolygons));
            addPoint(farEnd, off.kind);
            runPolygons.assign(1, next);
            portals.clear();
            runStart = farEnd;
        } else {
            portals.emplace_back(link.left, link.right);
            runPolygons.push_back(next);
        }
    }
    addRun(drape(funnel(runStart, goal, portals), runPolygons));
    if (path.points.size() == 1) addPoint(goal, NavigationLinkKind::walk);
    return path;
}

std::vector<vec3> NavMesh::funnel(vec3 start, vec3 end, const std::vector<std::pair<vec3, vec3>>& portals) {
    std::vector<std::pair<vec3, vec3>> list;
    list.reserve(portals.size() + 2);
    list.emplace_back(start, start);
    list.insert(list.end(), portals.begin(), portals.end());
    list.emplace_back(end, end);
    const std::size_t n = list.size();
    uint64_t budget = uint64_t(n) * uint64_t(n) + 16;
    std::vector<vec3> out{start};
    auto corner = [&](const vec3& p) {
        if (!same(out.back(), p)) out.push_back(p);
    };
    vec3 apex = start, left = start, right = start;
    std::size_t apexIndex = 0, leftIndex = 0, rightIndex = 0;
    for (std::size_t i = 1; i < n && budget > 0; --budget) {
        const vec3& portalLeft = list[i].first;
        const vec3& portalRight = list[i].second;
        if (area2(apex, right, portalRight) <= 0) {
            if (same(apex, right) || area2(apex, left, portalRight) > 0) {
                right = portalRight;
                rightIndex = i;
            } else {
                corner(left);
                apex = left;
                apexIndex = leftIndex;
                right = left = apex;
                rightIndex = leftIndex = apexIndex;
                i = apexIndex + 1;
                continue;
            }
        }
        if (area2(apex, left, portalLeft) >= 0) {
            if (same(apex, left) || area2(apex, right, portalLeft) < 0) {
                left = portalLeft;
                leftIndex = i;
            } else {
                corner(right);
                apex = right;
                apexIndex = rightIndex;
                right = left = apex;
                rightIndex = leftIndex = apexIndex;
                i = apexIndex + 1;
                continue;
            }
        }
        ++i;
    }
    if (!(out.size() > 1 && same(out.back(), end))) out.push_back(end);
    return out;
}

std::optional<float> NavMesh::surfaceHeight(float x, float z, float reference, const DrapeRun& run) const {
    const float margin = std::max(0.25f * voxelSize, 0.001f);
    // Only polygons listed in the buckets around the point can hold it
    // within the margin; among those of the run the earlier one wins a tie,
    // as a scan of the run in order would have it.
    forEachCandidate(x, z, margin, run.candidates);
    std::optional<float> best;
    float bestDifference = 0;
    std::size_t bestOrder = 0;
    for (int32_t id : run.candidates) {
        const auto found = run.order.find(id);
        if (found == run.order.end()) continue;
        const NavMeshPolygon& polygon = polygons[std::size_t(id)];
        if (polygon.vertices.size() < 3 || !polygon.contains(x, z, margin)) continue;
        const float h = polygon.height(x, z);
        const float difference = std::fabs(h - reference);
        if (!best || difference < bestDifference || (difference == bestDifference && found->second < bestOrder)) {
            best = h;
            bestDifference = difference;
            bestOrder = found->second;
        }
    }
    return best;
}

namespace {

// Marks the samples between the ends that change the height profile by
// more than 0.08 m, splitting at the largest deviation; an explicit stack
// keeps long segments off the call stack.
void simplify(const std::vector<vec3>& samples, std::vector<uint8_t>& keep) {
    std::vector<std::pair<std::size_t, std::size_t>> stack{{0, samples.size() - 1}};
    while (!stack.empty()) {
        const auto [a, b] = stack.back();
        stack.pop_back();
        if (b <= a + 1) continue;
        const vec3& pa = samples[a];
        const vec3& pb = samples[b];
        const float h = flatDistance(pa, pb);
        std::size_t chosen = 0;
        float largest = 0.08f;
        for (std::size_t i = a + 1; i < b; ++i) {
            const float expected = h <= 1e-5f ? pa.y : pa.y + (pb.y - pa.y) * flatDistance(pa, samples[i]) / h;
            const float deviation = std::fabs(expected - samples[i].y);
            if (deviation > largest) {
                largest = deviation;
                chosen = i;
            }
        }
        if (chosen == 0) continue;
        keep[chosen] = 1;
        // The right half first onto the stack, so the left is taken first;
        // the kept set does not depend on the order.
        stack.emplace_back(chosen, b);
        stack.emplace_back(a, chosen);
    }
}

} // namespace

std::vector<vec3> NavMesh::drape(const std::vector<vec3>& points, const std::vector<int32_t>& over) const {
    DrapeRun run;
    for (std::size_t i = 0; i < over.size(); ++i)
        if (validPolygon(over[i])) run.order.emplace(over[i], i);
    std::vector<vec3> out;
    out.reserve(points.size());
    const float spacing = std::max(voxelSize, 0.05f);
    // Every sample takes the height of one of the run's polygons, so when
    // those heights and a segment's ends all lie within a band narrower than
    // the simplification's tolerance, no sample of it can survive. The band
    // is trusted only where single precision resolves far finer than that.
    float low = std::numeric_limits<float>::infinity(), high = -low;
    const bool banded = heightBands_.size() == polygons.size();
    if (banded)
        for (const auto& [id, place] : run.order) {
            low = std::min(low, heightBands_[std::size_t(id)].x);
            high = std::max(high, heightBands_[std::size_t(id)].y);
        }
    auto level = [&](float a, float b) {
        constexpr float within = 0.08f - 0.001f, resolved = 1e4f;
        if (!banded || !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(low) || !std::isfinite(high))
            return false;
        const float lowest = std::min({a, b, low}), highest = std::max({a, b, high});
        return lowest >= -resolved && highest <= resolved && highest - lowest <= within;
    };
    std::vector<vec3> samples;
    std::vector<uint8_t> keep;
    for (std::size_t j = 0; j < points.size(); ++j) {
        const vec3& p = points[j];
        const float reference = j == 0 ? p.y : out.back().y;
        const vec3 q(p.x, surfaceHeight(p.x, p.z, reference, run).value_or(p.y), p.z);
        if (j > 0) {
            const vec3 a = out.back();
            const float distance = flatDistance(a, q);
            // A distance that is not finite gives no samples.
            const int64_t steps = std::min<int64_t>(floorToInt64(distance / spacing).value_or(0), 512);
            if (steps >= 2 && !level(a.y, q.y)) {
                samples.assign(1, a);
                for (int64_t w = 1; w < steps; ++w) {
                    const float f = float(w) / float(steps);
                    const float x = a.x + (q.x - a.x) * f, z = a.z + (q.z - a.z) * f;
                    if (std::optional<float> h = surfaceHeight(x, z, samples.back().y, run))
                        samples.emplace_back(x, *h, z);
                }
                samples.push_back(q);
                keep.assign(samples.size(), 0);
                simplify(samples, keep);
                for (std::size_t i = 1; i + 1 < samples.size(); ++i)
                    if (keep[i]) out.push_back(samples[i]);
            }
        }
        out.push_back(q);
    }
    return out;
}

} // namespace quarn
