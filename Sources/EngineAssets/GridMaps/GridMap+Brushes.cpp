// Coordinate lists for the painting tools: lines, rectangles and boxes,
// the anchors that tile a stroke with a larger piece, and the flood fill.
#include "EngineAssets/GridMaps/GridMap.h"

#include "EngineCore/Text/UTF8.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <unordered_map>
#include <unordered_set>

namespace quarn {

namespace {

// Rounds toward negative infinity, where C++ division rounds toward zero: -1 / 3 is 0 with a
// remainder and differing signs, so the result is -1.
int64_t gridBrushFloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

} // namespace

GridMap::FillError::FillError(Kind kind)
    : Error(kind == Kind::notEnclosed
                ? std::string("the area isn't enclosed (it reaches the edge of what is painted on this floor)")
                : "the area is larger than " + std::to_string(GridMap::maxCells) + " cells"),
      kind_(kind) {}

// Bresenham's line on the floor of `from`; `to.y` is range-checked but otherwise unused. From x 0,
// z 0 to x 3, z 1 the error starts at 2 and the cells are (0,0), (1,0), (2,1), (3,1): one more
// than the longer span.
std::vector<GridCoord> GridMap::line(const GridCoord& from, const GridCoord& to) {
    from.requireInRange();
    to.requireInRange();
    // Spans of two in-range ends reach 2^63, past int64.
    auto span = [](int64_t a, int64_t b) { return a < b ? __int128(b) - a : __int128(a) - b; };
    const __int128 dx = span(from.x, to.x), dz = span(from.z, to.z);
    const int64_t sx = from.x < to.x ? 1 : -1, sz = from.z < to.z ? 1 : -1;
    __int128 err = dx - dz;
    int64_t x = from.x, z = from.z;
    std::vector<GridCoord> out;
    // Only a hint, capped at 2^20 entries so a very long line doesn't claim all its memory up
    // front; the vector can still grow past it.
    out.reserve(std::size_t(std::min<__int128>(std::max(dx, dz) + 1, 1 << 20)));
    for (;;) {
        out.push_back({x, from.y, z});
        if (x == to.x && z == to.z) break;
        // Both tests read this one value, taken before `err` changes, so a single pass can step in
        // x and z together and make a diagonal move.
        const __int128 e2 = 2 * err;
        if (e2 >= -dz) {
            err -= dz;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            z += sz;
        }
    }
    return out;
}

// The corners may come in any order, and the floor is that of `from`. Cells are listed by rising
// z, then x; a 3 by 3 outline gives 8 of the 9.
std::vector<GridCoord> GridMap::rectangle(const GridCoord& from, const GridCoord& to, bool outline) {
    from.requireInRange();
    to.requireInRange();
    const int64_t x0 = std::min(from.x, to.x), x1 = std::max(from.x, to.x);
    const int64_t z0 = std::min(from.z, to.z), z1 = std::max(from.z, to.z);
    std::vector<GridCoord> out;
    for (int64_t z = z0;; ++z) {
        for (int64_t x = x0;; ++x) {
            if (!outline || z == z0 || z == z1 || x == x0 || x == x1) out.push_back({x, from.y, z});
            // Testing for the end after the visit includes both edges and lets a rectangle one
            // cell wide work.
            if (x == x1) break;
        }
        if (z == z1) break;
    }
    return out;
}

// Lists floor by floor, then by z, then by x, with both corners included, so two equal corners
// give one coordinate.
std::vector<GridCoord> GridMap::box(const GridCoord& from, const GridCoord& to) {
    from.requireInRange();
    to.requireInRange();
    const GridCoord lo{std::min(from.x, to.x), std::min(from.y, to.y), std::min(from.z, to.z)};
    const GridCoord hi{std::max(from.x, to.x), std::max(from.y, to.y), std::max(from.z, to.z)};
    std::vector<GridCoord> out;
    for (int64_t y = lo.y;; ++y) {
        for (int64_t z = lo.z;; ++z) {
            for (int64_t x = lo.x;; ++x) {
                out.push_back({x, y, z});
                if (x == hi.x) break;
            }
            if (z == hi.z) break;
        }
        if (y == hi.y) break;
    }
    return out;
}

// Lays a grid of piece-sized blocks from the stroke's first coordinate and returns the anchor of
// each block the stroke touches, in the order met. With `inside`, blocks that stick out of the
// stroke are dropped. An unknown piece or a single-cell one returns the stroke unchanged, repeats
// included.
std::vector<GridCoord> GridMap::footprintSteps(const std::vector<GridCoord>& stroke, std::string_view pieceName,
                                               int64_t rotation, bool inside) const {
    const GridPiece* p = piece(pieceName);
    if (stroke.empty() || !p) return stroke;
    for (const GridCoord& c : stroke) c.requireInRange();
    const int64_t t = quarterTurns(rotation);
    int64_t kx = 1, kz = 1;
    if (p->join) {
        kx = kz = p->joinBlock();
    } else {
        const std::array<int64_t, 2> c = p->cells();
        kx = c[0];
        kz = c[1];
    }
    // An odd number of quarter turns swaps the footprint's sides, so a 2 by 3 piece tiles in steps
    // of 3 by 2.
    if (t & 1) std::swap(kx, kz);
    if (kx == 1 && kz == 1) return stroke;
    const int64_t ox = stroke.front().x, oz = stroke.front().z;
    const std::unordered_set<GridCoord> stroked = inside ? std::unordered_set<GridCoord>(stroke.begin(), stroke.end())
                                                         : std::unordered_set<GridCoord>{};
    std::unordered_set<GridCoord> met;
    std::vector<GridCoord> out;
    for (const GridCoord& c : stroke) {
        // With the stroke starting at x 5 and a side of 3, x 7 falls to anchor 5, x 8 to 8, and x
        // 4 to 5 + 3 * -1 = 2.
        const GridCoord anchor{ox + kx * gridBrushFloorDiv(c.x - ox, kx), c.y, oz + kz * gridBrushFloorDiv(c.z - oz, kz)};
        // Recorded before the `inside` test, so a rejected block isn't tested again for its other
        // coordinates.
        if (!met.insert(anchor).second) continue;
        if (inside) {
            const std::vector<GridCoord> cover = covered(p, anchor, t);
            if (!std::all_of(cover.begin(), cover.end(), [&](const GridCoord& f) { return stroked.count(f) > 0; }))
                continue;
        }
        out.push_back(anchor);
    }
    return out;
}

// Starting on a painted cell, spreads over touching cells of the same piece on that layer;
// starting on empty ground, spreads over coordinates free on all layers of the floor. No `target`
// means the empty case.
std::vector<GridCoord> GridMap::floodRegion(const GridCoord& from, std::string_view layerName) const {
    from.requireInRange();
    std::optional<std::string> target;
    if (std::optional<int64_t> i = cellIndex(from, layerName)) target = utf8::canonicalKey(cells[std::size_t(*i)].piece);

    // The floor's occupancy: piece names on this layer, coordinates taken on
    // others, and the extent of everything painted.
    std::unordered_map<GridCoord, std::string> mine;
    std::unordered_set<GridCoord> others;
    int64_t minX = from.x, maxX = from.x, minZ = from.z, maxZ = from.z;
    for (const GridCell& c : cells) {
        if (c.at.y != from.y) continue;
        const std::vector<GridCoord> cover = covered(c);
        const bool onLayer = utf8::canonicallyEqual(layer(c), layerName);
        const std::string key = onLayer ? utf8::canonicalKey(c.piece) : std::string();
        for (const GridCoord& f : cover) {
            // A later cell overwrites an earlier one here, which agrees with `cellIndex` searching
            // the list from its end.
            if (onLayer)
                mine[f] = key;
            else
                others.insert(f);
            minX = std::min(minX, f.x);
            maxX = std::max(maxX, f.x);
            minZ = std::min(minZ, f.z);
            maxZ = std::max(maxZ, f.z);
        }
    }

    static constexpr int64_t steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    std::unordered_set<GridCoord> visited{from};
    std::vector<GridCoord> region{from};
    // `region` is both the result and the breadth-first queue: `next` walks it while new
    // coordinates are added behind. `at` is a copy because `push_back` may move the storage.
    for (std::size_t next = 0; next < region.size(); ++next) {
        const GridCoord at = region[next];
        for (const auto& step : steps) {
            const GridCoord n{at.x + step[0], at.y, at.z + step[1]};
            if (visited.count(n)) continue;
            auto found = mine.find(n);
            if (found != mine.end()) {
                if (!target || found->second != *target) continue;
            } else if (target || others.count(n)) {
                continue;
            }
            if (n.x < minX || n.x > maxX || n.z < minZ || n.z > maxZ) {
                // Empty ground past the painted extent has nothing left to stop the fill, so it
                // ends here instead of running on without bound.
                if (!target) throw FillError(FillError::Kind::notEnclosed);
                continue;
            }
            visited.insert(n);
            region.push_back(n);
            if (int64_t(region.size()) > maxCells) throw FillError(FillError::Kind::tooBig);
        }
    }
    // Sorting makes the result independent of the order in which the fill reached its coordinates.
    std::sort(region.begin(), region.end());
    return region;
}

} // namespace quarn
