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

#include <sys/mman.h>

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

// `h % d` by multiplying with a 128-bit reciprocal, exact for every 64-bit
// `h` and `d` at or above 1, and far cheaper than a division per coordinate.
struct GridPaintRemainder {
    unsigned __int128 reciprocal;
    uint64_t d;
    explicit GridPaintRemainder(uint64_t d) : reciprocal(~(unsigned __int128)0 / d + 1), d(d) {}
    uint64_t of(uint64_t h) const {
        const unsigned __int128 low = reciprocal * h;
        const unsigned __int128 bottom = (low & ~uint64_t(0)) * d;
        const unsigned __int128 top = (low >> 64) * d;
        return uint64_t((top + (bottom >> 64)) >> 64);
    }
};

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
    template <class Visit>
    void covering(int id, const GridPaintBlock& b, Visit&& visit) {
        auto& map = layer(id);
        each(b, [&](const GridCoord& c) {
            auto [first, last] = map.equal_range(c);
            for (auto it = first; it != last; ++it) visit(it->second);
        });
    }
    void insert(int id, const GridPaintBlock& b, uint32_t slot) {
        auto& map = layer(id);
        each(b, [&](const GridCoord& c) { map.emplace(c, slot); });
    }
    void insertAlone(int id, const GridPaintBlock& b, uint32_t slot) { insert(id, b, slot); }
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

// The layers and floors a batch meets, the one found last asked first.
struct GridPaintPlanes {
    std::vector<std::pair<int, int64_t>> planes;
    std::size_t lastPlane = 0;

    std::optional<std::size_t> plane(int id, int64_t y) {
        if (lastPlane < planes.size() && planes[lastPlane].first == id && planes[lastPlane].second == y)
            return lastPlane;
        for (std::size_t i = 0; i < planes.size(); ++i)
            if (planes[i].first == id && planes[i].second == y) return lastPlane = i;
        return std::nullopt;
    }
};

// What a batch and the cells it meets span, gathered in one pass to choose
// the index: the coordinates their blocks hold, their bounds, and the
// layers and floors met.
struct GridPaintExtent : GridPaintPlanes {
    // Few floors and layers in a batch; past this the hashed index is used.
    static constexpr std::size_t planeLimit = 16;

    std::size_t covered = 0;
    int64_t minX = std::numeric_limits<int64_t>::max(), minZ = minX;
    int64_t maxX = std::numeric_limits<int64_t>::min(), maxZ = maxX;
    bool tooManyPlanes = false;
    void add(int id, const GridPaintBlock& b) {
        // Blocks are at most 64 x 64, so the sum stays far inside 64 bits.
        covered += std::size_t(b.w * b.d);
        minX = std::min(minX, b.at.x);
        minZ = std::min(minZ, b.at.z);
        maxX = std::max(maxX, b.at.x + b.w - 1);
        maxZ = std::max(maxZ, b.at.z + b.d - 1);
        if (tooManyPlanes || plane(id, b.at.y)) return;
        if (planes.size() == planeLimit)
            tooManyPlanes = true;
        else
            planes.push_back({id, b.at.y});
    }
};

// The same index as a dense array over the batch's bounds, for batches whose
// blocks lie close together (a stroke, a brush, a random fill of an area):
// a lookup is an offset, neighbours share cache lines, and nothing is
// allocated per coordinate. Each array slot heads a list of the cells
// covering that coordinate.
struct GridPaintDenseIndex : GridPaintPlanes {
    static constexpr uint32_t none = std::numeric_limits<uint32_t>::max();
    struct Node {
        uint32_t slot;
        uint32_t next;
    };
    int64_t minX = 0, minZ = 0;
    std::size_t w = 0, d = 0;
    // A link below `alone` is a node; at or above it, it stands for the
    // batch cell `firstAlone + (link - alone)` by itself. A batch cell first
    // replaces everything under its block, so it is always alone there and
    // needs no node of its own.
    std::vector<uint32_t> heads;
    std::vector<Node> nodes;
    uint32_t alone = none;
    uint32_t firstAlone = 0;

    // None when the bounds hold more than `cap` coordinates. `nodeCount` is
    // the coordinates the cells before the batch cover.
    static std::optional<GridPaintDenseIndex> make(GridPaintExtent& extent, std::size_t cap, std::size_t nodeCount) {
        if (extent.tooManyPlanes || extent.planes.empty()) return std::nullopt;
        // Coordinates lie within 2^62 and footprints are small, so the
        // differences fit unsigned.
        const uint64_t w = uint64_t(extent.maxX) - uint64_t(extent.minX) + 1;
        const uint64_t d = uint64_t(extent.maxZ) - uint64_t(extent.minZ) + 1;
        uint64_t area = 0;
        if (w > cap || d > cap || __builtin_mul_overflow(w, d, &area) ||
            __builtin_mul_overflow(area, uint64_t(extent.planes.size()), &area) || area > cap)
            return std::nullopt;
        GridPaintDenseIndex index;
        index.minX = extent.minX;
        index.minZ = extent.minZ;
        index.w = std::size_t(w);
        index.d = std::size_t(d);
        index.planes = std::move(extent.planes);
        index.heads.assign(std::size_t(area), none);
        index.nodes.reserve(nodeCount);
        return index;
    }

    template <class Visit>
    void eachHead(int id, const GridPaintBlock& b, Visit&& visit) {
        const std::optional<std::size_t> p = plane(id, b.at.y);
        if (!p) return;
        const std::size_t x0 = std::size_t(uint64_t(b.at.x) - uint64_t(minX));
        const std::size_t z0 = std::size_t(uint64_t(b.at.z) - uint64_t(minZ));
        // Most blocks are one cell.
        if (b.w == 1 && b.d == 1) {
            visit(heads[(*p * d + z0) * w + x0]);
            return;
        }
        for (std::size_t z = z0; z < z0 + std::size_t(b.d); ++z) {
            const std::size_t row = (*p * d + z) * w;
            for (std::size_t x = x0; x < x0 + std::size_t(b.w); ++x) visit(heads[row + x]);
        }
    }
    template <class Visit>
    void covering(int id, const GridPaintBlock& b, Visit&& visit) {
        eachHead(id, b, [&](uint32_t head) {
            for (uint32_t n = head; n != none; n = nodes[n].next) {
                if (n >= alone) {
                    visit(firstAlone + (n - alone));
                    break;
                }
                visit(nodes[n].slot);
            }
        });
    }
    // For the cells before the batch, which may overlap each other.
    void insert(int id, const GridPaintBlock& b, uint32_t slot) {
        eachHead(id, b, [&](uint32_t& head) {
            nodes.push_back({slot, head});
            head = uint32_t(nodes.size() - 1);
        });
    }
    // For the batch's cells, in slot order, once what they cover is removed.
    void insertAlone(int id, const GridPaintBlock& b, uint32_t slot) {
        if (alone == none) {
            alone = uint32_t(nodes.size());
            firstAlone = slot;
        }
        const uint32_t link = alone + (slot - firstAlone);
        eachHead(id, b, [&](uint32_t& head) { head = link; });
    }
    void remove(int id, const GridPaintBlock& b, uint32_t slot) {
        eachHead(id, b, [&](uint32_t& head) {
            for (uint32_t* link = &head; *link != none; link = &nodes[*link].next) {
                if (*link >= alone) {
                    if (firstAlone + (*link - alone) == slot) *link = none;
                    break;
                }
                if (nodes[*link].slot == slot) {
                    *link = nodes[*link].next;
                    break;
                }
            }
        });
    }
};

// One name of a batch, looked up once: its piece, the layer its cells go to
// and its block's sides before turning.
struct GridPaintName {
    std::string layer;
    int layerId = -1;
    int64_t w = 1;
    int64_t d = 1;
    // The name's cells are copies of this, placed and turned.
    GridCell cell;

    GridPaintBlock block(const GridCoord& at, int64_t turns) const {
        return (turns & 1) ? GridPaintBlock{at, d, w} : GridPaintBlock{at, w, d};
    }
};

// Which name a coordinate of the batch takes and its quarter turns (0...3).
struct GridPaintPick {
    std::size_t name = 0;
    int64_t turns = 0;
};

// Every cell of a batch is written, most of them into fresh memory: one call
// that maps those pages writable costs far less than a fault for each 4 KiB.
// Kernels without it refuse, and the pages fault in as they are written.
void gridPrefault(void* bytes, std::size_t count) {
#ifdef MADV_POPULATE_WRITE
    constexpr uintptr_t page = 4096;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(bytes) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(bytes) + count) & ~(page - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#else
    (void)bytes;
    (void)count;
#endif
}

// Paints `at[e]` with the name and turns `pick(e)` gives, in order. Nothing
// is kept per coordinate: the pick is asked again for the few cells of the
// batch that a later coordinate replaces. `fixedTurns` holds the turns every
// pick gives, when that is so.
template <class Pick>
int64_t gridPaintBatch(GridMap& map, const std::vector<GridCoord>& at, const std::vector<std::string>& names,
                       const Pick& pick, std::optional<int64_t> fixedTurns, bool flipX, bool flipZ,
                       const std::optional<std::string>& layer) {
    std::vector<GridCell>& cells = map.cells;
    const std::size_t count = at.size();
    if (count == 0) return 0;
    // Pieces do not change while painting, so each cell's layer and block
    // are resolved once and kept beside it.
    GridPaintLayers layerIds;
    std::vector<std::pair<int, GridPaintBlock>> resolved;
    resolved.reserve(cells.size());
    for (const GridCell& c : cells)
        resolved.push_back(
            {layerIds.id(map.layer(c)), gridPaintBlock(map.piece(c.piece), c.at, GridMap::quarterTurns(c.rotation))});

    // Names are looked up when first picked, so a long list costs nothing
    // for the names a short batch never takes.
    std::vector<GridPaintName> table(names.size());
    auto named = [&](std::size_t i) -> const GridPaintName& {
        GridPaintName& n = table[i];
        if (n.layerId < 0) {
            const GridPiece* piece = map.piece(names[i]);
            n.layer = layer && !layer->empty() ? *layer : map.defaultLayer(piece);
            n.layerId = layerIds.id(n.layer);
            n.cell.piece = names[i];
            n.cell.layer = n.layer;
            n.cell.flipX = flipX;
            n.cell.flipZ = flipZ;
            const GridPaintBlock b = gridPaintBlock(piece, GridCoord{}, 0);
            n.w = b.w;
            n.d = b.d;
        }
        return n;
    };
    // When every name gives the same layer and block, the bounds need no
    // picks at all.
    bool uniform = names.size() <= count;
    if (uniform)
        for (std::size_t i = 0; i < names.size() && uniform; ++i) {
            const GridPaintName& n = named(i);
            const GridPaintName& first = named(0);
            uniform = n.layerId == first.layerId && n.w == first.w && n.d == first.d &&
                      (fixedTurns || n.w == n.d);
        }

    GridPaintExtent extent;
    for (const auto& r : resolved) extent.add(r.first, r.second);
    const std::size_t coveredByCells = extent.covered;
    for (std::size_t e = 0; e < count; ++e) {
        at[e].requireInRange();
        if (uniform) {
            const GridPaintName& n = table[0];
            extent.add(n.layerId, n.block(at[e], fixedTurns.value_or(0)));
        } else {
            const GridPaintPick p = pick(e);
            const GridPaintName& n = named(p.name);
            extent.add(n.layerId, n.block(at[e], p.turns));
        }
    }

    auto paintCell = [&](std::size_t e, const GridPaintName& n, int64_t turns) {
        GridCell& c = cells.emplace_back(n.cell);
        c.at = at[e];
        c.rotation = turns * 90;
    };

    // Past the cap the plain scan is cheaper than an index.
    const std::size_t cap = 16 * (resolved.size() + count) + 4096;
    if (cells.size() + count <= std::numeric_limits<uint32_t>::max() && extent.covered <= cap) {
        auto run = [&](auto& index) {
            // Cells past `existing` are the batch's own.
            const std::size_t existing = cells.size();
            // Replaced cells are listed and dropped in one pass at the end,
            // so the survivors keep their order, as with a scan per entry.
            // A fill of empty ground replaces nothing and skips the pass.
            std::vector<uint32_t> dead;
            cells.reserve(existing + count);
            gridPrefault(cells.data() + existing, count * sizeof(GridCell));
            for (std::size_t i = 0; i < existing; ++i)
                index.insert(resolved[i].first, resolved[i].second, uint32_t(i));
            std::vector<uint32_t> hit;
            // Picks are worked out a run ahead, so the hashing of
            // neighbouring coordinates overlaps.
            std::array<GridPaintPick, 64> ahead;
            for (std::size_t e = 0; e < count; ++e) {
                if (e % ahead.size() == 0)
                    for (std::size_t i = e; i < std::min(count, e + ahead.size()); ++i) ahead[i - e] = pick(i);
                const GridPaintPick p = ahead[e % ahead.size()];
                const GridPaintName& n = named(p.name);
                const GridPaintBlock b = n.block(at[e], p.turns);
                hit.clear();
                index.covering(n.layerId, b, [&](uint32_t slot) { hit.push_back(slot); });
                if (hit.size() > 1) {
                    std::sort(hit.begin(), hit.end());
                    hit.erase(std::unique(hit.begin(), hit.end()), hit.end());
                }
                for (uint32_t slot : hit) {
                    dead.push_back(slot);
                    if (slot < existing) {
                        index.remove(resolved[slot].first, resolved[slot].second, slot);
                    } else {
                        const std::size_t earlier = slot - existing;
                        const GridPaintPick q = pick(earlier);
                        const GridPaintName& m = named(q.name);
                        index.remove(m.layerId, m.block(at[earlier], q.turns), slot);
                    }
                }
                const uint32_t slot = uint32_t(cells.size());
                paintCell(e, n, p.turns);
                index.insertAlone(n.layerId, b, slot);
            }
            if (dead.empty()) return;
            // A slot leaves the index when replaced, so none is listed twice.
            std::sort(dead.begin(), dead.end());
            std::size_t kept = dead.front(), next = 0;
            for (std::size_t i = kept; i < cells.size(); ++i) {
                if (next < dead.size() && dead[next] == i) {
                    ++next;
                    continue;
                }
                cells[kept++] = std::move(cells[i]);
            }
            cells.resize(kept);
        };
        if (std::optional<GridPaintDenseIndex> dense = GridPaintDenseIndex::make(extent, cap, coveredByCells)) {
            run(*dense);
        } else {
            GridPaintIndex index;
            run(index);
        }
        return int64_t(count);
    }

    for (std::size_t e = 0; e < count; ++e) {
        const GridPaintPick p = pick(e);
        const GridPaintName& n = named(p.name);
        const GridPaintBlock block = n.block(at[e], p.turns);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (resolved[i].first == n.layerId && resolved[i].second.overlaps(block)) continue;
            if (kept != i) {
                cells[kept] = std::move(cells[i]);
                resolved[kept] = resolved[i];
            }
            ++kept;
        }
        cells.resize(kept);
        resolved.resize(kept);
        paintCell(e, n, p.turns);
        resolved.push_back({n.layerId, block});
    }
    return int64_t(count);
}

} // namespace

int64_t GridMap::paint(const std::string& piece, const std::vector<GridCoord>& at, int64_t rotation, bool flipX,
                       bool flipZ, const std::optional<std::string>& layer) {
    // Held apart from the cells: the name may be one of theirs, which
    // painting moves.
    const std::vector<std::string> names{piece};
    const int64_t turns = quarterTurns(rotation);
    return gridPaintBatch(*this, at, names, [turns](std::size_t) { return GridPaintPick{0, turns}; }, turns, flipX,
                          flipZ, layer);
}

int64_t GridMap::paintRandom(const std::vector<std::string>& names, const std::vector<GridCoord>& at, int64_t seed,
                             int64_t rotation, bool randomRotation, const std::optional<std::string>& layer) {
    if (names.empty()) return 0;
    // Cells copy from these: the caller's names may live in the map.
    const std::vector<std::string> held = names;
    const int64_t turns = quarterTurns(rotation);
    const GridPaintRemainder remainder(held.size());
    auto pick = [&](std::size_t e) {
        const uint64_t h = gridPaintHash(uint64_t(seed), at[e]);
        return GridPaintPick{std::size_t(remainder.of(h)), randomRotation ? int64_t((h >> 20) & 3) : turns};
    };
    return gridPaintBatch(*this, at, held, pick, randomRotation ? std::nullopt : std::optional<int64_t>(turns),
                          false, false, layer);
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
