// Editing a grid map: lookups over the cell list, painting (named and
// hashed random pieces), erasing and renaming. Footprints are blocks on one
// floor, so overlap and containment are tested on their rectangles.
#include "EngineAssets/GridMaps/GridMap.h"

#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/Text/UTF8.h"

#include <algorithm>
#include <limits>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace quarn {

namespace {

// A footprint as its block: `at` and the sides after turning.
struct GridPaintBlock {
    GridCoord at;
    int64_t w = 1;
    int64_t d = 1;

    bool holds(const GridCoord& c) const {
        return c.y == at.y && c.x >= at.x && c.x < at.x + w && c.z >= at.z && c.z < at.z + d;
    }
    bool overlaps(const GridPaintBlock& o) const {
        return o.at.y == at.y && o.at.x < at.x + w && at.x < o.at.x + o.w && o.at.z < at.z + d && at.z < o.at.z + o.d;
    }
};

GridPaintBlock gridPaintBlock(const GridPiece* piece, const GridCoord& at, int64_t turns) {
    at.requireInRange();
    GridPaintBlock b{at, 1, 1};
    if (piece && piece->join) {
        b.w = b.d = piece->joinBlock();
    } else if (piece) {
        const std::array<int64_t, 2> c = piece->cells();
        b.w = c[0];
        b.d = c[1];
    }
    if (turns & 1) std::swap(b.w, b.d);
    return b;
}

// Layers of one batch as small numbers, so a scan compares integers.
struct GridPaintLayers {
    std::vector<std::string> names;
    int id(const std::string& name) {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (utf8::canonicallyEqual(names[i], name)) return int(i);
        names.push_back(name);
        return int(names.size() - 1);
    }
};

int64_t gridSaturatedFloor(float quotient) {
    if (std::optional<int64_t> v = floorToInt64(quotient)) return *v;
    if (std::isnan(quotient)) return 0;
    return quotient > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

constexpr uint64_t gridHashK = 0x9E3779B97F4A7C15ull;

uint64_t gridPaintHash(uint64_t seed, const GridCoord& c) {
    uint64_t h = seed * gridHashK;
    for (int64_t lane : {c.x, c.y, c.z}) {
        const uint64_t v = uint64_t(lane);
        h ^= v + gridHashK + (h << 6) + (h >> 2);
        h ^= h >> 30;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 27;
        h *= 0x94D049BB133111EBull;
        h ^= h >> 31;
    }
    return h;
}

} // namespace

std::optional<int64_t> GridMap::cellIndex(const GridCoord& at, std::string_view layer) const {
    for (std::size_t i = cells.size(); i-- > 0;) {
        const GridCell& c = cells[i];
        if (!utf8::canonicallyEqual(this->layer(c), layer)) continue;
        if (gridPaintBlock(piece(c.piece), c.at, quarterTurns(c.rotation)).holds(at)) return int64_t(i);
    }
    return std::nullopt;
}

std::vector<int64_t> GridMap::floors() const {
    std::set<int64_t> ys;
    for (const GridCell& c : cells) ys.insert(c.at.y);
    return {ys.begin(), ys.end()};
}

std::optional<std::pair<GridCoord, GridCoord>> GridMap::bounds() const {
    if (cells.empty()) return std::nullopt;
    GridCoord lo = cells.front().at, hi = lo;
    for (const GridCell& c : cells) {
        const GridPaintBlock b = gridPaintBlock(piece(c.piece), c.at, quarterTurns(c.rotation));
        lo = {std::min(lo.x, b.at.x), std::min(lo.y, b.at.y), std::min(lo.z, b.at.z)};
        hi = {std::max(hi.x, b.at.x + b.w - 1), std::max(hi.y, b.at.y), std::max(hi.z, b.at.z + b.d - 1)};
    }
    return std::pair{lo, hi};
}

vec3 GridMap::origin(const GridCoord& at) const {
    const vec3 c = cell();
    return {float(at.x) * c.x, float(at.y) * c.y, float(at.z) * c.z};
}

GridCoord GridMap::coord(vec3 at, int64_t floor) const {
    const vec3 c = cell();
    return {gridSaturatedFloor(at.x / c.x), floor, gridSaturatedFloor(at.z / c.z)};
}

namespace {

// Covered coordinates of a batch, per layer, pointing at the slots of the
// cells that cover them. Two blocks on one layer overlap exactly when they
// share a coordinate, so a painted block finds every cell it replaces by
// looking up its own coordinates instead of scanning the whole list.
struct GridPaintIndex {
    std::vector<std::unordered_multimap<GridCoord, uint32_t>> byLayer;

    template <class Visit>
    static void each(const GridPaintBlock& b, Visit&& visit) {
        for (int64_t z = b.at.z; z < b.at.z + b.d; ++z)
            for (int64_t x = b.at.x; x < b.at.x + b.w; ++x) visit(GridCoord{x, b.at.y, z});
    }
    std::unordered_multimap<GridCoord, uint32_t>& layer(int id) {
        if (std::size_t(id) >= byLayer.size()) byLayer.resize(std::size_t(id) + 1);
        return byLayer[std::size_t(id)];
    }
    void insert(int id, const GridPaintBlock& b, uint32_t slot) {
        auto& map = layer(id);
        each(b, [&](const GridCoord& c) { map.emplace(c, slot); });
    }
    void remove(int id, const GridPaintBlock& b, uint32_t slot) {
        auto& map = layer(id);
        each(b, [&](const GridCoord& c) {
            auto [first, last] = map.equal_range(c);
            for (auto it = first; it != last; ++it)
                if (it->second == slot) {
                    map.erase(it);
                    break;
                }
        });
    }
};

// Coordinates an index of the batch would hold, capped: past the cap the
// plain scan is cheaper than the index.
bool gridPaintIndexFits(const std::vector<std::pair<int, GridPaintBlock>>& resolved,
                        const std::vector<GridPaintBlock>& painted) {
    const std::size_t cap = 16 * (resolved.size() + painted.size()) + 4096;
    std::size_t total = 0;
    auto add = [&](const GridPaintBlock& b) {
        total += std::size_t(b.w * b.d);
        return total <= cap;
    };
    for (const auto& r : resolved)
        if (!add(r.second)) return false;
    for (const GridPaintBlock& b : painted)
        if (!add(b)) return false;
    return true;
}

} // namespace

int64_t GridMap::paint(const std::vector<PaintEntry>& entries, bool flipX, bool flipZ,
                       const std::optional<std::string>& layer) {
    if (entries.empty()) return 0;
    // Pieces do not change while painting, so each cell's layer and block
    // are resolved once and kept beside it.
    GridPaintLayers layerIds;
    std::vector<std::pair<int, GridPaintBlock>> resolved;
    resolved.reserve(cells.size() + entries.size());
    for (const GridCell& c : cells)
        resolved.push_back(
            {layerIds.id(this->layer(c)), gridPaintBlock(piece(c.piece), c.at, quarterTurns(c.rotation))});
    std::vector<std::string> targets;
    std::vector<GridPaintBlock> blocks;
    targets.reserve(entries.size());
    blocks.reserve(entries.size());
    for (const PaintEntry& e : entries) {
        const GridPiece* p = piece(e.piece);
        targets.push_back(layer && !layer->empty() ? *layer : defaultLayer(p));
        blocks.push_back(gridPaintBlock(p, e.at, quarterTurns(e.rotation)));
    }

    if (cells.size() + entries.size() <= std::numeric_limits<uint32_t>::max() &&
        gridPaintIndexFits(resolved, blocks)) {
        // Replaced cells are marked and dropped in one pass at the end, so
        // the survivors keep their order, as with a scan per entry.
        std::vector<char> live(cells.size(), 1);
        GridPaintIndex index;
        for (std::size_t i = 0; i < cells.size(); ++i)
            index.insert(resolved[i].first, resolved[i].second, uint32_t(i));
        std::vector<uint32_t> hit;
        for (std::size_t e = 0; e < entries.size(); ++e) {
            const int targetId = layerIds.id(targets[e]);
            auto& map = index.layer(targetId);
            hit.clear();
            GridPaintIndex::each(blocks[e], [&](const GridCoord& c) {
                auto [first, last] = map.equal_range(c);
                for (auto it = first; it != last; ++it) hit.push_back(it->second);
            });
            std::sort(hit.begin(), hit.end());
            hit.erase(std::unique(hit.begin(), hit.end()), hit.end());
            for (uint32_t slot : hit) {
                live[slot] = 0;
                index.remove(resolved[slot].first, resolved[slot].second, slot);
            }
            const int64_t t = quarterTurns(entries[e].rotation);
            const uint32_t slot = uint32_t(cells.size());
            cells.push_back(GridCell(entries[e].at, entries[e].piece, targets[e], t * 90, flipX, flipZ));
            resolved.push_back({targetId, blocks[e]});
            live.push_back(1);
            index.insert(targetId, blocks[e], slot);
        }
        std::size_t kept = 0;
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (live[i]) {
                if (kept != i) cells[kept] = std::move(cells[i]);
                ++kept;
            }
        cells.resize(kept);
        return int64_t(entries.size());
    }

    for (std::size_t e = 0; e < entries.size(); ++e) {
        const int targetId = layerIds.id(targets[e]);
        const int64_t t = quarterTurns(entries[e].rotation);
        const GridPaintBlock& block = blocks[e];
        std::size_t kept = 0;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (resolved[i].first == targetId && resolved[i].second.overlaps(block)) continue;
            if (kept != i) {
                cells[kept] = std::move(cells[i]);
                resolved[kept] = resolved[i];
            }
            ++kept;
        }
        cells.resize(kept);
        resolved.resize(kept);
        cells.push_back(GridCell(entries[e].at, entries[e].piece, targets[e], t * 90, flipX, flipZ));
        resolved.push_back({targetId, block});
    }
    return int64_t(entries.size());
}

int64_t GridMap::paint(const std::string& piece, const std::vector<GridCoord>& at, int64_t rotation, bool flipX,
                       bool flipZ, const std::optional<std::string>& layer) {
    std::vector<PaintEntry> entries;
    entries.reserve(at.size());
    for (const GridCoord& c : at) entries.push_back({c, piece, rotation});
    return paint(entries, flipX, flipZ, layer);
}

int64_t GridMap::paintRandom(const std::vector<std::string>& names, const std::vector<GridCoord>& at, int64_t seed,
                             int64_t rotation, bool randomRotation, const std::optional<std::string>& layer) {
    if (names.empty()) return 0;
    std::vector<PaintEntry> entries;
    entries.reserve(at.size());
    for (const GridCoord& c : at) {
        const uint64_t h = gridPaintHash(uint64_t(seed), c);
        entries.push_back({c, names[std::size_t(h % names.size())],
                           randomRotation ? int64_t((h >> 20) & 3) * 90 : rotation});
    }
    return paint(entries, false, false, layer);
}

int64_t GridMap::erase(const std::vector<GridCoord>& at, const std::optional<std::string>& layer) {
    const std::unordered_set<GridCoord> hits(at.begin(), at.end());
    for (const GridCoord& c : hits) c.requireInRange();
    const std::size_t before = cells.size();
    std::erase_if(cells, [&](const GridCell& c) {
        if (layer && !utf8::canonicallyEqual(this->layer(c), *layer)) return false;
        const GridPaintBlock b = gridPaintBlock(piece(c.piece), c.at, quarterTurns(c.rotation));
        // Whichever side is smaller is walked.
        if (std::size_t(b.w * b.d) <= hits.size()) {
            for (int64_t z = b.at.z; z < b.at.z + b.d; ++z)
                for (int64_t x = b.at.x; x < b.at.x + b.w; ++x)
                    if (hits.count({x, b.at.y, z})) return true;
            return false;
        }
        return std::any_of(hits.begin(), hits.end(), [&](const GridCoord& h) { return b.holds(h); });
    });
    return int64_t(before - cells.size());
}

void GridMap::renamePiece(const std::string& fromName, const std::string& toName) {
    // Copies: a caller may pass a piece's own name, which the first rename
    // changes.
    const std::string from = fromName, to = toName;
    if (utf8::canonicallyEqual(from, to)) return;
    auto follow = [&](std::string& name) {
        if (utf8::canonicallyEqual(name, from)) name = to;
    };
    for (GridPiece& p : pieces) {
        follow(p.name);
        if (!p.join) continue;
        for (std::string* variant : {&p.join->single, &p.join->end, &p.join->straight, &p.join->corner,
                                     &p.join->tee, &p.join->cross})
            follow(*variant);
        for (std::string& other : p.join->joinsWith) follow(other);
    }
    for (GridCell& c : cells) follow(c.piece);
}

} // namespace quarn
