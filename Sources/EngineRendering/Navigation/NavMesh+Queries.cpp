/*
 * Answers questions about a finished navigation mesh: which polygon lies under or near a point,
 * whether a straight line stays on the mesh, where a move ends when walls stop it, and which
 * islands are cut off. Point queries take candidate polygons from a grid of buckets and then test
 * each one exactly. Line queries start from a polygon and step through its links to the next,
 * without using the grid. The queries are const and keep no state between calls; they rely on the
 * polygons, links, buckets and island numbers having been built beforehand. Failure is reported
 * through empty optionals, or by handing back the starting place.
 */
#include "EngineRendering/Navigation/NavMesh.h"

#include "EngineCore/Math/FloatToInteger.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

namespace quarn {

namespace {

// The bucket scan reads one grid index from a key's low 24 bits and the other from the bits above,
// so indices are compared modulo this span.
constexpr int64_t keySpan = int64_t(1) << 24;

// A NaN value fails the comparison and gives the floor, so the result is a number whenever the
// floor is one.
float atLeast(float value, float floor) { return value > floor ? value : floor; }

float flatDistance(float ax, float az, float bx, float bz) {
    const float dx = ax - bx, dz = az - bz;
    return std::sqrt(dx * dx + dz * dz);
}

// Whether some k in [first, last] has the low 24 bits `low`.
bool spanHolds(int64_t first, int64_t last, int64_t low) {
    // A range this long covers each possible remainder, and the masked test below only works for
    // shorter ones.
    if (last - first + 1 >= keySpan) return true;
    // Measures how far `low` lies past `first`, wrapping at 24 bits, so negative indices work. For
    // the range -2 to 1, low 0xFFFFFF (index -1) gives 1, which is within 3; low 5 gives 7, which
    // is not.
    return ((low - (first & 0xFFFFFF)) & 0xFFFFFF) <= last - first;
}

} // namespace

// dy is the point's height minus the floor's. The window is lopsided: a point may sink below the
// floor by about a step but rise above it by a whole agent. With reach 0, stepHeight 0.4 and
// agentHeight 2, dy from -0.4 to 2 passes.
bool NavMesh::inWindow(float dy, float reach) const {
    const float below = reach + atLeast(settings.stepHeight, 0.25f);
    const float above = reach + settings.agentHeight;
    return dy >= -below && dy <= above;
}

// Fills `out` with the ids from each bucket the square around (x, z) touches. This is a coarse
// filter: callers still have to test each polygon's shape and height. `out` is emptied first, so
// bad input or an empty grid leaves no ids.
void NavMesh::forEachCandidate(float x, float z, float radius, std::vector<int32_t>& out) const {
    out.clear();
    if (!std::isfinite(x) || !std::isfinite(z) || !std::isfinite(radius) || !(radius >= 0) || buckets.empty()) return;
    const double b = bucketSize;
    // Nothing is bucketed beyond 2^30 buckets from the origin, so the box is
    // cut to that square first and every floor below fits an integer.
    const double limit = std::ldexp(1.0, 30) * b;
    // Double keeps the box edges precise where float would round far from the origin. A box wholly
    // outside the square comes out inverted and is dropped by the next check.
    const double x0 = std::max(double(x) - radius, -limit), x1 = std::min(double(x) + radius, limit);
    const double z0 = std::max(double(z) - radius, -limit), z1 = std::min(double(z) + radius, limit);
    if (x0 > x1 || z0 > z1) return;
    const int64_t kx0 = int64_t(std::floor(x0 / b)), kx1 = int64_t(std::floor(x1 / b));
    const int64_t kz0 = int64_t(std::floor(z0 / b)), kz1 = int64_t(std::floor(z1 / b));
    const double spans = double(kx1 - kx0 + 1) * double(kz1 - kz0 + 1);
    // A single bucket is copied as stored, without the sort and duplicate removal that merging
    // several needs.
    if (spans == 1) {
        auto found = buckets.find(bucketKey(kz0, kx0));
        if (found != buckets.end()) out = found->second;
        return;
    }
    // Takes the cheaper loop. With buckets 4 wide, a radius of 50 around the origin spans 26 by
    // 26, or 676 lookups; a mesh with 200 buckets is quicker to scan whole.
    if (spans > double(buckets.size())) {
        // A wide square: test each bucket's key against the ranges instead.
        for (const auto& [key, ids] : buckets)
            if (spanHolds(kz0, kz1, key >> 24) && spanHolds(kx0, kx1, key & 0xFFFFFF))
                out.insert(out.end(), ids.begin(), ids.end());
    } else {
        for (int64_t kz = kz0; kz <= kz1; ++kz)
            for (int64_t kx = kx0; kx <= kx1; ++kx) {
                auto found = buckets.find(bucketKey(kz, kx));
                if (found != buckets.end()) out.insert(out.end(), found->second.begin(), found->second.end());
            }
    }
    // A polygon listed in several buckets must appear once. Ascending ids also make ties in the
    // queries fall to the lowest id, whatever order the map yields its buckets in.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

std::vector<int32_t> NavMesh::candidates(float x, float z, float radius) const {
    std::vector<int32_t> out;
    forEachCandidate(x, z, radius, out);
    return out;
}

// Finds the polygon directly over or under the point, taking the floor nearest in height when
// several overlap. The result keeps x and z and replaces y with the polygon's height. `vertical`
// widens the height window both ways.
std::optional<NavMeshLocation> NavMesh::locate(vec3 p, float vertical) const {
    if (!isFinite(p) || !std::isfinite(vertical)) return std::nullopt;
    std::optional<NavMeshLocation> best;
    float bestDifference = 0;
    const std::vector<int32_t> ids = candidates(p.x, p.z, 0);
    for (int32_t id : ids) {
        const NavMeshPolygon& polygon = polygons[std::size_t(id)];
        if (polygon.vertices.size() < 3 || !polygon.contains(p.x, p.z, 0.001f)) continue;
        const float h = polygon.height(p.x, p.z);
        if (!inWindow(p.y - h, vertical)) continue;
        const float difference = std::fabs(p.y - h);
        if (!best || difference < bestDifference) {
            best = NavMeshLocation(id, vec3(p.x, h, p.z));
            bestDifference = difference;
        }
    }
    return best;
}

// Being on a polygon beats any score: a point that `locate` accepts returns at once, even if
// another floor is closer in height.
std::optional<NavMeshLocation> NavMesh::nearest(vec3 p, float maxDistance) const {
    if (!isFinite(p) || !std::isfinite(maxDistance) || !(maxDistance >= 0)) return std::nullopt;
    if (std::optional<NavMeshLocation> on = locate(p, 0)) return on;
    std::optional<NavMeshLocation> best;
    float bestScore = 0;
    for (int32_t id : candidates(p.x, p.z, maxDistance)) {
        const NavMeshPolygon& polygon = polygons[std::size_t(id)];
        const vec2 f = polygon.closestPoint(p.x, p.z);
        const float s = flatDistance(f.x, f.y, p.x, p.z);
        // Candidates come from a square, so its corners lie beyond maxDistance. Written as a
        // negation, the test also drops a NaN distance.
        if (!(s <= maxDistance + 1e-4f)) continue;
        const float h = polygon.height(f.x, f.y);
        if (!inWindow(p.y - h, maxDistance)) continue;
        // Height counts half as much as flat distance. A polygon 1 away on the level scores 1 and
        // beats one 0.5 away but 2 lower, which scores 1.5.
        const float score = s + 0.5f * std::fabs(p.y - h);
        if (!best || score < bestScore) {
            best = NavMeshLocation(id, vec3(f.x, h, f.y));
            bestScore = score;
        }
    }
    return best;
}

// Unlike `nearest`, this applies no height window and no shortcut for a point already on the mesh,
// so a polygon far above or below can win if its island matches.
std::optional<NavMeshLocation> NavMesh::nearestOnIsland(vec3 p, int32_t island, float maxDistance) const {
    if (!isFinite(p) || maxDistance < 0) return std::nullopt;
    // An infinite distance can't be turned into a bucket range, so the search goes through the
    // whole polygon list instead.
    const bool everywhere = !std::isfinite(maxDistance);
    std::vector<int32_t> ids;
    if (everywhere) {
        ids.resize(polygons.size());
        std::iota(ids.begin(), ids.end(), 0);
    } else {
        ids = candidates(p.x, p.z, maxDistance);
    }
    std::optional<NavMeshLocation> best;
    float bestScore = 0;
    for (int32_t id : ids) {
        const NavMeshPolygon& polygon = polygons[std::size_t(id)];
        if (polygon.island != island) continue;
        const vec2 f = polygon.closestPoint(p.x, p.z);
        const float s = flatDistance(f.x, f.y, p.x, p.z);
        if (!everywhere && !(s <= maxDistance + 1e-4f)) continue;
        const float h = polygon.height(f.x, f.y);
        const float score = s + 0.5f * std::fabs(p.y - h);
        if (!best || score < bestScore) {
            best = NavMeshLocation(id, vec3(f.x, h, f.y));
            bestScore = score;
        }
    }
    return best;
}

std::optional<float> NavMesh::height(vec3 at) const {
    if (std::optional<NavMeshLocation> on = locate(at, 0)) return on->point.y;
    return std::nullopt;
}

std::optional<vec3> NavMesh::nearestWalkablePoint(vec3 point, float maxDistance) const {
    if (std::optional<NavMeshLocation> on = nearest(point, maxDistance)) return on->point;
    return std::nullopt;
}

// Compares island numbers rather than searching for a path. A point that isn't on the mesh is
// connected to nothing, not even itself.
bool NavMesh::areConnected(vec3 a, vec3 b) const {
    const std::optional<NavMeshLocation> first = locate(a, 0), second = locate(b, 0);
    return first && second &&
           polygons[std::size_t(first->polygon)].island == polygons[std::size_t(second->polygon)].island;
}

NavMesh::WalkResult NavMesh::walk(int32_t from, vec3 start, vec3 end) const { return walkOver(from, start, end, false); }

// Follows the flat segment from polygon to polygon; heights play no part. The result is the last
// polygon, the fraction t travelled and the wall edge that stopped it. t is 1 on arrival and below
// 1 at a wall. A t of 0 without a wall edge means bad input or that the step limit ran out. `from`
// should be the polygon holding `start`, as that isn't checked here.
NavMesh::WalkResult NavMesh::walkOver(int32_t from, vec3 start, vec3 end, bool grazeWalls) const {
    if (!validPolygon(from) || !isFinite(start) || !isFinite(end)) return {from, 0, std::nullopt};
    const float dx = end.x - start.x, dz = end.z - start.z;
    const float tolerance = atLeast(0.05f * voxelSize, 0.001f);
    const float travel = std::sqrt(dx * dx + dz * dz);
    // Bounds the loop should rounding keep sending the walk round the same polygons.
    const int64_t limit = polygonCount() + 8;
    int32_t current = from;
    // How far the walk has come, and the polygons it passed through at that
    // very point: a walk that leaves through a corner may step round it
    // through several of them, never back into one.
    float reached = 0;
    // Corners of more polygons than this are passed by the step limit alone.
    std::array<int32_t, 16> atPoint{};
    std::size_t atPointCount = 0;
    for (int64_t step = 0; step < limit; ++step) {
        const NavMeshPolygon& polygon = polygons[std::size_t(current)];
        const std::size_t n = polygon.vertices.size();
        // Flips the edge normals for the opposite winding, so they point outwards either way.
        const float sign = polygon.signedDoubleArea() < 0 ? -1.0f : 1.0f;
        // Positive when the segment heads out across edge i, negative when it heads in. The value
        // carries the edge's length as a factor, since the normal isn't normalised.
        auto rate = [&](std::size_t i) {
            const vec3& a = polygon.vertices[i];
            const vec3& b = polygon.vertices[i + 1 == n ? 0 : i + 1];
            return dx * (sign * (b.z - a.z)) + dz * (-sign * (b.x - a.x));
        };
        // Walls of this polygon the rest of the segment only grazes.
        uint64_t grazed = 0;
        std::optional<int32_t> next;
        float t = 0;
        // Repeats only after a grazed wall. Each repeat marks one more edge to be skipped, so the
        // loop ends after at most one round per edge.
        for (;;) {
            std::optional<int32_t> exit;
            float exitT = 0;
            for (std::size_t i = 0; i < n; ++i) {
                if (i < 64 && (grazed >> i & 1)) continue;
                const vec3& a = polygon.vertices[i];
                const vec3& b = polygon.vertices[i + 1 == n ? 0 : i + 1];
                const float nx = sign * (b.z - a.z), nz = -sign * (b.x - a.x);
                const float q = dx * nx + dz * nz;
                // Edges the segment enters through or runs parallel to can't be exits; skipping
                // them also avoids dividing by zero.
                if (!(q > 1e-9f)) continue;
                // In a square from (0, 0) to (2, 2), a segment from (1, 1) to (5, 1) meets the
                // edge at x = 2 with q = 4 * 2 = 8 and ti = 2 * 1 / 8 = 0.25. The smallest ti is
                // where the segment leaves, which holds for convex polygons.
                const float ti = (nx * (a.x - start.x) + nz * (a.z - start.z)) / q;
                if (!exit || ti < exitT) {
                    exit = int32_t(i);
                    exitT = ti;
                }
            }
            if (!exit || !(exitT < 1)) return {current, 1, std::nullopt};
            // Never back along the segment: past a portal the exit lies
            // ahead, but round a corner the next polygon may only touch the
            // segment.
            t = atLeast(exitT, reached);
            const float hx = start.x + dx * t, hz = start.z + dz * t;
            // t is a fraction, so it is scaled by the segment's length before being compared with
            // a distance. Once the walk has really advanced, earlier polygons no longer count as
            // visited at this point.
            if ((t - reached) * travel > tolerance) atPointCount = 0;
            if (atPointCount < atPoint.size() && (atPointCount == 0 || atPoint[atPointCount - 1] != current))
                atPoint[atPointCount++] = current;
            const auto passed = [&](int32_t id) {
                return std::find(atPoint.begin(), atPoint.begin() + std::ptrdiff_t(atPointCount), id) !=
                       atPoint.begin() + std::ptrdiff_t(atPointCount);
            };
            // Finds the neighbour whose portal on this edge contains the hit point. One edge may
            // carry several links, each covering part of it, so matching the edge isn't enough.
            // Off-mesh links are never walked.
            auto through = [&](int32_t edge) -> std::optional<int32_t> {
                for (const NavMeshLink& link : polygon.links) {
                    if (link.offMesh >= 0 || link.edge != edge || !validPolygon(link.polygon)) continue;
                    if (passed(link.polygon)) continue;
                    const float gx = link.right.x - link.left.x, gz = link.right.z - link.left.z;
                    const float l2 = gx * gx + gz * gz;
                    const float l = std::sqrt(l2);
                    // Distance from the portal's left end to the hit point: on a portal 2 long, a
                    // hit 1.5 in gives 2 * (1.5 * 2) / 4 = 1.5. A portal of almost no length gives
                    // 0 and so passes.
                    const float along =
                        l2 > 1e-12f ? l * ((hx - link.left.x) * gx + (hz - link.left.z) * gz) / l2 : 0.0f;
                    if (along >= -tolerance && along <= l + tolerance) return link.polygon;
                }
                return std::nullopt;
            };
            next = through(*exit);
            // Leaving through a corner (or along an edge up to one), the way
            // on may lie across the other edge at that corner, when the
            // segment leaves across that edge too or runs along it (its whole
            // length strays at most the tolerance inwards of the edge's line).
            for (int side = 0; side < 2 && !next; ++side) {
                // Side 0 tries the exit edge's first corner and the edge before it, side 1 its
                // second corner and the edge after. For exit 0 of 4 edges that means edges 3 and
                // 1.
                const std::size_t corner = side == 0 ? std::size_t(*exit) : (std::size_t(*exit) + 1) % n;
                const vec3& v = polygon.vertices[corner];
                if (!(flatDistance(hx, hz, v.x, v.z) <= tolerance)) continue;
                const std::size_t other = side == 0 ? (corner + n - 1) % n : corner;
                const vec3& a = polygon.vertices[other];
                const vec3& b = polygon.vertices[other + 1 == n ? 0 : other + 1];
                const float edgeLength = flatDistance(a.x, a.z, b.x, b.z);
                if (rate(other) >= -tolerance * edgeLength) next = through(int32_t(other));
            }
            if (next) break;
            // A wall; one that only the segment's last stretch passes, its
            // end (where it strays furthest) within the tolerance of the
            // wall's line, may be grazed.
            const std::size_t e = std::size_t(*exit);
            const vec3& a = polygon.vertices[e];
            const vec3& b = polygon.vertices[e + 1 == n ? 0 : e + 1];
            const float edgeLength = flatDistance(a.x, a.z, b.x, b.z);
            // How far the segment's end lies beyond the wall's line, times the wall's length. With
            // voxelSize 0.2 the tolerance is 0.01, so for a wall 3 long the limit is 0.03.
            const float outside = -sign * ((end.z - a.z) * (b.x - a.x) - (end.x - a.x) * (b.z - a.z));
            if (grazeWalls && e < 64 && edgeLength > 1e-7f && outside <= tolerance * edgeLength) {
                grazed |= uint64_t(1) << e;
                continue;
            }
            return {current, t, exit};
        }
        reached = t;
        current = *next;
    }
    return {current, 0, std::nullopt};
}

// Both ends must be on the mesh and the walk between them must arrive.
bool NavMesh::isClear(vec3 from, vec3 to) const {
    const std::optional<NavMeshLocation> a = locate(from, 0);
    if (!a) return false;
    // A segment may pass a wall's line by the walk's tolerance, as it may a
    // portal's end: funnelled paths run along walls and end on points the
    // locating margin puts just outside their polygon.
    const WalkResult r = walkOver(a->polygon, from, to, true);
    if (!(r.t >= 1)) return false;
    const std::optional<NavMeshLocation> b = locate(to, 0);
    if (!b) return false;
    const NavMeshPolygon& last = polygons[std::size_t(r.polygon)];
    if (last.island != polygons[std::size_t(b->polygon)].island) return false;
    // The walk ignores height, so it may arrive on a floor above or below the target. Comparing
    // both heights at the target's x and z rejects that, while allowing a step between overlapping
    // polygons.
    return std::fabs(last.height(to.x, to.z) - b->point.y) <= settings.stepHeight + 0.05f;
}

// Walks towards `to` and slides along walls, turning what is left of the movement along the wall
// that stopped it. At most three walks are made, so the result may fall short of the goal. Invalid
// input returns `from` unchanged.
NavMeshLocation NavMesh::move(const NavMeshLocation& from, vec3 to) const {
    if (!validPolygon(from.polygon) || !isFinite(from.point) || !isFinite(to)) return from;
    NavMeshLocation current = from;
    int32_t polygon = from.polygon;
    vec3 s = from.point, g = to;
    const float backOff = atLeast(0.01f * voxelSize, 0.001f);
    for (int pass = 0; pass < 3; ++pass) {
        const WalkResult r = walk(polygon, s, g);
        const NavMeshPolygon& reached = polygons[std::size_t(r.polygon)];
        if (r.t >= 1) return NavMeshLocation(r.polygon, vec3(g.x, reached.height(g.x, g.z), g.z));
        const float dx = g.x - s.x, dz = g.z - s.z;
        const float l = atLeast(std::sqrt(dx * dx + dz * dz), 1e-6f);
        // Stops a little before the wall, so the next walk doesn't start on its line. The back-off
        // is a distance and becomes a fraction of this pass's length, never going behind the
        // start.
        const float t = atLeast(r.t - backOff / l, 0);
        const vec2 c = reached.closestPoint(s.x + dx * t, s.z + dz * t);
        current = NavMeshLocation(r.polygon, vec3(c.x, reached.height(c.x, c.y), c.y));
        // No wall edge means the walk gave up at its step limit, so there is nothing to slide
        // along.
        if (!r.wallEdge) return current;
        const std::size_t n = reached.vertices.size();
        const vec3& a = reached.vertices[std::size_t(*r.wallEdge)];
        const vec3& b = reached.vertices[std::size_t(*r.wallEdge) + 1 == n ? 0 : std::size_t(*r.wallEdge) + 1];
        float wx = b.x - a.x, wz = b.z - a.z;
        const float wl = std::sqrt(wx * wx + wz * wz);
        if (!(wl > 1e-6f)) return current;
        wx /= wl;
        wz /= wl;
        // Projects the unused movement onto the wall. Going from (0, 0) to (4, 3) and stopped
        // halfway by a wall along z, (2, 1.5) remains and 1.5 of it is kept. The edge's direction
        // doesn't matter, as f changes sign with it.
        const float f = (dx * (1 - t)) * wx + (dz * (1 - t)) * wz;
        // A head-on hit leaves nothing to slide with.
        if (!(std::fabs(f) > 1e-5f)) return current;
        polygon = r.polygon;
        s = current.point;
        g = vec3(c.x + wx * f, g.y, c.y + wz * f);
    }
    return current;
}

namespace {

// Sums polygon area by island number. Polygons whose number is negative or past islandCount are
// left out.
std::vector<float> islandAreas(const NavMesh& mesh) {
    std::vector<float> areas(std::size_t(std::max<int64_t>(mesh.islandCount, 0)), 0.0f);
    for (const NavMeshPolygon& polygon : mesh.polygons)
        if (polygon.island >= 0 && std::size_t(polygon.island) < areas.size())
            areas[std::size_t(polygon.island)] += polygon.area();
    return areas;
}

// Orders NaN below every number, so the comparisons stay a strict order.
float sortable(float area) { return std::isnan(area) ? -std::numeric_limits<float>::infinity() : area; }

// Patterns may use up to four floating-point fields; surplus arguments are ignored. Text beyond
// 159 bytes is cut off.
std::string format(const char* pattern, double a, double b = 0, double c = 0, double d = 0) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b, c, d);
    return text;
}

} // namespace

// Returns the island with the largest area, the lowest number winning a tie. With fewer than two
// islands the answer is 0, even for a mesh that has none.
int32_t NavMesh::mainIsland() const {
    if (islandCount < 2) return 0;
    const std::vector<float> areas = islandAreas(*this);
    int32_t best = 0;
    for (std::size_t i = 1; i < areas.size(); ++i)
        if (sortable(areas[i]) > sortable(areas[std::size_t(best)])) best = int32_t(i);
    return best;
}

std::vector<std::string> NavMesh::islandWarnings() const {
    if (islandCount < 2) return {};
    const std::vector<float> areas = islandAreas(*this);
    // Sums of polygon centres weighted by area, so many small polygons don't pull an island's
    // centre towards them. Areas 3 at x = 0 and 1 at x = 4 give 4 / 4 = 1.
    std::vector<vec3> weighted(areas.size());
    for (const NavMeshPolygon& polygon : polygons)
        if (polygon.island >= 0 && std::size_t(polygon.island) < areas.size())
            weighted[std::size_t(polygon.island)] += polygon.center() * polygon.area();
    std::vector<std::size_t> order(areas.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // Sorts indices so areas and centres stay paired. Being stable, it puts the same island first
    // as `mainIsland` picks on a tie.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return sortable(areas[a]) > sortable(areas[b]); });
    std::vector<std::string> lines;
    lines.push_back(std::to_string(islandCount - 1) + " walkable area" + (islandCount == 2 ? "" : "s") +
                    " can't be reached from the largest one (" + format("%.1f", areas[order[0]]) + " m²)");
    // Starts at 1 to skip the largest island and lists at most five. With eight islands the
    // headline says 7 and five lines follow.
    for (std::size_t k = 1; k < order.size() && k <= 5; ++k) {
        const float a = areas[order[k]];
        // An island without a positive area has no weighted centre, and dividing by its area would
        // be meaningless.
        const vec3 centre = a > 0 ? weighted[order[k]] / a : vec3();
        lines.push_back(format("  unreachable: %.1f m² around (%.1f, %.1f, %.1f)", a, centre.x, centre.y, centre.z));
    }
    return lines;
}

} // namespace quarn
