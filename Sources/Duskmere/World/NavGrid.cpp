/*
 * Turns a level's character grid into per-cell flags for movement, hazards and sight, and answers
 * path and sight queries from them. Both queries use the same row-major cell index, but the path
 * search reads the solid and hazard flags while the sight test reads only the opaque ones. The
 * search keeps its working memory in a per-thread scratch object whose stamp must advance before
 * each search. Coordinates are tiles in the search and world units in the sight test, which
 * converts them itself.
 */
#include "Duskmere/World/NavGrid.h"

#include "Duskmere/GameData/TileMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace duskmere {

NavGrid::NavGrid(const LevelGrid& grid) : width(grid.width), height(grid.height) {
    const std::size_t cells = std::size_t(width * height);
    solid.assign(cells, 0);
    hazard.assign(cells, 0);
    opaque.assign(cells, 0);
    // The double bound copes with a cell list of the wrong length: cells it does not cover stay
    // open, and surplus characters are ignored.
    for (std::size_t i = 0; i < cells && i < grid.cells.size(); ++i) {
        switch (grid.cells[i]) {
        case '#': case '*': case '|': case 'T':
            solid[i] = 1;
            opaque[i] = 1;
            break;
        case 'N': case 'C': case 'S': case 'k': case 'U':
            solid[i] = 1;
            break;
        case '_': case '~':
            hazard[i] = 1;
            break;
        default:
            break;
        }
    }
}

bool NavGrid::isWalkable(int64_t x, int64_t y) const {
    if (!contains(x, y)) return false;
    const std::size_t i = index(x, y);
    return !solid[i] && !hazard[i];
}

// Changes movement only. The cell's hazard and opaque flags stay as they were, so closing an open
// cell here does not block sight through it.
void NavGrid::setSolid(int64_t x, int64_t y, bool on) {
    if (contains(x, y)) solid[index(x, y)] = on ? 1 : 0;
}

namespace {

// Per-cell search state, valid only where `seen` holds the current search's
// stamp, so a search never clears the whole grid first.
struct NavSearchCell {
    // Index of the cell this one was reached from, or -1 for the start.
    int64_t parent;
    // Cheapest known cost from the start, in tile lengths.
    float g;
    uint32_t seen;
    uint32_t closed;
};

// An open entry: the smallest `f` comes out first and, among equal `f`, the
// one pushed first, so the heap pops in the order of a stable linear scan.
struct NavOpenEntry {
    float f;
    int64_t cell;
    uint64_t order;
};

// The standard heap functions keep the greatest element in front, so ordering by "comes later"
// puts the smallest `f` there.
struct NavOpenLater {
    bool operator()(const NavOpenEntry& a, const NavOpenEntry& b) const {
        return a.f > b.f || (a.f == b.f && a.order > b.order);
    }
};

// Storage kept between searches on the same thread: enemies ask for paths
// every few frames, and a fresh 64 x 64 search would otherwise allocate its
// cell state and grow its open list each time.
struct NavSearchScratch {
    std::vector<NavSearchCell> cells;
    std::vector<NavOpenEntry> open;
    uint32_t stamp = 0;

    void begin(std::size_t count) {
        // Stamp 0 marks untouched cells and is not used by a search. Clearing at the maximum value
        // keeps a wrapped stamp from matching marks left by old searches.
        if (cells.size() != count || stamp == std::numeric_limits<uint32_t>::max()) {
            cells.assign(count, NavSearchCell{-1, 0, 0, 0});
            stamp = 0;
        }
        ++stamp;
        open.clear();
    }
};

thread_local NavSearchScratch navSearchScratch;

} // namespace

std::optional<std::vector<Tile>> NavGrid::path(Tile from, Tile to, int maxNodes) const {
    if (!contains(to.x, to.y)) return std::nullopt;
    // Tested before the walkable check has its say, so a goal equal to the start gives an empty
    // path even on a blocked cell, provided it is inside the grid.
    const bool same = from == to;
    if (!isWalkable(to.x, to.y) && !same) return std::nullopt;
    if (same) return std::vector<Tile>{};
    // The start only has to be inside: it may be solid or a hazard, and the search can still step
    // out of it.
    if (!contains(from.x, from.y)) return std::nullopt;

    NavSearchScratch& scratch = navSearchScratch;
    scratch.begin(std::size_t(width * height));
    NavSearchCell* const state = scratch.cells.data();
    std::vector<NavOpenEntry>& open = scratch.open;
    const uint32_t stamp = scratch.stamp;
    const uint8_t* const solidCells = solid.data();
    const uint8_t* const hazardCells = hazard.data();
    // Distance over open ground with eight directions. For dx = 3 and dy = 1 it gives 3 + 0.4142 =
    // 3.4142, the cost of two straight moves and one diagonal.
    auto h = [&](int64_t x, int64_t y) {
        const float dx = float(std::llabs(x - to.x)), dy = float(std::llabs(y - to.y));
        return std::max(dx, dy) + 0.4142f * std::min(dx, dy);
    };
    const int64_t start = int64_t(index(from.x, from.y)), goal = int64_t(index(to.x, to.y));
    state[start] = {-1, 0, stamp, 0};
    uint64_t pushed = 0;
    open.push_back({h(from.x, from.y), start, pushed++});
    int64_t expanded = 0;
    while (!open.empty()) {
        std::pop_heap(open.begin(), open.end(), NavOpenLater{});
        const int64_t cell = open.back().cell;
        open.pop_back();
        NavSearchCell& current = state[cell];
        // A cheaper route pushes a second entry instead of changing the first, so a cell can be
        // popped again after it is closed. The stale entry is dropped here.
        if (current.closed == stamp) continue;
        current.closed = stamp;
        if (cell == goal) break;
        // The goal leaves the loop before this count, so with `maxNodes` 1 the start is expanded
        // and an adjacent goal can still be found.
        if (++expanded > maxNodes) return std::nullopt;
        const int64_t y = cell / width, x = cell - y * width;
        // The 3 x 3 block's walkable cells, read once for the eight moves and
        // the corner rule.
        bool walkable[3][3];
        for (int64_t dy = -1; dy <= 1; ++dy)
            for (int64_t dx = -1; dx <= 1; ++dx) {
                const int64_t nx = x + dx, ny = y + dy;
                const bool inside = nx >= 0 && ny >= 0 && nx < width && ny < height;
                const int64_t n = cell + dx + dy * width;
                // `n` may lie outside the lists at the grid's edge; `inside` is evaluated first,
                // so it is not used as an index then.
                walkable[dy + 1][dx + 1] = inside && !(solidCells[n] | hazardCells[n]);
            }
        const float base = current.g;
        for (int64_t dy = -1; dy <= 1; ++dy) {
            for (int64_t dx = -1; dx <= 1; ++dx) {
                if (dx == 0 && dy == 0) continue;
                if (!walkable[dy + 1][dx + 1]) continue;
                const bool diagonal = dx != 0 && dy != 0;
                // Both straight neighbours must be open. A move to (+1, +1) needs (+1, 0) and (0,
                // +1) walkable.
                if (diagonal && (!walkable[1][dx + 1] || !walkable[dy + 1][1])) continue;
                const int64_t n = cell + dx + dy * width;
                NavSearchCell& next = state[n];
                if (next.closed == stamp) continue;
                const float cost = base + (diagonal ? 1.4142f : 1.0f);
                if (next.seen != stamp || cost < next.g) {
                    next.parent = cell;
                    next.g = cost;
                    next.seen = stamp;
                    open.push_back({cost + h(x + dx, y + dy), n, pushed++});
                    std::push_heap(open.begin(), open.end(), NavOpenLater{});
                }
            }
        }
    }
    if (state[goal].seen != stamp) return std::nullopt;
    std::size_t steps = 0;
    // Counts the steps first so that the second walk can fill the list from its end, which puts
    // the tiles in walking order without a reversal.
    for (int64_t c = goal; c != start; c = state[c].parent) ++steps;
    std::vector<Tile> tiles(steps);
    std::size_t slot = steps;
    for (int64_t c = goal; c != start; c = state[c].parent)
        tiles[--slot] = {int32_t(c % width), int32_t(c / width)};
    return tiles;
}

bool NavGrid::lineOfSight(quarn::vec2 a, quarn::vec2 b, bool ignoreEnd) const {
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return false;
    const float size = TileMath::size();
    const double cellLimit = double(std::numeric_limits<int32_t>::max());
    const double ax = std::floor(double(a.x) / size), ay = std::floor(double(a.y) / size);
    const double bx = std::floor(double(b.x) / size), by = std::floor(double(b.y) / size);
    // Points far outside any grid are blocked before the cells overflow.
    if (std::fabs(ax) > cellLimit || std::fabs(ay) > cellLimit || std::fabs(bx) > cellLimit ||
        std::fabs(by) > cellLimit)
        return false;
    int64_t cx = int64_t(ax), cy = int64_t(ay);
    const int64_t ex = int64_t(bx), ey = int64_t(by);
    const float dx = b.x - a.x, dy = b.y - a.y;
    const int64_t stepX = dx > 0 ? 1 : -1, stepY = dy > 0 ? 1 : -1;
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float tDeltaX = dx != 0 ? std::fabs(size / dx) : inf;
    const float tDeltaY = dy != 0 ? std::fabs(size / dy) : inf;
    // Fraction of the segment at which the next column is entered. Starting mid-tile and covering
    // 2 tiles in X, this is 0.25 and `tDeltaX` is 0.5, so the crossings fall at 0.25 and 0.75. An
    // axis without movement gets infinity.
    float tMaxX = dx > 0 ? (float(cx + 1) * size - a.x) / std::fabs(dx)
                : dx < 0 ? (a.x - float(cx) * size) / std::fabs(dx) : inf;
    float tMaxY = dy > 0 ? (float(cy + 1) * size - a.y) / std::fabs(dy)
                : dy < 0 ? (a.y - float(cy) * size) / std::fabs(dy) : inf;
    for (int budget = 512;; --budget) {
        if (cx == ex && cy == ey) return true;
        if (budget <= 0) return false;
        // On a tie, where the segment meets a corner exactly, the Y step goes first and the cell
        // it enters is tested too.
        if (tMaxX < tMaxY) {
            // A crossing beyond 1 lies past the segment's end, so the walk stops even if rounding
            // kept it from landing on the end cell.
            if (tMaxX > 1) return true;
            cx += stepX;
            tMaxX += tDeltaX;
        } else {
            if (tMaxY > 1) return true;
            cy += stepY;
            tMaxY += tDeltaY;
        }
        // Has to come before the blocking test, or an opaque end cell would fail the query.
        if (ignoreEnd && cx == ex && cy == ey) return true;
        if (!contains(cx, cy) || opaque[index(cx, cy)]) return false;
    }
}

} // namespace duskmere
