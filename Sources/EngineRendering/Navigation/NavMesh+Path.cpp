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
// touches only the polygons it reaches: a node counts for the search whose
// number it carries. One record a polygon keeps a step's reads together.
struct SearchScratch {
    struct Node {
        float g = 0, total = 0;
        vec3 entry;
        int32_t backPolygon = -1;
        std::size_t backLink = 0;
        uint32_t reached = 0, closed = 0;
    };
    std::vector<Node> nodes;
    uint32_t search = 0;
    NavigationHeap open;
    // The side-by-side links of a mesh that was changed without finishing.
    std::vector<std::size_t> linkStart;
    std::vector<NavMeshLink> links;

    void begin(std::size_t n) {
        if (nodes.size() < n) nodes.resize(n);
        if (++search == 0) {
            for (Node& node : nodes) node.reached = node.closed = 0;
            search = 1;
        }
        open.clear();
    }
};

// The point of the portal that makes the way from `from` over it to `to`
// shortest (in the plane): where the line between them meets the portal's
// line, with `to` mirrored across that line when both lie on one side; held
// to the portal's ends, and the portal's middle when the lines run parallel.
vec3 portalCrossing(const vec3& left, const vec3& right, const vec3& from, const vec3& to) {
    const float ex = right.x - left.x, ez = right.z - left.z;
    const float e2 = ex * ex + ez * ez;
    float tx = to.x, tz = to.z;
    const float sideFrom = ex * (from.z - left.z) - ez * (from.x - left.x);
    const float sideTo = ex * (tz - left.z) - ez * (tx - left.x);
    if (e2 > 1e-12f && ((sideFrom > 0 && sideTo > 0) || (sideFrom < 0 && sideTo < 0))) {
        // Mirrored: the point moves across the line by twice its offset.
        const float k = 2 * sideTo / e2;
        tx += k * ez;
        tz -= k * ex;
    }
    const float dx = tx - from.x, dz = tz - from.z;
    const float denom = ex * dz - ez * dx;
    float s = 0.5f;
    if (std::fabs(denom) > 1e-12f) s = ((from.x - left.x) * dz - (from.z - left.z) * dx) / denom;
    s = s > 0 ? (s < 1 ? s : 1.0f) : 0.0f;
    return left + (right - left) * s;
}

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
    std::vector<SearchScratch::Node>& nodes = state.nodes;
    const uint32_t search = state.search;
    SearchScratch::Node& origin = nodes[std::size_t(from.polygon)];
    origin.reached = search;
    origin.g = 0;
    origin.entry = from.point;
    origin.total = length(from.point - goalPoint);
    origin.backPolygon = -1;
    NavigationHeap& open = state.open;
    const std::vector<std::size_t>* linkStart = &linkStart_;
    const std::vector<NavMeshLink>* allLinks = &allLinks_;
    if (linkStart_.size() != n + 1) {
        state.linkStart.assign(n + 1, 0);
        state.links.clear();
        for (std::size_t i = 0; i < n; ++i) {
            state.links.insert(state.links.end(), polygons[i].links.begin(), polygons[i].links.end());
            state.linkStart[i + 1] = state.links.size();
        }
        linkStart = &state.linkStart;
        allLinks = &state.links;
    }
    const float startDistance = origin.total;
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
        SearchScratch::Node& node = nodes[std::size_t(current)];
        if (node.closed == search) continue;
        node.closed = search;
        if (++expansions > maxSearchExpansions) break;
        const vec3 here = node.entry;
        const float distance = length(here - goalPoint);
        if (distance < bestDistance) {
            best = current;
            bestDistance = distance;
        }
        const float base = node.g;
        const std::size_t linksEnd = (*linkStart)[std::size_t(current) + 1];
        for (std::size_t k = (*linkStart)[std::size_t(current)]; k < linksEnd; ++k) {
            const NavMeshLink& link = (*allLinks)[k];
            const int32_t next = link.polygon;
            if (!validPolygon(next)) continue;
            SearchScratch::Node& to = nodes[std::size_t(next)];
            if (to.closed == search) continue;
            // No way on from here totals less than the straight line to the
            // goal, so a neighbour already estimated at that or less keeps
            // its entry.
            if (to.reached == search && !(base + distance < to.total)) continue;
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
                // The point of the portal on the shortest way from the entry
                // point over it to the goal: a portal's middle may lie metres
                // off the way, and long portals led the search round the far
                // side of obstacles.
                crossing = portalCrossing(link.left, link.right, here, goalPoint);
                cost = length(here - crossing);
            }
            const float remaining = length(crossing - goalPoint);
            const float tentative = base + cost + (next == goal ? remaining : 0.0f);
            // Entry points differ by the portal taken, and so does what is
            // left to go from them: a polygon takes the entry of the lower
            // estimated total, not merely of the lower cost so far.
            const float total = next == goal ? tentative : tentative + remaining;
            if (to.reached == search ? !(total < to.total) : !std::isfinite(total)) continue;
            to.reached = search;
            to.g = tentative;
            to.total = total;
            to.entry = crossing;
            to.backPolygon = current;
            to.backLink = k;
            open.push(total, next);
        }
    }
    if (!reached && !partial) return std::nullopt;
    Corridor corridor;
    corridor.partial = !reached;
    int32_t at = reached ? goal : best;
    // Back links form a tree rooted at the start; the bound only guards it.
    for (std::size_t guard = 0; guard <= n; ++guard) {
        corridor.polygons.push_back(at);
        const SearchScratch::Node& step = nodes[std::size_t(at)];
        if (at == from.polygon || step.backPolygon < 0) break;
        corridor.links.push_back((*allLinks)[step.backLink]);
        at = step.backPolygon;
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

// The polygons of one drape, marked in per-thread arrays by polygon so that
// a membership test is one read: a mark counts for the drape whose number it
// carries.
struct NavMesh::DrapeRun {
    struct Marks {
        std::vector<uint32_t> drape;
        std::vector<uint32_t> place;
        uint32_t number = 0;
        std::vector<int32_t> candidates;
    };
    Marks& marks;
    uint32_t number = 0;

    explicit DrapeRun(std::size_t polygonCount) : marks(threadMarks()) {
        if (marks.drape.size() < polygonCount) {
            marks.drape.resize(polygonCount, 0);
            marks.place.resize(polygonCount, 0);
        }
        if (++marks.number == 0) {
            std::fill(marks.drape.begin(), marks.drape.end(), 0);
            marks.number = 1;
        }
        number = marks.number;
    }
    /// Marks a polygon at a place unless it is marked already.
    bool add(int32_t polygon, std::size_t place) {
        if (marks.drape[std::size_t(polygon)] == number) return false;
        marks.drape[std::size_t(polygon)] = number;
        marks.place[std::size_t(polygon)] = uint32_t(std::min<std::size_t>(place, UINT32_MAX));
        return true;
    }
    bool holds(int32_t polygon) const { return marks.drape[std::size_t(polygon)] == number; }
    std::size_t place(int32_t polygon) const { return marks.place[std::size_t(polygon)]; }

    static Marks& threadMarks() {
        thread_local Marks marks;
        return marks;
    }
};

std::optional<float> NavMesh::surfaceHeight(float x, float z, float reference, const DrapeRun& run) const {
    const float margin = std::max(0.25f * voxelSize, 0.001f);
    // Only polygons listed in the buckets around the point can hold it
    // within the margin; among those of the run the earlier one wins a tie,
    // as a scan of the run in order would have it.
    std::optional<float> best;
    float bestDifference = 0;
    std::size_t bestOrder = 0;
    auto consider = [&](int32_t id) {
        if (!run.holds(id)) return;
        const NavMeshPolygon& polygon = polygons[std::size_t(id)];
        if (polygon.vertices.size() < 3 || !polygon.contains(x, z, margin)) return;
        const float h = polygon.height(x, z);
        const float difference = std::fabs(h - reference);
        const std::size_t place = run.place(id);
        if (!best || difference < bestDifference || (difference == bestDifference && place < bestOrder)) {
            best = h;
            bestDifference = difference;
            bestOrder = place;
        }
    };
    // Within one bucket (as nearly always) its list is read where it lies.
    const double b = bucketSize;
    const std::optional<int64_t> kx0 = floorToInt64((double(x) - margin) / b), kx1 = floorToInt64((double(x) + margin) / b);
    const std::optional<int64_t> kz0 = floorToInt64((double(z) - margin) / b), kz1 = floorToInt64((double(z) + margin) / b);
    if (kx0 && kx0 == kx1 && kz0 && kz0 == kz1 && *kx0 > -(int64_t(1) << 30) && *kx0 < (int64_t(1) << 30) &&
        *kz0 > -(int64_t(1) << 30) && *kz0 < (int64_t(1) << 30)) {
        const auto found = buckets.find(bucketKey(*kz0, *kx0));
        if (found != buckets.end())
            for (int32_t id : found->second) consider(id);
        return best;
    }
    std::vector<int32_t>& candidates = run.marks.candidates;
    forEachCandidate(x, z, margin, candidates);
    for (int32_t id : candidates) consider(id);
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
    DrapeRun run(polygons.size());
    // Every sample takes the height of one of the run's polygons, so when
    // those heights and a segment's ends all lie within a band narrower than
    // the simplification's tolerance, no sample of it can survive. The band
    // is trusted only where single precision resolves far finer than that.
    float low = std::numeric_limits<float>::infinity(), high = -low;
    const bool banded = heightBands_.size() == polygons.size();
    for (std::size_t i = 0; i < over.size(); ++i)
        if (validPolygon(over[i]) && run.add(over[i], i) && banded) {
            low = std::min(low, heightBands_[std::size_t(over[i])].x);
            high = std::max(high, heightBands_[std::size_t(over[i])].y);
        }
    std::vector<vec3> out;
    out.reserve(points.size());
    const float spacing = std::max(voxelSize, 0.05f);
    auto level = [&](float a, float b) {
        constexpr float within = 0.08f - 0.001f, resolved = 1e3f;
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
