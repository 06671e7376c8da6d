/*
 * Turns physics geometry into a height grid and answers path questions on it. The bake casts one
 * ray per cell, marks cells an agent cannot stand in, erodes the rest by the agent's radius and
 * hands the arrays to the constructor, which labels regions. A path query snaps both ends to
 * walkable cells, compares regions, runs the cell search and then drops points that a clear
 * straight line can skip. Region labels, search and sight lines share one neighbour test, so a
 * change to it or to the arrays calls for fresh labels.
 */
#include "EngineRendering/Navigation/NavigationGrid.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EnginePhysics/Collision/Shape.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineRendering/Navigation/NavigationBakeLimits.h"
#include "EngineRendering/Navigation/NavigationHeap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace quarn {

using navigationBake::notBelow;

// MARK: Construction and regions

NavigationGrid::NavigationGrid(vec3 origin, float cellSize, int64_t width, int64_t depth, std::vector<float> heights,
                               std::vector<bool> walkable, const NavigationSettings& settings)
    : origin(origin), cellSize(cellSize), width(width), depth(depth), heights(std::move(heights)),
      walkable(std::move(walkable)), settings(settings) {
    // The sign test matters because -2 × -3 would otherwise match six heights. The overflow test
    // comes before the comparison, so the product is only used when it is exact. The sizes are
    // read through this-> because the parameters of the same names have already been moved from.
    int64_t count = 0;
    if (width < 0 || depth < 0 || __builtin_mul_overflow(width, depth, &count) ||
        count != int64_t(this->heights.size()) || count != int64_t(this->walkable.size()))
        engineFatal("NavigationGrid: " + std::to_string(width) + " × " + std::to_string(depth) + " cells need as many heights (" +
                    std::to_string(this->heights.size()) + ") and walkable flags (" +
                    std::to_string(this->walkable.size()) + ")");
    // Runs last because the labelling reads the heights, the walkable flags and the step height.
    labelRegions();
}

// Tests only the target for being walkable; the cell left is the caller's concern. Both indices
// must already be in the grid. A NaN height on either side makes the comparison false, so such a
// pair is never passable.
bool NavigationGrid::passable(int64_t from, int64_t to) const {
    return walkable[std::size_t(to)] &&
           std::fabs(heights[std::size_t(to)] - heights[std::size_t(from)]) <= settings.stepHeight;
}

// Flood fill from each walkable cell that has no label yet, numbering regions from 0 in index
// order. An explicit stack replaces recursion, so a large open area cannot exhaust the call stack.
void NavigationGrid::labelRegions() {
    regions.assign(heights.size(), -1);
    regionCount = 0;
    std::vector<int64_t> stack;
    for (int64_t start = 0; start < cellCount(); ++start) {
        if (!walkable[std::size_t(start)] || regions[std::size_t(start)] >= 0) continue;
        const int32_t r = int32_t(regionCount++);
        regions[std::size_t(start)] = r;
        stack.push_back(start);
        while (!stack.empty()) {
            const int64_t at = stack.back();
            stack.pop_back();
            const int64_t x = at % width, z = at / width;
            // The bounds test must come first: x = -1 would otherwise give the index of the last
            // cell in the row before.
            auto open = [&](int64_t nx, int64_t nz) { return inside(nx, nz) && passable(at, nz * width + nx); };
            auto take = [&](int64_t nx, int64_t nz) {
                const int64_t n = nz * width + nx;
                if (regions[std::size_t(n)] >= 0) return;
                // Labelled when pushed, not when popped, so a cell enters the stack once even if
                // several neighbours reach it.
                regions[std::size_t(n)] = r;
                stack.push_back(n);
            };
            for (const auto& [dx, dz] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                if (open(x + dx, z + dz)) take(x + dx, z + dz);
            // A diagonal needs both side cells open as well, the same rule aStar uses. If the two
            // differed, the labels would no longer describe the moves the search can make.
            for (const auto& [dx, dz] : {std::pair{1, 1}, {-1, 1}, {1, -1}, {-1, -1}})
                if (open(x + dx, z + dz) && open(x + dx, z) && open(x, z + dz)) take(x + dx, z + dz);
        }
    }
}

// MARK: Bake

NavigationGrid NavigationGrid::bake(const PhysicsWorld& physics, const AABB& bounds, const NavigationSettings& input,
                                    const NavigationObstacleTest& isObstacle) {
    // Without a caller's test, only static bodies count, both as ground and as obstacles.
    auto accepts = [&](BodyID body) {
        return isObstacle ? isObstacle(body) : physics.motion(body) == MotionType::staticBody;
    };
    const vec3 lo = bounds.min, hi = bounds.max;
    const float asked = notBelow(input.cellSize, 0.05f);
    const float ex = notBelow(hi.x - lo.x, asked), ez = notBelow(hi.z - lo.z, asked);
    const std::optional<navigationBake::GridSize> size =
        isFinite(lo) && isFinite(hi) ? navigationBake::gridSize(ex, ez, asked, navigationBake::appliedCellLimit(input.maxCells))
                                     : std::nullopt;
    NavigationSettings settings = input;
    // No usable size yields one unwalkable cell with a NaN height. The corner and edge are
    // replaced by finite values where needed, so later cell lookups still divide by a finite
    // number.
    if (!size) {
        settings.cellSize = std::isfinite(asked) ? asked : 1;
        const vec3 corner = isFinite(lo) ? lo : vec3();
        return NavigationGrid(corner, settings.cellSize, 1, 1, {std::numeric_limits<float>::quiet_NaN()}, {false},
                              settings);
    }
    // The edge may differ from the one asked for, so it is written back to the settings and used
    // for all distances below.
    const float l = size->edge;
    const int64_t w = size->columns, d = size->rows, n = w * d;
    settings.cellSize = l;

    const float c = navigationBake::slopeCosine(input.maxSlope);
    // Height of the space that must be free, starting at step height above the ground. With an
    // agent of 1.8 and a step of 0.4 it is 1.4, covering 0.4 to 1.8 above the surface; anything
    // lower can be stepped on.
    const float k = notBelow(input.agentHeight - input.stepHeight, 0.05f);
    const float radius = notBelow(input.agentRadius, 0);
    // Held to the largest shape size, as a collider box of these extents is;
    // the world keeps one probe polyhedron while the extents stay the same.
    auto probeSize = [](float size) { return std::min(size, Shape::maximumSize); };
    // Half the cell plus the agent's radius, so the test holds for an agent standing anywhere in
    // the cell, not just at its centre.
    const vec3 probeHalf(probeSize(l / 2 + radius), probeSize(k / 2), probeSize(l / 2 + radius));
    const QueryFilter filter;

    std::vector<float> heights(std::size_t(n), std::numeric_limits<float>::quiet_NaN());
    std::vector<bool> ground(std::size_t(n), false), blocked(std::size_t(n), false);
    for (int64_t z = 0; z < d; ++z)
        for (int64_t x = 0; x < w; ++x) {
            const float cx = lo.x + l * (float(x) + 0.5f), cz = lo.z + l * (float(z) + 0.5f);
            // Starts 0.5 above the box and, with a length of the box height plus 1, ends 0.5 below
            // it, so surfaces lying exactly on the top or bottom face are still crossed. For a box
            // from 0 to 10 the ray runs from 10.5 to -0.5.
            const Ray ray{{cx, hi.y + 0.5f, cz}, {0, -1, 0}};
            const std::size_t i = std::size_t(z * w + x);
            for (const RaycastHit& hit : physics.raycastAll(ray, (hi.y - lo.y) + 1, filter)) {
                // Bodies that are not accepted are passed through; the first accepted hit settles
                // the cell and ends the loop.
                if (!accepts(hit.body)) continue;
                const float y = hit.point.y;
                // Stored before the slope test, so a surface that is too steep keeps its height
                // but is not ground. A height alone therefore does not mean that a cell can be
                // used.
                heights[i] = y;
                if (!(hit.normal.y < c)) {
                    ground[i] = true;
                    const Pose pose({cx, y + input.stepHeight + probeHalf.y, cz}, Quat::identity);
                    // The body that was hit is left out, since the probe may cut into its own
                    // sloping ground and would block the cell.
                    auto other = [&](const std::vector<BodyID>& bodies) {
                        for (BodyID body : bodies)
                            if (body != hit.body && accepts(body)) return true;
                        return false;
                    };
                    // The probe is an upright box, so the bodies it overlaps
                    // are among those whose bounds it overlaps; most cells
                    // meet none but their ground and skip the exact test.
                    const AABB box(pose.position - probeHalf, pose.position + probeHalf);
                    blocked[i] = other(physics.overlapBounds(box, filter)) &&
                                 other(physics.overlapBox(pose.position, probeHalf, Quat::identity, filter));
                }
                break;
            }
        }

    // Erosion: every in-grid cell within the radius needs ground and a
    // height the slope allows. The reach is clamped to the grid and the test
    // stops at the first failure, so a huge radius ends.
    const float g = navigationBake::slopeTangent(input.maxSlope);
    // Number of cells to look at in each direction, rounded up: radius 0.4 with an edge of 0.25
    // gives 1.6, so 2.
    const std::optional<int64_t> reach = navigationBake::ceilToInt64(radius / l);
    const int64_t r = reach ? std::min(*reach, std::max(w, d)) : 0;
    std::vector<bool> walkable(std::size_t(n), false);
    for (int64_t z = 0; z < d; ++z)
        for (int64_t x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(z * w + x);
            if (!ground[i] || blocked[i]) continue;
            bool ok = true;
            // Clamping the offsets to the grid means cells beyond its border are not looked at, so
            // the border itself does not erode anything.
            for (int64_t dz = std::max(-r, -z); ok && dz <= std::min(r, d - 1 - z); ++dz)
                for (int64_t dx = std::max(-r, -x); dx <= std::min(r, w - 1 - x); ++dx) {
                    if (dx == 0 && dz == 0) continue;
                    const float distance = l * std::sqrt(float(dx * dx + dz * dz));
                    // Half an edge is taken off to measure roughly to the near side of the other
                    // cell. With edge 0.25 and radius 0.4, the cell two to the right counts (0.5 -
                    // 0.125 = 0.375), while the one at offset (2, 1) does not (0.559 - 0.125 =
                    // 0.434).
                    if (!(distance - l / 2 <= input.agentRadius)) continue;
                    const std::size_t j = std::size_t((z + dz) * w + x + dx);
                    // The allowed height difference grows with distance: step 0.4, tangent 1 and
                    // distance 0.5 allow 0.9. Blocked neighbours are not tested here because the
                    // probe was already widened by the radius. The negated comparison also rejects
                    // NaN heights.
                    if (!ground[j] || !(std::fabs(heights[j] - heights[i]) <= input.stepHeight + g * distance)) {
                        ok = false;
                        break;
                    }
                }
            walkable[i] = ok;
        }
    return NavigationGrid(lo, l, w, d, std::move(heights), std::move(walkable), settings);
}

// MARK: Cells

int64_t NavigationGrid::walkableCount() const {
    int64_t count = 0;
    for (bool flag : walkable) count += flag;
    return count;
}

// The range starts inverted, at +infinity and -infinity, so low stays above high exactly when no
// cell has a height.
AABB NavigationGrid::bounds() const {
    float low = std::numeric_limits<float>::infinity(), high = -low;
    for (float h : heights)
        if (!std::isnan(h)) {
            low = std::min(low, h);
            high = std::max(high, h);
        }
    if (low > high) low = high = 0;
    return AABB({origin.x, low, origin.z},
                {origin.x + cellSize * float(width), high, origin.z + cellSize * float(depth)});
}

// Rounds down rather than toward zero: with origin 0 and edge 0.5, x = -0.1 becomes -0.2 and then
// cell -1, which is outside. The far border belongs to no cell either, since it yields x = width.
std::optional<NavigationGrid::Cell> NavigationGrid::cell(vec3 at) const {
    const std::optional<int64_t> x = floorToInt64((at.x - origin.x) / cellSize);
    const std::optional<int64_t> z = floorToInt64((at.z - origin.z) / cellSize);
    if (!x || !z || !inside(*x, *z)) return std::nullopt;
    return Cell{*x, *z};
}

vec3 NavigationGrid::center(int64_t x, int64_t z) const {
    float y = 0;
    if (inside(x, z)) {
        const float h = heights[std::size_t(z * width + x)];
        if (!std::isnan(h)) y = h;
    }
    return {origin.x + (float(x) + 0.5f) * cellSize, y, origin.z + (float(z) + 0.5f) * cellSize};
}

bool NavigationGrid::isWalkable(int64_t x, int64_t z) const { return inside(x, z) && walkable[std::size_t(z * width + x)]; }

bool NavigationGrid::isWalkable(vec3 point) const {
    const std::optional<Cell> c = cell(point);
    return c && isWalkable(c->x, c->z);
}

// None both outside the grid and where the cell has no height; a height can be returned for a cell
// that is not walkable.
std::optional<float> NavigationGrid::height(vec3 at) const {
    const std::optional<Cell> c = cell(at);
    if (!c) return std::nullopt;
    const float h = heights[std::size_t(c->z * width + c->x)];
    if (std::isnan(h)) return std::nullopt;
    return h;
}

// Searches square rings of cells outward from the cell nearest the point, which may lie outside
// the grid. On equal distances the cell scanned first wins, because only a strictly smaller
// distance replaces it.
std::optional<int64_t> NavigationGrid::nearestWalkableCell(vec3 p, float maxDistance,
                                                           std::optional<int32_t> region) const {
    if (!std::isfinite(p.x) || !std::isfinite(p.z) || width <= 0 || depth <= 0) return std::nullopt;
    // Cell coordinates shifted by half, so whole numbers fall on cell centres: with origin 0 and
    // edge 0.5, x = 1.25 gives 2.5 - 0.5 = 2, the centre of cell 2.
    const double c = double((p.x - origin.x) / cellSize) - 0.5, f = double((p.z - origin.z) / cellSize) - 0.5;
    const std::optional<int64_t> cc = roundToInt64(c), cf = roundToInt64(f);
    if (!cc || !cf) return std::nullopt;
    const int64_t cx = *cc, cz = *cf;
    // Rings nearer than the grid hold no candidate and rings past its far
    // corner none either, so the search skips them; the order is unchanged.
    auto gap = [](int64_t at, int64_t count) { return at < 0 ? -at : (at >= count ? at - count + 1 : 0); };
    auto far = [](int64_t at, int64_t count) { return std::max(std::llabs(at), std::llabs(at - (count - 1))); };
    const int64_t first = std::max(gap(cx, width), gap(cz, depth));
    const int64_t last = std::max(far(cx, width), far(cz, depth));
    const std::optional<int64_t> rings = navigationBake::ceilToInt64(maxDistance / cellSize);
    // One ring more than the distance covers, since consider accepts centres up to one edge beyond
    // it. If the ring count has no integer value, a positive distance searches the whole grid and
    // other values only ring 0.
    const int64_t ringEnd = rings ? (*rings >= last ? last : *rings + 1) : (maxDistance > 0 ? last : 0);

    std::optional<int64_t> best;
    float bestDistance = 0;
    auto consider = [&](int64_t x, int64_t z) {
        if (!inside(x, z)) return;
        const int64_t i = z * width + x;
        if (!walkable[std::size_t(i)] || (region && regions[std::size_t(i)] != *region)) return;
        const float dz = float(double(z) - f), dx = float(double(x) - c);
        const float distance = cellSize * std::sqrt(dz * dz + dx * dx);
        if (!(distance <= maxDistance + cellSize)) return;
        if (!best || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    };
    for (int64_t i = first; i <= ringEnd; ++i) {
        for (int64_t z = std::max(cz - i, int64_t(0)); z <= std::min(cz + i, depth - 1); ++z) {
            // The first and last row of a ring are scanned whole; rows between contribute just
            // their two end cells, so no cell is seen twice.
            if (z == cz - i || z == cz + i) {
                for (int64_t x = std::max(cx - i, int64_t(0)); x <= std::min(cx + i, width - 1); ++x) consider(x, z);
            } else {
                consider(cx - i, z);
                if (i > 0) consider(cx + i, z);
            }
        }
        // A hit does not end the search at once, because a corner of this ring can be farther than
        // a straight cell of the next. The point lies within half a cell of the ring centre, so
        // ring i + 1 starts at i + 0.5 edges. A best at 1.41 edges on ring 1 is thus returned only
        // after ring 2.
        if (best && cellSize * float(i) > bestDistance) return best;
    }
    return best;
}

// MARK: Search

std::optional<std::vector<int64_t>> NavigationGrid::aStar(int64_t from, int64_t to) const {
    const int64_t n = cellCount();
    if (from < 0 || to < 0 || from >= n || to >= n) return std::nullopt;
    const int64_t gx = to % width, gz = to / width;
    auto heuristic = [&](int64_t cell) {
        const float dx = float(std::llabs(cell % width - gx)), dz = float(std::llabs(cell / width - gz));
        // Length of the shortest route on an empty grid, diagonals first: 3 across and 1 down give
        // 3 + 0.414, the same as two straight steps and one diagonal. It must match the step costs
        // below, or the paths found may no longer be shortest.
        return std::max(dx, dz) + 0.41421354f * std::min(dx, dz);
    };
    std::vector<float> cost(std::size_t(n), std::numeric_limits<float>::infinity());
    std::vector<int32_t> parent(std::size_t(n), -1);
    std::vector<bool> closed(std::size_t(n), false);
    NavigationHeap open;
    cost[std::size_t(from)] = 0;
    open.push(heuristic(from), from);
    while (std::optional<NavigationHeap::Entry> top = open.pop()) {
        const int64_t at = top->cell;
        if (at == to) {
            std::vector<int64_t> cells;
            // Follows parents back until the -1 of the start, whose cost of 0 cannot be improved
            // and so never gets a parent.
            for (int64_t c = to; c >= 0; c = parent[std::size_t(c)]) cells.push_back(c);
            std::reverse(cells.begin(), cells.end());
            return cells;
        }
        // The heap cannot lower a priority in place, so a cheaper route pushes the cell again. The
        // cheapest entry is popped first and the stale ones are dropped here.
        if (closed[std::size_t(at)]) continue;
        closed[std::size_t(at)] = true;
        const int64_t x = at % width, z = at / width;
        auto open_ = [&](int64_t nx, int64_t nz) { return inside(nx, nz) && passable(at, nz * width + nx); };
        auto relax = [&](int64_t nx, int64_t nz, float step) {
            const int64_t next = nz * width + nx;
            if (closed[std::size_t(next)]) return;
            const float g = cost[std::size_t(at)] + step;
            if (!(g < cost[std::size_t(next)])) return;
            cost[std::size_t(next)] = g;
            parent[std::size_t(next)] = int32_t(at);
            open.push(g + heuristic(next), next);
        };
        for (const auto& [dx, dz] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
            if (open_(x + dx, z + dz)) relax(x + dx, z + dz, 1);
        for (const auto& [dx, dz] : {std::pair{1, 1}, {-1, 1}, {1, -1}, {-1, -1}})
            if (open_(x + dx, z + dz) && open_(x + dx, z) && open_(x, z + dz)) relax(x + dx, z + dz, 1.4142135f);
    }
    return std::nullopt;
}

// Walks the cells the segment crosses in order, testing each border crossing against the current
// cell. Only x and z of the two points matter.
bool NavigationGrid::isClear(vec3 from, vec3 to) const {
    const std::optional<Cell> start = cell(from), goal = cell(to);
    if (!start || !goal || !isWalkable(start->x, start->z)) return false;
    int64_t cx = start->x, cz = start->z;
    // Reads cx and cz by reference, so it tests from the cell the walk has reached; the checks
    // must precede the updates.
    auto stepTo = [&](int64_t nx, int64_t nz) { return inside(nx, nz) && passable(cz * width + cx, nz * width + nx); };

    const float w = (to.x - from.x) / cellSize, v = (to.z - from.z) / cellSize;
    const int64_t sx = w > 0 ? 1 : -1, sz = v > 0 ? 1 : -1;
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float deltaX = w != 0 ? std::fabs(1 / w) : inf, deltaZ = v != 0 ? std::fabs(1 / v) : inf;
    const float fx = (from.x - origin.x) / cellSize, fz = (from.z - origin.z) / cellSize;
    // tx and tz are the fractions of the segment at which the next x and z borders are crossed.
    // Starting at 2.25 cells and moving 3 to the right, the first crossing is at 0.75 / 3 = 0.25
    // and later ones follow every 0.333. An axis without movement stays at infinity and is never
    // chosen.
    float tx = w != 0 ? (sx > 0 ? float(cx + 1) - fx : fx - float(cx)) * deltaX : inf;
    float tz = v != 0 ? (sz > 0 ? float(cz + 1) - fz : fz - float(cz)) * deltaZ : inf;

    const int64_t limit = width + depth + 4;
    for (int64_t steps = 0; steps < limit && std::min(tx, tz) < 0.99999f; ++steps) {
        // Both borders at practically the same moment mean the line passes through a corner, so
        // both side cells must be open too, as for diagonal steps in aStar.
        if (std::fabs(tx - tz) < 0.00001f) {
            if (!stepTo(cx + sx, cz) || !stepTo(cx, cz + sz) || !stepTo(cx + sx, cz + sz)) return false;
            cx += sx;
            cz += sz;
            tx += deltaX;
            tz += deltaZ;
        } else if (tx < tz) {
            if (!stepTo(cx + sx, cz)) return false;
            cx += sx;
            tx += deltaX;
        } else {
            if (!stepTo(cx, cz + sz)) return false;
            cz += sz;
            tz += deltaZ;
        }
    }
    // The walk stops just short of the end, so rounding or an end on a border can leave it one
    // cell from the goal. That last step gets the same tests, including the side cells on a
    // diagonal; a larger gap counts as not clear.
    if (cx == goal->x && cz == goal->z) return true;
    const int64_t ddx = goal->x - cx, ddz = goal->z - cz;
    if (std::llabs(ddx) > 1 || std::llabs(ddz) > 1) return false;
    if (ddx != 0 && ddz != 0 && (!stepTo(goal->x, cz) || !stepTo(cx, goal->z))) return false;
    return stepTo(goal->x, goal->z);
}

// From each kept point, jumps to the farthest later point in clear line. If point 0 of five sees 3
// but not 4, the result is 0, 3, 4. The direct successor is the fallback and is taken untested, so
// the loop always advances.
std::vector<vec3> NavigationGrid::smooth(const std::vector<vec3>& points) const {
    if (points.size() < 3) return points;
    std::vector<vec3> out{points.front()};
    std::size_t i = 0;
    while (i + 1 < points.size()) {
        std::size_t next = i + 1;
        for (std::size_t j = points.size() - 1; j >= i + 2; --j)
            if (isClear(points[i], points[j])) {
                next = j;
                break;
            }
        out.push_back(points[next]);
        i = next;
    }
    return out;
}

std::optional<std::vector<vec3>> NavigationGrid::findPath(vec3 from, vec3 to, bool partial, float snapDistance) const {
    const std::optional<int64_t> e = nearestWalkableCell(from, snapDistance);
    if (!e) return std::nullopt;
    const int32_t region = regions[std::size_t(*e)];
    const int64_t ex = *e % width, ez = *e / width;
    const std::optional<Cell> under = cell(from);
    // The exact position is kept only if it lies in the chosen cell; otherwise the path begins at
    // that cell's centre.
    const vec3 start = under && under->z * width + under->x == *e ? from : center(ex, ez);

    std::optional<int64_t> goal;
    vec3 goalPoint = to;
    const std::optional<Cell> target = cell(to);
    const bool targetWalkable = target && isWalkable(target->x, target->z);
    if (targetWalkable && regions[std::size_t(target->z * width + target->x)] == region) {
        goal = target->z * width + target->x;
    } else {
        // A partial path settles for the cell of the start's region nearest the target, first
        // within the snap distance, then over a radius that spans the grid for a target inside it.
        // Without partial, only an unwalkable target is snapped; a walkable one in another region
        // gives no path.
        if (partial) {
            goal = nearestWalkableCell(to, snapDistance, region);
            if (!goal) goal = nearestWalkableCell(to, cellSize * float(width + depth), region);
        } else if (!targetWalkable) {
            goal = nearestWalkableCell(to, snapDistance, region);
        }
        if (!goal) return std::nullopt;
        goalPoint = center(*goal % width, *goal / width);
    }
    const float startHeight = heights[std::size_t(*e)];
    // Within one cell there is nothing to search, and the result still has two points.
    if (*goal == *e)
        return std::vector<vec3>{{start.x, startHeight, start.z}, {goalPoint.x, startHeight, goalPoint.z}};
    std::optional<std::vector<int64_t>> cells = aStar(*e, *goal);
    if (!cells) return std::nullopt;
    std::vector<vec3> points;
    points.reserve(cells->size());
    for (int64_t c : *cells) points.push_back(center(c % width, c / width));
    // The end cells' centres give way to the real end points before smoothing, so sight lines are
    // tested from where the agent stands. Both take their cell's height, not the height passed in.
    points.front() = {start.x, startHeight, start.z};
    points.back() = {goalPoint.x, heights[std::size_t(*goal)], goalPoint.z};
    return smooth(points);
}

// A point over a walkable cell keeps its x and z and takes the cell's height; otherwise the result
// is the centre of the nearest walkable cell.
std::optional<vec3> NavigationGrid::nearestWalkablePoint(vec3 point, float maxDistance) const {
    if (const std::optional<Cell> c = cell(point); c && isWalkable(c->x, c->z))
        return vec3(point.x, heights[std::size_t(c->z * width + c->x)], point.z);
    const std::optional<int64_t> nearest = nearestWalkableCell(point, maxDistance);
    if (!nearest) return std::nullopt;
    return center(*nearest % width, *nearest / width);
}

bool NavigationGrid::areConnected(vec3 a, vec3 b) const {
    const std::optional<Cell> ca = cell(a), cb = cell(b);
    if (!ca || !cb) return false;
    const int32_t ra = regions[std::size_t(ca->z * width + ca->x)];
    // Testing one label against -1 is enough, since equality then rules it out for the other.
    // Points are not snapped, so one over an unwalkable cell is connected to nothing.
    return ra != -1 && ra == regions[std::size_t(cb->z * width + cb->x)];
}

float NavigationGrid::length(const std::vector<vec3>& points) {
    float sum = 0;
    for (std::size_t i = 1; i < points.size(); ++i) sum += quarn::length(points[i] - points[i - 1]);
    return sum;
}

std::optional<NavigationPath> NavigationGrid::navigationPath(vec3 from, vec3 to, bool partial) const {
    std::optional<std::vector<vec3>> points = findPath(from, to, partial, 3);
    if (!points) return std::nullopt;
    return NavigationPath(std::move(*points));
}

bool NavigationGrid::operator==(const NavigationGrid& o) const {
    if (!(origin == o.origin && cellSize == o.cellSize && width == o.width && depth == o.depth &&
          walkable == o.walkable && settings == o.settings && regions == o.regions && regionCount == o.regionCount &&
          heights.size() == o.heights.size()))
        return false;
    // Compared one by one because NaN differs from itself, so comparing the vectors directly would
    // make a grid with gaps unequal to its copy.
    for (std::size_t i = 0; i < heights.size(); ++i)
        if (!(heights[i] == o.heights[i] || (std::isnan(heights[i]) && std::isnan(o.heights[i])))) return false;
    return true;
}

} // namespace quarn
