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

void NavGrid::setSolid(int64_t x, int64_t y, bool on) {
    if (contains(x, y)) solid[index(x, y)] = on ? 1 : 0;
}

std::optional<std::vector<Tile>> NavGrid::path(Tile from, Tile to, int maxNodes) const {
    if (!contains(to.x, to.y)) return std::nullopt;
    const bool same = from == to;
    if (!isWalkable(to.x, to.y) && !same) return std::nullopt;
    if (same) return std::vector<Tile>{};
    if (!contains(from.x, from.y)) return std::nullopt;

    const std::size_t cells = std::size_t(width * height);
    std::vector<float> g(cells, std::numeric_limits<float>::infinity());
    std::vector<int64_t> parent(cells, -1);
    std::vector<uint8_t> closed(cells, 0);
    struct Open {
        float f;
        int64_t cell;
    };
    std::vector<Open> open;
    auto h = [&](int64_t x, int64_t y) {
        const float dx = float(std::llabs(x - to.x)), dy = float(std::llabs(y - to.y));
        return std::max(dx, dy) + 0.4142f * std::min(dx, dy);
    };
    const int64_t start = int64_t(index(from.x, from.y)), goal = int64_t(index(to.x, to.y));
    g[std::size_t(start)] = 0;
    open.push_back({h(from.x, from.y), start});
    int64_t expanded = 0;
    while (!open.empty()) {
        // Linear scan for the smallest f; the earliest of equals wins and the
        // rest keep their order.
        std::size_t best = 0;
        for (std::size_t i = 1; i < open.size(); ++i)
            if (open[i].f < open[best].f) best = i;
        const int64_t cell = open[best].cell;
        open.erase(open.begin() + std::ptrdiff_t(best));
        if (closed[std::size_t(cell)]) continue;
        closed[std::size_t(cell)] = 1;
        if (cell == goal) break;
        if (++expanded > maxNodes) return std::nullopt;
        const int64_t x = cell % width, y = cell / width;
        for (int64_t dy = -1; dy <= 1; ++dy) {
            for (int64_t dx = -1; dx <= 1; ++dx) {
                if (dx == 0 && dy == 0) continue;
                const int64_t nx = x + dx, ny = y + dy;
                if (!isWalkable(nx, ny)) continue;
                const bool diagonal = dx != 0 && dy != 0;
                if (diagonal && (!isWalkable(x + dx, y) || !isWalkable(x, y + dy))) continue;
                const std::size_t n = index(nx, ny);
                if (closed[n]) continue;
                const float cost = g[std::size_t(cell)] + (diagonal ? 1.4142f : 1.0f);
                if (cost < g[n]) {
                    g[n] = cost;
                    parent[n] = cell;
                    open.push_back({cost + h(nx, ny), int64_t(n)});
                }
            }
        }
    }
    if (parent[std::size_t(goal)] < 0) return std::nullopt;
    std::vector<Tile> tiles;
    for (int64_t c = goal; c != start; c = parent[std::size_t(c)])
        tiles.push_back({int32_t(c % width), int32_t(c / width)});
    return std::vector<Tile>(tiles.rbegin(), tiles.rend());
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
    float tMaxX = dx > 0 ? (float(cx + 1) * size - a.x) / std::fabs(dx)
                : dx < 0 ? (a.x - float(cx) * size) / std::fabs(dx) : inf;
    float tMaxY = dy > 0 ? (float(cy + 1) * size - a.y) / std::fabs(dy)
                : dy < 0 ? (a.y - float(cy) * size) / std::fabs(dy) : inf;
    for (int budget = 512;; --budget) {
        if (cx == ex && cy == ey) return true;
        if (budget <= 0) return false;
        if (tMaxX < tMaxY) {
            if (tMaxX > 1) return true;
            cx += stepX;
            tMaxX += tDeltaX;
        } else {
            if (tMaxY > 1) return true;
            cy += stepY;
            tMaxY += tDeltaY;
        }
        if (ignoreEnd && cx == ex && cy == ey) return true;
        if (!contains(cx, cy) || opaque[index(cx, cy)]) return false;
    }
}

} // namespace duskmere
