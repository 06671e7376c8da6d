/*
 * Turns the physics bodies inside a box into a navigation mesh of four-cornered polygons joined by
 * links. Downward rays over a grid of columns yield spans, which are floor heights held in flat
 * arrays, and later stages refer to them by index. Spans are joined to neighbours, thinned by the
 * agent's radius, flooded into regions and merged into near-planar rectangles. Each rectangle
 * becomes the polygon of the same index, so the stages must run in this order. Requested off-mesh
 * links are placed last, since they are looked up on a mesh built from the finished polygons.
 * Warnings gather along the way and end up in both mesh and report.
 */
#include "EngineRendering/Navigation/NavMeshBake.h"

#include "EngineCore/Diagnostics/Profiler.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineRendering/Navigation/NavigationBakeLimits.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

namespace navigationBake {

namespace {

// Marks an absent index: no neighbour span, no region yet, no polygon yet, or a link that is not
// an off-mesh one.
constexpr int32_t none = -1;
// Direction d moves by (dx[d], dz[d]): -x, +z, +x, -z.
constexpr int dxOf[4] = {-1, 0, 1, 0};
constexpr int dzOf[4] = {0, 1, 0, -1};
// The bake keeps within this distance of the origin on every axis, and its
// voxel edge within it too, so every number of the mesh it returns stays
// within what the mesh's file form reads back.
constexpr float reach = NavMesh::maxCoordinate / 4;

// Formats one number for a warning text. Output longer than 63 characters is cut off, because
// snprintf keeps the last byte for the terminator.
std::string printed(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// A profiler scope around one stage of the bake, when profiling is on.
class Stage {
public:
    // The flag is read once and kept, so the destructor ends exactly what this constructor began
    // even if profiling is switched on or off in between.
    explicit Stage(std::string_view name) : open_(Profiler::isEnabled()) {
        if (open_) ProfilerCore::shared().begin(name);
    }
    ~Stage() {
        if (open_) ProfilerCore::shared().end();
    }
    // A copy would run the destructor a second time and end a scope it had not begun.
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

private:
    bool open_;
};

// The settings as the bake applies them, which the mesh stores: a value
// that is not finite takes its default (with a warning naming it), and the
// agent's sizes take the floors the sampling applies, so the stored agent
// height and step keep the mesh's queries working.
NavigationSettings appliedSettings(const NavigationSettings& in, std::vector<std::string>& warnings) {
    NavigationSettings out = in;
    const NavigationSettings defaults;
    // Takes a pointer to member so one check serves each float setting; the value and its default
    // are read through the same pointer, and the name is for the warning.
    auto finite = [&](float NavigationSettings::*field, const char* name) {
        if (std::isfinite(out.*field)) return;
        warnings.push_back(std::string("The setting \"") + name + "\" is not a finite number; baked with " +
                           printed("%g", double(defaults.*field)) + " instead");
        out.*field = defaults.*field;
    };
    finite(&NavigationSettings::cellSize, "cellSize");
    finite(&NavigationSettings::agentRadius, "agentRadius");
    finite(&NavigationSettings::agentHeight, "agentHeight");
    finite(&NavigationSettings::stepHeight, "stepHeight");
    finite(&NavigationSettings::maxSlope, "maxSlope");
    finite(&NavigationSettings::voxelSize, "voxelSize");
    finite(&NavigationSettings::maxPolygonSize, "maxPolygonSize");
    // From here on the values are finite, so these tests simply turn negative sizes into 0. A
    // radius of 0 later skips erosion altogether.
    if (!(out.agentRadius > 0)) out.agentRadius = 0;
    if (!(out.stepHeight > 0)) out.stepHeight = 0;
    if (!(out.maxSlope > 0)) out.maxSlope = 0;
    // The head-room ray is at least 0.05 long, from 0.02 above the surface.
    if (!(out.agentHeight - 0.02f > 0.05f)) out.agentHeight = 0.07f;
    return out;
}

// Infinities land on the nearer end. NaN fails the first comparison and becomes -reach, so the
// result is finite for any input; the caller checks the original bounds for finiteness separately.
float clippedToReach(float value) { return value > -reach ? (value < reach ? value : reach) : -reach; }

vec3 clippedToReach(vec3 v) { return {clippedToReach(v.x), clippedToReach(v.y), clippedToReach(v.z)}; }

// The working data of one bake: spans in flat arrays by span number.
struct Spans {
    // Column (x, z) has the number z * nx + x, and spans are stored in column order, from low to
    // high within a column. Erosion and the rectangle search both depend on that order.
    int64_t nx = 0, nz = 0;
    float h = 0;
    vec3 min;
    std::vector<float> height;
    std::vector<int32_t> column;
    // Holds one entry more than there are columns: the spans of column c are those from
    // columnStart[c] up to but not including columnStart[c + 1]. Equal entries mean an empty
    // column.
    std::vector<int32_t> columnStart;
    // The entry for span i in direction d sits at i * 4 + d and is `none` where no step leads that
    // way.
    std::vector<int32_t> neighbours; // 4 per span
    // 1 or 0 rather than a bool, so the flags can be summed to count the walkable spans.
    std::vector<uint8_t> walkable;
    std::vector<int32_t> region;
    float step = 0;

    int32_t count() const { return int32_t(height.size()); }
    int32_t neighbour(int32_t span, int d) const { return neighbours[std::size_t(span) * 4 + std::size_t(d)]; }
    int64_t xOf(int32_t span) const { return column[std::size_t(span)] % nx; }
    int64_t zOf(int32_t span) const { return column[std::size_t(span)] / nx; }

    // Rebuilds the whole neighbour table from the heights and the walkable flags, so it has to run
    // again whenever the flags change. The relation may be one-way: with a step of 0.4, a span at
    // 0 picks one at 0.3 next door, yet that one picks a span at 0.35 in the first column if there
    // is one, as it is closer.
    void connect() {
        neighbours.assign(height.size() * 4, none);
        // The small margin keeps a rise of exactly one step reachable despite rounding in the
        // subtraction of two floats.
        const float reachable = step + 0.0001f;
        for (int32_t i = 0; i < count(); ++i) {
            if (!walkable[std::size_t(i)]) continue;
            const int64_t col = column[std::size_t(i)];
            const int64_t x = col % nx, z = col / nx;
            const float own = height[std::size_t(i)];
            for (int d = 0; d < 4; ++d) {
                const int64_t ax = x + dxOf[d], az = z + dzOf[d];
                if (ax < 0 || az < 0 || ax >= nx || az >= nz) continue;
                const std::size_t c = std::size_t(az * nx + ax);
                int32_t best = none;
                float bestDifference = 0;
                for (int32_t j = columnStart[c]; j < columnStart[c + 1]; ++j) {
                    if (!walkable[std::size_t(j)]) continue;
                    const float difference = std::fabs(height[std::size_t(j)] - own);
                    if (!(difference <= reachable)) continue;
                    // The strict comparison lets the first of two equally distant spans win, which
                    // is the lower one, so the result does not depend on chance.
                    if (best == none || difference < bestDifference) {
                        best = j;
                        bestDifference = difference;
                    }
                }
                neighbours[std::size_t(i) * 4 + std::size_t(d)] = best;
            }
        }
    }

    // One chamfer update of span i through its neighbour in direction a
    // (weight 2) and that one's neighbour in direction b (weight 3).
    void relax(std::vector<int32_t>& distance, int32_t i, int a, int b) const {
        // Weights are in half cells: 2 for a straight move and 3 for a diagonal one, close to
        // 2.83. The diagonal is reached through the straight neighbour, so it counts only where
        // both moves can be walked.
        const int32_t n = neighbour(i, a);
        if (n == none) return;
        distance[std::size_t(i)] = std::min(distance[std::size_t(i)], distance[std::size_t(n)] + 2);
        const int32_t m = neighbour(n, b);
        if (m != none) distance[std::size_t(i)] = std::min(distance[std::size_t(i)], distance[std::size_t(m)] + 3);
    }
};

// The downward rays of the sampling, answered as `raycastAll` answers them
// (every body the ray meets within its length, one hit each, nearest first,
// ties by body) but from the few bodies whose box holds each column: one
// query gathers the bodies of the whole area and sorts them into rows, so a
// column tests a handful of boxes instead of walking the world's tree.
class ColumnRays {
    // The horizontal box of one body, already widened, with the slot number that `raycastBody` is
    // asked with.
    struct Body {
        int64_t slot;
        float minX, maxX, minZ, maxZ;
    };

public:
    // Needs the grid's size, edge and corner set in the spans, and at least one row and column.
    // The physics world is kept by reference and must outlive this object.
    ColumnRays(const PhysicsWorld& physics, const Spans& s, float top, float bottom, const QueryFilter& filter)
        : physics_(physics), rowStart_(std::size_t(s.nz + 1), 0) {
        // The rays run through column centres, so the area to query reaches from the first centre
        // to the last, half a voxel inside the grid's border.
        const float x0 = s.min.x + s.h * 0.5f, x1 = s.min.x + s.h * (float(s.nx) - 0.5f);
        const float z0 = s.min.z + s.h * 0.5f, z1 = s.min.z + s.h * (float(s.nz) - 0.5f);
        // Float spacing grows with distance from the origin, so the slack does too: 0.001 near the
        // origin, about 0.011 at 1000 m.
        const float slack = 1e-3f + 1e-5f * std::max({std::fabs(x0), std::fabs(x1), std::fabs(z0), std::fabs(z1),
                                                      std::fabs(top), std::fabs(bottom)});
        const std::vector<BodyID> bodies =
            physics.overlapBounds(AABB({x0 - slack, bottom - slack, z0 - slack}, {x1 + slack, top + slack, z1 + slack}),
                                  filter);
        struct Placed {
            Body body;
            int64_t first, last;
        };
        std::vector<Placed> placed;
        placed.reserve(bodies.size());
        for (const BodyID& id : bodies) {
            const std::optional<AABB> box = physics.bounds(id);
            if (!box) continue;
            // A little wider than the shape's box, so that a ray the shape
            // reports on its very border is never left out; each test below
            // is against the exact centre the ray is cast from.
            const float m = 1e-3f + 1e-5f * std::max({std::fabs(box->min.x), std::fabs(box->max.x),
                                                      std::fabs(box->min.z), std::fabs(box->max.z)});
            Body b{int64_t(id.index), box->min.x - m, box->max.x + m, box->min.z - m, box->max.z + m};
            // Rows whose centre may lie inside, one more at either end.
            const double r0 = std::floor((double(b.minZ) - double(s.min.z)) / double(s.h) - 0.5) - 1;
            // Row r has its centre at min.z + h * (r + 0.5), solved here for r. With min.z 0, h
            // 0.5 and a body from z 1 to 2, the rows come out as 0 to 4, although only the centres
            // of rows 2 and 3 (1.25 and 1.75) lie inside. The surplus costs one box test per ray.
            const double r1 = std::floor((double(b.maxZ) - double(s.min.z)) / double(s.h) - 0.5) + 1;
            const int64_t first = int64_t(std::max(r0, 0.0));
            const int64_t last = int64_t(std::min(r1, double(s.nz - 1)));
            // Drops bodies whose rows lie wholly before or after the grid; the clamping above
            // would otherwise leave them with a reversed range.
            if (!(r1 >= 0) || !(r0 <= double(s.nz - 1)) || first > last) continue;
            placed.push_back({b, first, last});
        }
        // A counting sort by row. Counts go one place further on, so the running sum turns them
        // into start offsets: rows holding 2, 0 and 1 bodies give 0, 2, 2, 3. A body is stored
        // once for each row it covers.
        for (const Placed& p : placed)
            for (int64_t r = p.first; r <= p.last; ++r) ++rowStart_[std::size_t(r + 1)];
        for (std::size_t r = 1; r < rowStart_.size(); ++r) rowStart_[r] += rowStart_[r - 1];
        rows_.resize(rowStart_.back());
        // Write positions that advance as the rows fill. They are a copy because `rowStart_` must
        // keep the starts for `cast`.
        std::vector<std::size_t> fill(rowStart_.begin(), rowStart_.end() - 1);
        for (const Placed& p : placed)
            for (int64_t r = p.first; r <= p.last; ++r) rows_[fill[std::size_t(r)]++] = p.body;
    }

    /// The hits of a downward ray from the centre of a column of `row`.
    void cast(int64_t row, const Ray& ray, float maxDistance, std::vector<RaycastHit>& hits) const {
        // The caller passes the same vector for each column, so clearing it keeps its storage and
        // spares an allocation per ray.
        hits.clear();
        const float cx = ray.origin.x, cz = ray.origin.z;
        for (std::size_t k = rowStart_[std::size_t(row)]; k < rowStart_[std::size_t(row) + 1]; ++k) {
            const Body& b = rows_[k];
            if (!(b.minX <= cx && cx <= b.maxX && b.minZ <= cz && cz <= b.maxZ)) continue;
            if (std::optional<RaycastHit> hit = physics_.raycastBody(b.slot, ray, maxDistance)) {
                hits.push_back(*hit);
                // Nearest first, ties by body: the order of `raycastAll`.
                for (std::size_t i = hits.size() - 1; i > 0; --i) {
                    // The new hit moves forward past farther ones, an insertion sort that suits
                    // the few hits of a column. The sampling loop relies on the order, as it
                    // tracks what lies above each surface.
                    const RaycastHit& a = hits[i - 1];
                    const RaycastHit& c = hits[i];
                    if (a.distance < c.distance || (a.distance == c.distance && a.body < c.body)) break;
                    std::swap(hits[i - 1], hits[i]);
                }
            }
        }
    }

private:
    const PhysicsWorld& physics_;
    std::vector<std::size_t> rowStart_;
    std::vector<Body> rows_;
};

// A block of grid cells, both corners included, with the plane its spans follow. The spans are
// listed row by row along x, starting at (x0, z0).
struct Rect {
    int64_t x0 = 0, z0 = 0, x1 = 0, z1 = 0;
    std::vector<int32_t> spans;
    float h0 = 0;
    // Rise per cell, not per metre, along x and z. Unset means no open neighbour has been measured
    // in that direction yet, which differs from a measured 0.
    std::optional<float> sx, sz;
    int32_t region = none;

    int64_t columns() const { return x1 - x0 + 1; }
    int32_t spanAt(int64_t x, int64_t z) const { return spans[std::size_t((z - z0) * columns() + (x - x0))]; }
};

} // namespace

// Runs all stages and returns a report even when nothing can be sampled. `spanLimit` can lower the
// built-in span maximum but not raise it, and `sampling` chooses between the row lookup and one
// world query per column.
NavMeshBakeReport bakeNavMesh(const PhysicsWorld& physics, const AABB& bounds, const NavigationSettings& input,
                              const std::vector<NavigationLinkPlacement>& links,
                              const NavigationObstacleTest& isObstacle, int64_t spanLimit, Sampling sampling) {
    const auto started = std::chrono::steady_clock::now();
    // Decides both what can be walked on and what can block head room. Without a caller's test,
    // static bodies count and moving ones are ignored.
    auto accepts = [&](BodyID body) {
        return isObstacle ? isObstacle(body) : physics.motion(body) == MotionType::staticBody;
    };
    std::vector<std::string> warnings;
    NavMeshBakeReport report;
    const NavigationSettings settings = appliedSettings(input, warnings);

    const bool finiteBounds = isFinite(bounds.min) && isFinite(bounds.max);
    const vec3 lo = clippedToReach(bounds.min), hi = clippedToReach(bounds.max);
    if (finiteBounds && (lo != bounds.min || hi != bounds.max))
        warnings.push_back("The bake area reaches past " + printed("%.0f", double(reach)) +
                           " m from the origin; only the part within it was baked");

    // Voxel edge and the column grid.
    float h = NavMesh::voxelSizeFor(settings);
    if (h > reach) h = reach;
    const float ex = notBelow(hi.x - lo.x, h), ez = notBelow(hi.z - lo.z, h);
    const int64_t m = appliedCellLimit(settings.maxCells);
    const std::optional<GridSize> size = finiteBounds ? gridSize(ex, ez, h, m) : std::nullopt;
    Spans s;
    // Without a grid, nx and nz stay 0, so the later loops have nothing to do and the function
    // still ends normally with an empty mesh and its warnings.
    if (!size) {
        warnings.push_back("The bake area or its voxel size is not finite; nothing was sampled");
        if (!std::isfinite(h)) h = 0;
    } else {
        if (size->grown)
            warnings.push_back("The area needs more than " + std::to_string(m) + " voxels; baked with " +
                               printed("%.2f", size->edge) +
                               " m voxels instead (raise maxCells or shrink the NavigationArea)");
        // The edge may have grown to meet the cell limit. All later sizes, tolerances and
        // positions use this value, not the one from the settings.
        h = size->edge;
        s.nx = size->columns;
        s.nz = size->rows;
    }
    s.h = h;
    s.min = lo;

    // Surface limits.
    const float c = slopeCosine(settings.maxSlope);
    s.step = settings.stepHeight > 0 ? settings.stepHeight : 0;
    // The upward ray starts 0.02 above the floor, so this length makes it end at the agent's
    // height: for an agent of 2 m it runs 1.98 m, from 0.02 to 2.
    const float clearance = notBelow(settings.agentHeight - 0.02f, 0.05f);
    const QueryFilter filter;

    // Sampling, one downward ray per column.
    const int64_t columns = s.nx * s.nz;
    s.columnStart.assign(std::size_t(columns + 1), 0);
    const int64_t limit = spanLimit < NavMesh::maxBakeSpans ? spanLimit : NavMesh::maxBakeSpans;
    {
        Stage stage("navmesh sampling");
        // Rays begin half a metre above the area and end half a metre below it, so floors lying
        // exactly on its top or bottom are met. For y from 0 to 10 they run from 10.5 down to
        // -0.5.
        const float top = hi.y + 0.5f, down = (hi.y - lo.y) + 1.0f;
        std::optional<ColumnRays> rays;
        if (sampling == Sampling::byRow && columns > 0) rays.emplace(physics, s, top, top - down, filter);
        bool capped = false;
        std::vector<float> found;
        std::vector<RaycastHit> hits;
        for (int64_t z = 0; z < s.nz; ++z)
            for (int64_t x = 0; x < s.nx; ++x) {
                const int64_t col = z * s.nx + x;
                // Written even after the cap is reached, so the columns left out become empty
                // ranges and the table stays valid for `connect`.
                s.columnStart[std::size_t(col)] = s.count();
                if (capped) continue;
                const float cx = lo.x + h * (float(x) + 0.5f), cz = lo.z + h * (float(z) + 0.5f);
                const Ray ray{{cx, top, cz}, {0, -1, 0}};
                if (rays)
                    rays->cast(z, ray, down, hits);
                else
                    hits = physics.raycastAll(ray, down, filter);
                found.clear();
                // Height of the covering surface just above the hit at hand. Infinity lets the
                // first floor pass the step test below.
                float u = std::numeric_limits<float>::infinity();
                // Whether an accepted body lies above the hit at hand.
                bool above = false;
                for (const RaycastHit& hit : hits) {
                    if (!accepts(hit.body)) continue;
                    const bool wasAbove = above;
                    above = true;
                    const float y = hit.point.y;
                    // A hit at the very start of the ray means the ray began in or on the body, so
                    // there is no floor to stand on; it still counts as cover for what lies
                    // beneath.
                    if (hit.distance <= 0.0001f) {
                        u = std::min(u, y);
                        continue;
                    }
                    // Too steep to stand on. The hit leaves `u` alone but has already set `above`,
                    // so floors below it get the head-room test.
                    if (hit.normal.y < c) continue;
                    // A surface within one step below another is treated as part of it. `u`
                    // follows downwards, so this chains: with a step of 0.4, hits at 1.0, 0.7 and
                    // 0.4 keep just the first, though the last lies 0.6 below it.
                    if (u - y <= s.step) {
                        u = std::min(u, y);
                        continue;
                    }
                    // The head room can only be blocked by a body the
                    // downward ray met above this surface, or by one above
                    // where it started; without either, the upward ray would
                    // find nothing.
                    bool blocked = false;
                    // The second test catches floors so near the start height that something above
                    // it could be in the way. With top at 10.5 and a clearance of 1.98, that is
                    // any floor from about 8.49 up. The floor's own body does not count as a
                    // blocker.
                    if (wasAbove || !(y + 0.02f + clearance + 0.01f < top)) {
                        for (const RaycastHit& up :
                             physics.raycastAll(Ray{{cx, y + 0.02f, cz}, {0, 1, 0}}, clearance, filter))
                            if (up.body != hit.body && accepts(up.body)) {
                                blocked = true;
                                break;
                            }
                    }
                    if (!blocked) found.push_back(y);
                    // A floor without head room is not kept, yet it still covers the surfaces
                    // below it.
                    u = std::min(u, y);
                }
                // A column is taken whole or not at all: with a limit of 100, 99 spans stored and
                // 2 found, neither is added. Setting `capped` also ends all further ray casts, so
                // the warning appears once.
                if (int64_t(s.height.size()) + int64_t(found.size()) > limit) {
                    capped = true;
                    warnings.push_back("The area has more than " + std::to_string(limit) +
                                       " walkable surfaces; sampling stopped there");
                    continue;
                }
                // Hits came from the top down, so walking them backwards stores each column from
                // low to high.
                for (auto y = found.rbegin(); y != found.rend(); ++y) {
                    s.height.push_back(*y);
                    s.column.push_back(int32_t(col));
                }
            }
        // Closes the last column's range. With an empty grid this is the sole entry, and it is 0.
        s.columnStart[std::size_t(columns)] = s.count();
    }
    const int32_t spanCount = s.count();
    // All spans start as walkable, since `connect` passes over those that are not.
    s.walkable.assign(std::size_t(spanCount), 1);

    // Erosion: a two-pass chamfer distance over the neighbour table.
    {
        Stage stage("navmesh neighbours and erosion");
        s.connect();
        if (settings.agentRadius > 0) {
            std::vector<int32_t> distance(std::size_t(spanCount), 0);
            for (int32_t i = 0; i < spanCount; ++i) {
                bool edge = false;
                for (int d = 0; d < 4; ++d) edge = edge || s.neighbour(i, d) == none;
                // A span missing any neighbour is on the border and starts at 0. The others start
                // at a value larger than any real distance, with room left to add 3 without
                // overflowing.
                distance[std::size_t(i)] = edge ? 0 : 1073741823;
            }
            // The first pass looks at -x, -z and the two diagonals on the -z side, which all have
            // lower span numbers and so are already updated. The second pass mirrors this from the
            // end. Changing either order would leave distances too large.
            for (int32_t i = 0; i < spanCount; ++i) {
                s.relax(distance, i, 0, 3);
                s.relax(distance, i, 3, 2);
            }
            for (int32_t i = spanCount - 1; i >= 0; --i) {
                s.relax(distance, i, 2, 1);
                s.relax(distance, i, 1, 0);
            }
            // Distance is in half cells and the border lies another half cell out. With h 0.2 and
            // radius 0.3, a border span has 0.1 and is removed, while one at distance 2 has 0.3
            // and stays.
            for (int32_t i = 0; i < spanCount; ++i)
                if (h * 0.5f + h * (float(distance[std::size_t(i)]) * 0.5f) < settings.agentRadius - 0.0001f)
                    s.walkable[std::size_t(i)] = 0;
            // Drops links to the spans just removed and chooses again among those left, so the
            // stages below see the thinned surface.
            s.connect();
        }
    }
    int64_t walkableSpans = 0;
    for (uint8_t w : s.walkable) walkableSpans += w;

    // Regions: breadth-first floods that never take two spans of a column.
    int32_t regionCount = 0;
    {
        Stage stage("navmesh regions");
        s.region.assign(std::size_t(spanCount), none);
        // Holds the last region to take a span of each column. Comparing with the current number
        // makes clearing between floods unnecessary, as marks of earlier floods never equal it.
        std::vector<int32_t> claimed(std::size_t(columns), none);
        std::vector<int32_t> queue;
        queue.reserve(std::size_t(spanCount));
        for (int32_t i = 0; i < spanCount; ++i) {
            if (!s.walkable[std::size_t(i)] || s.region[std::size_t(i)] != none) continue;
            const int32_t r = regionCount++;
            s.region[std::size_t(i)] = r;
            claimed[std::size_t(s.column[std::size_t(i)])] = r;
            queue.clear();
            queue.push_back(i);
            // The vector grows while it is read, so it is walked by index; an iterator could not
            // be relied on after a push.
            for (std::size_t head = 0; head < queue.size(); ++head) {
                const int32_t at = queue[head];
                for (int d = 0; d < 4; ++d) {
                    const int32_t n = s.neighbour(at, d);
                    // Refusing a second span of a claimed column keeps each region a single layer.
                    // On a spiral ramp, the turn that passes over the start is left for a later
                    // flood and gets its own number.
                    if (n == none || s.region[std::size_t(n)] != none ||
                        claimed[std::size_t(s.column[std::size_t(n)])] == r)
                        continue;
                    s.region[std::size_t(n)] = r;
                    claimed[std::size_t(s.column[std::size_t(n)])] = r;
                    queue.push_back(n);
                }
            }
        }
    }

    // Rectangles that follow a plane, at most n cells a side.
    std::vector<int32_t> polygonOf(std::size_t(spanCount), none);
    std::vector<Rect> rects;
    {
        Stage stage("navmesh rectangles");
        // The longest side in cells: 8 m at a 0.25 m edge gives 32. If the quotient yields no
        // integer, the longer side of the grid serves as the limit.
        const std::optional<int64_t> sideCells = roundToInt64(double(notBelow(settings.maxPolygonSize, h) / h));
        const int64_t widest = std::max<int64_t>(std::max(s.nx, s.nz), 1);
        const int64_t n = !sideCells ? widest : std::clamp<int64_t>(*sideCells, 1, widest);
        const float t = notBelow(0.1f * h, 0.03f);
        // The largest rise from one cell to the next that is read as a slope: what the steepest
        // allowed surface climbs over a voxel, plus the height tolerance.
        const float q = t + h * slopeTangent(settings.maxSlope);
        // A span is free for this rectangle if it exists, survived erosion, shares the region and
        // belongs to no polygon yet. The check for `none` has to come first, as the rest index
        // with p.
        auto open = [&](int32_t p, int32_t region) {
            return p != none && s.walkable[std::size_t(p)] && s.region[std::size_t(p)] == region &&
                   polygonOf[std::size_t(p)] == none;
        };
        // Tests a span against the plane through the seed. A slope not yet measured counts as 0.
        auto fits = [&](int32_t p, int64_t x, int64_t z, const Rect& r) {
            if (!open(p, r.region)) return false;
            const float plane = r.h0 + r.sx.value_or(0) * float(x - r.x0) + r.sz.value_or(0) * float(z - r.z0);
            return std::fabs(s.height[std::size_t(p)] - plane) <= t;
        };
        // A rise beyond the limit is a ledge rather than a slope; the result is then 0, and the
        // plane test decides about that neighbour.
        auto measured = [&](int32_t from, int32_t to) {
            const float rise = s.height[std::size_t(to)] - s.height[std::size_t(from)];
            return std::fabs(rise) <= q ? rise : 0.0f;
        };
        std::vector<int32_t> row, candidate;
        // Seeds come in span order, so a rectangle starts at its lowest z and x and has to grow
        // towards +x and +z alone.
        for (int32_t seed = 0; seed < spanCount; ++seed) {
            if (!s.walkable[std::size_t(seed)] || polygonOf[std::size_t(seed)] != none) continue;
            Rect r;
            r.x0 = s.xOf(seed);
            r.z0 = s.zOf(seed);
            r.h0 = s.height[std::size_t(seed)];
            r.region = s.region[std::size_t(seed)];
            row.assign(1, seed);
            while (int64_t(row.size()) < n) {
                const int32_t next = s.neighbour(row.back(), 2);
                // The slope is fixed by the first step and not fitted again. With a seed at 1.0
                // and the next span at 1.1, the third is expected at 1.2: at a tolerance of 0.03,
                // 1.22 joins and 1.3 ends the row.
                if (!r.sx && open(next, r.region)) r.sx = measured(seed, next);
                if (!fits(next, r.x0 + int64_t(row.size()), r.z0, r)) break;
                row.push_back(next);
            }
            if (row.size() == 1) r.sx = 0.0f;
            r.spans = row;
            int64_t rows = 1;
            while (n > 1 && rows < n) {
                candidate.clear();
                bool accepted = true;
                for (std::size_t j = 0; j < row.size(); ++j) {
                    const int32_t p = s.neighbour(row[j], 1);
                    if (j == 0 && !r.sz && open(p, r.region)) r.sz = measured(row[0], p);
                    // Besides fitting the plane, each span must be the +x neighbour of the one
                    // before it. Two spans can each be reached from the row below without being
                    // linked to each other, and the polygon would then hide a gap.
                    if (!fits(p, r.x0 + int64_t(j), r.z0 + rows, r) ||
                        (j > 0 && s.neighbour(candidate.back(), 2) != p)) {
                        accepted = false;
                        break;
                    }
                    candidate.push_back(p);
                }
                // One failing cell discards the whole candidate row, so the shape stays a
                // rectangle.
                if (!accepted) break;
                r.spans.insert(r.spans.end(), candidate.begin(), candidate.end());
                // The accepted row becomes the base from which the next one is reached.
                row.swap(candidate);
                ++rows;
            }
            r.x1 = r.x0 + int64_t(row.size()) - 1;
            r.z1 = r.z0 + rows - 1;
            if (!r.sx) r.sx = 0.0f;
            // The slope along z may have been measured on a row that was then refused; a rectangle
            // of one row must not be tilted by it.
            if (!r.sz || rows == 1) r.sz = 0.0f;
            // Claims the spans before the next seed is tried, so rectangles cannot overlap. The
            // number is also the index of the polygon made from this rectangle.
            for (int32_t p : r.spans) polygonOf[std::size_t(p)] = int32_t(rects.size());
            rects.push_back(std::move(r));
        }
    }

    // One four-cornered polygon per rectangle, with its measured heights,
    // and its edge links by runs of cells along each side.
    std::vector<NavMeshPolygon> polygons;
    {
        Stage stage("navmesh polygons");
        polygons.reserve(rects.size());
        for (const Rect& r : rects) {
            auto X = [&](int64_t col) { return lo.x + h * float(col); };
            auto Z = [&](int64_t row) { return lo.z + h * float(row); };
            // u and v count cells from the seed's centre, so -0.5 is the outer border of the first
            // cell. Four cells across run from -0.5 to 3.5.
            auto H = [&](float u, float v) { return r.h0 + *r.sx * u + *r.sz * v; };
            const float across = float(r.x1 - r.x0) + 0.5f, along = float(r.z1 - r.z0) + 0.5f;
            NavMeshPolygon p;
            // The corner order defines the edges: 0 faces -z, 1 faces +x, 2 faces +z and 3 faces
            // -x. The table of leaving directions below has to match it.
            p.vertices = {{X(r.x0), H(-0.5f, -0.5f), Z(r.z0)},
                          {X(r.x1 + 1), H(across, -0.5f), Z(r.z0)},
                          {X(r.x1 + 1), H(across, along), Z(r.z1 + 1)},
                          {X(r.x0), H(-0.5f, along), Z(r.z1 + 1)}};
            p.region = r.region;
            // The plane is an approximation, so the sampled heights go along as a grid that starts
            // at the centre of the first cell, row by row like the rectangle's spans.
            p.detailX = lo.x + h * (float(r.x0) + 0.5f);
            p.detailZ = lo.z + h * (float(r.z0) + 0.5f);
            p.detailStep = h;
            p.detailColumns = r.x1 - r.x0 + 1;
            p.detailRows = r.z1 - r.z0 + 1;
            p.detailHeights.reserve(r.spans.size());
            for (int32_t span : r.spans) p.detailHeights.push_back(s.height[std::size_t(span)]);
            polygons.push_back(std::move(p));
        }

        // Consecutive cells of one side, both ends included, that lead to the same polygon. Each
        // run becomes one link.
        struct Run {
            int32_t neighbour;
            int64_t first, last;
        };
        std::vector<Run> runs;
        for (std::size_t k = 0; k < rects.size(); ++k) {
            const Rect& r = rects[k];
            NavMeshPolygon& polygon = polygons[k];
            const vec3 centre = polygon.center();
            for (int edge = 0; edge < 4; ++edge) {
                // The side's cells run in the direction of its edge; `dir`
                // leaves the rectangle through it.
                static constexpr int leaving[4] = {3, 2, 1, 0};
                const int dir = leaving[edge];
                const int64_t count = edge % 2 == 0 ? r.x1 - r.x0 + 1 : r.z1 - r.z0 + 1;
                // Edges 2 and 3 are walked backwards so that cell i lies i / count of the way from
                // the edge's first corner to its second, which the portal ends below depend on.
                auto cellAt = [&](int64_t i) -> std::pair<int64_t, int64_t> {
                    switch (edge) {
                    case 0: return {r.x0 + i, r.z0};
                    case 1: return {r.x1, r.z0 + i};
                    case 2: return {r.x1 - i, r.z1};
                    default: return {r.x0, r.z1 - i};
                    }
                };
                runs.clear();
                for (int64_t i = 0; i < count; ++i) {
                    const auto [x, z] = cellAt(i);
                    const int32_t across = s.neighbour(r.spanAt(x, z), dir);
                    if (across == none) continue;
                    const int32_t p = polygonOf[std::size_t(across)];
                    if (p == none || p == int32_t(k)) continue;
                    // A gap starts a new run even for the same neighbour. On a side of 8 cells
                    // with 0 to 3 and 5 to 6 facing one polygon, two portals result: from 0 to 4/8
                    // and from 5/8 to 7/8 of the edge.
                    if (!runs.empty() && runs.back().neighbour == p && runs.back().last == i - 1)
                        runs.back().last = i;
                    else
                        runs.push_back({p, i, i});
                }
                const vec3 a = polygon.vertices[std::size_t(edge)], b = polygon.vertices[std::size_t((edge + 1) % 4)];
                for (const Run& run : runs) {
                    const vec3 S = a + (b - a) * (float(run.first) / float(count));
                    const vec3 E = a + (b - a) * (float(run.last + 1) / float(count));
                    // With d = M - C the way out of the polygon and m the
                    // portal's middle, the right end r has
                    // d.x (r.z - m.z) - d.z (r.x - m.x) < 0: the funnel keeps
                    // `right` on the agent's right.
                    const float mx = (S.x + E.x) / 2, mz = (S.z + E.z) / 2;
                    // Testing S is enough: m is the midpoint, so E would give the same value with
                    // the opposite sign.
                    const float cross = (mx - centre.x) * (S.z - mz) - (mz - centre.z) * (S.x - mx);
                    NavMeshLink link;
                    link.polygon = run.neighbour;
                    link.left = cross > 0 ? S : E;
                    link.right = cross > 0 ? E : S;
                    link.edge = edge;
                    link.offMesh = none;
                    polygon.links.push_back(link);
                }
            }
        }
    }
    // The polygons now hold what is needed, so the span lists are released before the meshes are
    // built.
    rects.clear();

    // The first mesh places the links; the final one carries them.
    Stage finishing("navmesh finish");
    std::vector<NavMeshOffMeshLink> offMesh;
    if (!links.empty()) {
        // The polygons are moved in, leaving the local vector without them until they are moved
        // back after the loop.
        NavMesh first(settings, h, std::move(polygons));
        for (std::size_t i = 0; i < links.size(); ++i) {
            const NavigationLinkPlacement& placement = links[i];
            const std::string label = placement.name.empty() ? "Link " + std::to_string(i + 1) : placement.name;
            const std::optional<NavMeshLocation> a = first.nearest(placement.start, placement.radius);
            const std::optional<NavMeshLocation> b = first.nearest(placement.end, placement.radius);
            if (!a || !b) {
                const char* which = !a && !b ? "either end" : (!a ? "its start" : "its end");
                warnings.push_back(label + ": no walkable surface within " + printed("%.2g", placement.radius) +
                                   " m of " + which + "; it isn't connected");
                continue;
            }
            // Travel inside one polygon needs no link, and a link from a polygon to itself would
            // add nothing.
            if (a->polygon == b->polygon) {
                warnings.push_back(label + ": both ends are on the same walkable area; it isn't needed");
                continue;
            }
            // Counts placed links, so it falls behind i as soon as one placement is skipped. The
            // polygon links below carry this index, not the placement's.
            const int32_t index = int32_t(offMesh.size());
            NavMeshOffMeshLink link;
            link.start = a->point;
            link.end = b->point;
            link.startPolygon = a->polygon;
            link.endPolygon = b->polygon;
            link.bidirectional = placement.bidirectional;
            link.kind = placement.kind;
            // A cost that is not a number counts as none, as a negative one
            // does; the file holds no larger numbers than this.
            const float cost = std::isnan(placement.cost) ? 0.0f : placement.cost;
            // NaN has to be replaced beforehand because clamping would let it through; infinities
            // are brought to the limits here.
            link.cost = std::clamp(cost, -NavMesh::maxCoordinate, NavMesh::maxCoordinate);
            offMesh.push_back(link);
            // Placing reads only the polygons' outlines and heights, so the
            // links can join the first mesh's polygons as they are placed.
            first.polygons[std::size_t(a->polygon)].links.push_back({b->polygon, a->point, a->point, -1, index});
            // The way back starts at the other end and refers to the same stored record. Left and
            // right are one point, so the portal has no width, and an edge of -1 shows it belongs
            // to no side.
            if (placement.bidirectional)
                first.polygons[std::size_t(b->polygon)].links.push_back({a->polygon, b->point, b->point, -1, index});
        }
        polygons = std::move(first.polygons);
    }
    NavigationSettings used = settings;
    // Records the edge the bake really used, which can differ from the request after growing or
    // limiting.
    used.voxelSize = h;
    // Read before the move below, after which the vector no longer tells.
    const bool empty = polygons.empty();
    report.navMesh = NavMesh(used, h, std::move(polygons), std::move(offMesh));
    for (std::string& line : report.navMesh.islandWarnings()) warnings.push_back(std::move(line));
    if (empty) warnings.push_back("Nothing walkable: no surface is flat, wide and open enough for the agent");
    // The mesh gets a copy first, then the report takes the strings; the other way round the mesh
    // would be left without them.
    report.navMesh.warnings = warnings;
    report.warnings = std::move(warnings);
    // Counted after erosion, so this is the surface an agent's centre may stand on rather than the
    // number of spans sampled.
    report.walkableSpans = walkableSpans;
    report.regionCount = regionCount;
    report.cached = false;
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return report;
}

} // namespace navigationBake

// The public entry passes the built-in span maximum and leaves the sampling method at its default.
NavMeshBakeReport NavMesh::bake(const PhysicsWorld& physics, const AABB& bounds, const NavigationSettings& settings,
                                const std::vector<NavigationLinkPlacement>& links,
                                const NavigationObstacleTest& isObstacle) {
    return navigationBake::bakeNavMesh(physics, bounds, settings, links, isObstacle, maxBakeSpans);
}

} // namespace quarn
