/*
 * Turns the cells of colliding layers into merged collider shapes and spawns entities from them.
 * Each tile-set entry is first resolved for its possible flips and turns, either to packed
 * rectangles or as a free polygon. Per layer, rectangles go into one grid of codes that the solid
 * pass and then the edge pass consume, setting merged cells to 0, while polygon cells wait in a
 * list and come last. Positions are measured from the map's bottom-left corner; the spawn origin
 * is added only in the transform.
 */
#include "EngineAssets/Tilemaps/TilemapCollision.h"

#include "EngineCore/Math/Constants.h"
#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace quarn {

// Only the shape and the one-way flag vary here. The shape's position and angle are carried by
// transform(), so the two results belong together on one entity.
Collider2D TilemapColliderShape::collider() const {
    return Collider2D(shape, {0, 0}, 0, 0.5f, 0, 1, false, isOneWay, 1, 0xFFFFFFFF);
}

Transform TilemapColliderShape::transform(vec2 origin) const {
    const Quat rotation = angle != 0 ? Quat(angle, vec3(0, 0, 1)) : Quat::identity;
    return Transform(vec3(origin.x + position.x, origin.y + position.y, 0), rotation, vec3(1));
}

namespace {

// The 16 placements a cell's flip and turn bits (16 to 19) give.
constexpr int64_t orientationCount = 16;
TileCell orientedCell(int64_t orientation) {
    return TileCell(0, (orientation & 1) != 0, (orientation & 2) != 0, orientation >> 2);
}

// A box cell's rectangle in quarter cells, with its one-way flag and facing,
// packed into 16 bits so a layer's rectangles are one small array and two
// cells merge exactly when their codes are equal. 0 is no rectangle, and a
// visited cell is set back to 0.
struct QuarterRect {
    int64_t x0, y0, x1, y1;
    bool oneWay;
    int64_t facing;

    constexpr uint16_t code() const {
        // Bit 0 is set in a real rectangle so that its code cannot be 0; an edge is 0 to 4 and
        // takes 3 bits. The full solid cell is 1 + (4 << 7) + (4 << 10) = 4609.
        return uint16_t(1 | x0 << 1 | y0 << 4 | x1 << 7 | y1 << 10 | int64_t(oneWay) << 13 | facing << 14);
    }
    static constexpr QuarterRect of(uint16_t code) {
        return {code >> 1 & 7, code >> 4 & 7, code >> 7 & 7, code >> 10 & 7, (code >> 13 & 1) != 0, code >> 14 & 3};
    }
};
// A one-way tile covering the full cell differs in bit 13, so it is kept out of the solid merge
// and becomes a platform.
constexpr uint16_t solidCode = QuarterRect{0, 0, 4, 4, false, 0}.code();

// The cell's upward direction after placing: 0 up, 1 right, 2 down, 3 left.
int64_t facingOf(const TileCell& cell) {
    // Follows the tile's vertical axis through place(), so flips and turns need no cases of their
    // own. With flip y and one turn the top middle goes to (0, 0.5) and the bottom middle to (1,
    // 0.5), which gives 3, left.
    const vec2 a = cell.place({0.5f, 1}), b = cell.place({0.5f, 0});
    const vec2 d{a.x - b.x, a.y - b.y};
    if (d.y > 0.5f) return 0;
    if (d.x > 0.5f) return 1;
    if (d.y < -0.5f) return 2;
    return 3;
}

// A quarter-cell corner; none for a point that is not finite or lies
// outside the cell.
std::optional<int64_t> quarter(float unit) {
    if (!std::isfinite(unit)) return std::nullopt;
    // Bounds snap to the nearest quarter: 0.3 becomes 1 and -0.05 becomes 0, while -0.2 rounds to
    // -1 and is refused.
    std::optional<int64_t> q = roundToInt64(double(4 * unit));
    if (!q || *q < 0 || *q > 4) return std::nullopt;
    return q;
}

// What one tile-set entry makes of a cell in each placement.
struct EntryForm {
    // Points into the map's tile list, so a form is valid only while that list is unchanged.
    const TilemapTile* tile = nullptr;
    bool isBox = false;
    std::array<uint16_t, orientationCount> codes{};
};

EntryForm formOf(const TilemapTile& tile) {
    EntryForm form;
    form.tile = &tile;
    form.isBox = isRectangle(tile.collision);
    if (!form.isBox) return form;
    const std::vector<vec2> points = outline(tile.collision, tile.points);
    for (int64_t o = 0; o < orientationCount; ++o) {
        const TileCell cell = orientedCell(o);
        // Turning can swap and mirror the corners, so the bounds are taken after placing: the
        // lower half of a cell becomes its left half after one turn.
        float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        for (const vec2& p : points) {
            const vec2 q = cell.place(p);
            minX = std::min(minX, q.x);
            minY = std::min(minY, q.y);
            maxX = std::max(maxX, q.x);
            maxY = std::max(maxY, q.y);
        }
        const auto x0 = quarter(minX), y0 = quarter(minY), x1 = quarter(maxX), y1 = quarter(maxY);
        // An orientation left out here keeps code 0, and such cells add no shape. An outline
        // without points ends up here too, its bounds still infinite.
        if (points.size() < 3 || !x0 || !y0 || !x1 || !y1) continue;
        // Facing is recorded for one-way tiles alone; in a solid one it would give equal
        // rectangles different codes and stop them merging.
        form.codes[std::size_t(o)] = QuarterRect{*x0, *y0, *x1, *y1, tile.oneWay, tile.oneWay ? facingOf(cell) : 0}.code();
    }
    return form;
}

bool finite(float v) { return std::isfinite(v); }

std::string cellName(const std::string& layer, std::string_view kind, int64_t x, int64_t y) {
    char digits[48];
    // A signed 64-bit number needs at most 20 characters, so two of them and the underscore fit in
    // 48.
    char* end = std::to_chars(digits, digits + 20, x).ptr;
    *end++ = '_';
    end = std::to_chars(end, digits + sizeof digits, y).ptr;
    std::string name;
    name.reserve(layer.size() + kind.size() + std::size_t(end - digits));
    name.append(layer).append(kind).append(digits, end);
    return name;
}

struct PolygonCell {
    int64_t x, y;
    uint32_t form;
    int64_t orientation;
};

} // namespace

std::vector<TilemapColliderShape> Tilemap::collisionShapes() const {
    // Tile index to entry, later entries winning; only indices a cell can
    // hold (its low 16 bits) are looked up.
    std::vector<EntryForm> forms;
    std::vector<int32_t> formOfTile;
    for (const TilemapTile& tile : tileset.tiles) {
        if (tile.collision == TileCollision::none || tile.index < 0 || tile.index > 0xFFFF) continue;
        if (formOfTile.empty()) formOfTile.assign(0x10000, -1);
        formOfTile[std::size_t(tile.index)] = int32_t(forms.size());
        forms.push_back(formOf(tile));
    }
    std::vector<TilemapColliderShape> shapes;
    // Past this point formOfTile has its 65536 entries, since it is filled along with the first
    // form; the lookups below rely on it.
    if (forms.empty()) return shapes;

    // The grid as `normalize()` leaves it: clamped sides, entries past a
    // short layer empty, entries past the grid ignored; no copy is made.
    const int64_t columns = cols(), rows = rowCount();
    const vec2 cell = cellSize();
    const float cw = cell.x, ch = cell.y;
    // Every entry is written for each layer before it is read.
    const std::size_t cellCount = std::size_t(columns * rows);
    std::span<uint16_t> codes(new uint16_t[cellCount], cellCount);
    const std::unique_ptr<uint16_t[]> ownedCodes(codes.data());
    std::vector<int64_t> solidsLeft(std::size_t(rows), 0), othersLeft(std::size_t(rows), 0);
    std::vector<PolygonCell> polygons;

    for (const TilemapLayer& layer : layers) {
        if (!layer.collision) continue;
        polygons.clear();
        // Per row, the solid cells and the other box cells not yet merged,
        // so that rows without any are passed over whole.
        const std::size_t stored = std::min(layer.data.size(), codes.size());
        const int64_t* data = layer.data.data();
        for (int64_t y = 0; y < rows; ++y) {
            // end can lie before begin once the data has run out; the row then reads nothing and
            // is zeroed whole. With 4 columns and 6 entries, row 1 reads 4 and 5 and clears 6 and
            // 7, and row 2 clears 8 to 11.
            const std::size_t begin = std::size_t(y * columns), end = std::min(stored, begin + std::size_t(columns));
            int64_t solids = 0, others = 0;
            for (std::size_t i = begin; i < end; ++i) {
                const int64_t value = data[i];
                uint16_t code = 0;
                const int32_t f = value < 0 ? -1 : formOfTile[std::size_t(value & 0xFFFF)];
                if (f >= 0) {
                    const int64_t orientation = value >> 16 & 15;
                    const EntryForm& form = forms[std::size_t(f)];
                    if (form.isBox) code = form.codes[std::size_t(orientation)];
                    else polygons.push_back({int64_t(i - begin), y, uint32_t(f), orientation});
                }
                codes[i] = code;
                solids += code == solidCode;
                others += code != solidCode && code != 0;
            }
            // Entries past a short layer are empty.
            if (end < begin + std::size_t(columns))
                std::fill(codes.begin() + std::ptrdiff_t(std::max(end, begin)),
                          codes.begin() + std::ptrdiff_t(begin + std::size_t(columns)), uint16_t(0));
            solidsLeft[std::size_t(y)] = solids;
            othersLeft[std::size_t(y)] = others;
        }

        // Huge cell sizes can overflow to infinity; a shape placed there is dropped.
        const auto emit = [&](TilemapColliderShape shape) {
            if (finite(shape.position.x) && finite(shape.position.y)) shapes.push_back(std::move(shape));
        };

        // Solid boxes: grown right, then down while whole rows below match.
        for (int64_t y = 0; y < rows; ++y) {
            uint16_t* row = codes.data() + y * columns;
            for (int64_t x = 0; x < columns && solidsLeft[std::size_t(y)] > 0; ++x) {
                if (row[x] != solidCode) continue;
                int64_t c = x;
                while (c + 1 < columns && row[c + 1] == solidCode) ++c;
                int64_t d = y;
                // The width found in the top row is fixed, so a lower row joins only when the
                // whole span from x to c is solid; solid cells left over beside the span start
                // boxes of their own.
                while (d + 1 < rows) {
                    const uint16_t* below = codes.data() + (d + 1) * columns;
                    if (!std::all_of(below + x, below + c + 1, [](uint16_t v) { return v == solidCode; })) break;
                    ++d;
                }
                // Clearing keeps later boxes and the edge pass from covering these cells again.
                // The row counts must fall with it, because the loops use them to leave a row
                // early.
                for (int64_t r = y; r <= d; ++r) {
                    std::fill_n(codes.data() + r * columns + x, c - x + 1, uint16_t(0));
                    solidsLeft[std::size_t(r)] -= c - x + 1;
                }
                // Rows count down but world y goes up: with 18 rows of height 1, a box over rows
                // 15 to 17 has its top at 3 and its bottom at 0.
                const float left = cw * float(x), right = cw * float(c + 1);
                const float top = ch * float(rows - y), bottom = ch * float(rows - 1 - d);
                if (left < right && bottom < top) {
                    emit({cellName(layer.name, " solid ", x, y),
                          {(left + right) / 2, (bottom + top) / 2},
                          ColliderShape2D::box({(right - left) / 2, (top - bottom) / 2}),
                          false,
                          layer.name,
                          (c - x + 1) * (d - y + 1),
                          0});
                }
                x = c;
            }
        }

        // Edges and platforms: full-width cells of equal rectangles merge
        // along a row; partial-width ones stay alone.
        for (int64_t r = 0; r < rows; ++r) {
            uint16_t* row = codes.data() + r * columns;
            for (int64_t k = 0; k < columns && othersLeft[std::size_t(r)] > 0; ++k) {
                const uint16_t code = row[k];
                if (code == 0) continue;
                const QuarterRect q = QuarterRect::of(code);
                int64_t m = k;
                // Merging narrower rectangles would fill the gaps between neighbours.
                if (q.x0 == 0 && q.x1 == 4)
                    while (m + 1 < columns && row[m + 1] == code) ++m;
                std::fill(row + k, row + m + 1, uint16_t(0));
                othersLeft[std::size_t(r)] -= m - k + 1;
                const float base = ch * float(rows - 1 - r);
                const float left = cw * float(k) + cw * float(q.x0) / 4, right = cw * float(m) + cw * float(q.x1) / 4;
                const float bottom = base + ch * float(q.y0) / 4, top = base + ch * float(q.y1) / 4;
                if (left < right && bottom < top) {
                    const float w = (right - left) / 2, h = (top - bottom) / 2;
                    // The box is turned by the angle below, so its half sizes are given in the
                    // unturned frame. A left-half rectangle in a cell of size 1 facing right has w
                    // 0.25 and h 0.5; it is built as (0.5, 0.25) and covers the left half once
                    // turned.
                    const bool sideways = q.facing == 1 || q.facing == 3;
                    emit({cellName(layer.name, q.oneWay ? " platform " : " edge ", k, r),
                          {(left + right) / 2, (bottom + top) / 2},
                          ColliderShape2D::box(sideways ? vec2(h, w) : vec2(w, h)),
                          q.oneWay,
                          layer.name,
                          m - k + 1,
                          float(q.facing) * (-pi / 2)});
                }
                k = m;
            }
        }

        // Polygons, one per cell, about the cell's centre.
        if (!(cw > 0 && ch > 0)) continue;
        for (const PolygonCell& p : polygons) {
            const TilemapTile& tile = *forms[p.form].tile;
            const TileCell placed = orientedCell(p.orientation);
            const std::vector<vec2> outlinePoints = outline(tile.collision, tile.points);
            if (outlinePoints.size() < 3) continue;
            std::vector<vec2> points;
            points.reserve(outlinePoints.size());
            for (const vec2& unit : outlinePoints) {
                const vec2 q = placed.place(unit);
                points.push_back({cw * (q.x - 0.5f), ch * (q.y - 0.5f)});
            }
            float angle = 0;
            if (tile.oneWay) {
                const int64_t facing = facingOf(placed);
                if (facing != 0) {
                    angle = float(facing) * (-pi / 2);
                    const float cosA = std::cos(angle), sinA = std::sin(angle);
                    // Turns the points back by the same angle, since the transform will turn them
                    // again. Facing right, the point (0.5, 0) becomes (0, 0.5), so the facing
                    // direction is up in the collider's own frame and the placed outline is
                    // unchanged.
                    for (vec2& point : points) point = {point.x * cosA + point.y * sinA, point.y * cosA - point.x * sinA};
                }
            }
            // A hand-written outline holding NaN, or one so large that it
            // overflows, gives no shape.
            if (!std::all_of(points.begin(), points.end(), [](const vec2& q) { return finite(q.x) && finite(q.y); }))
                continue;
            // Row y from the top is row rows - 1 - y from the bottom, so the centre of the bottom
            // row lies half a cell above 0.
            emit({cellName(layer.name, " shape ", p.x, p.y),
                  {cw * (float(p.x) + 0.5f), ch * (float(rows - 1 - p.y) + 0.5f)},
                  ColliderShape2D::polygon(std::move(points)),
                  tile.oneWay,
                  layer.name,
                  1,
                  angle});
        }
    }
    return shapes;
}

std::vector<Entity> spawnTilemapColliders(World& world, const Tilemap& map, vec2 origin) {
    assertMainThread("spawnTilemapColliders");
    std::vector<Entity> spawned;
    for (const TilemapColliderShape& shape : map.collisionShapes()) {
        const Transform transform = shape.transform(origin);
        // A finite shape can still overflow once the origin is added, and the origin itself may
        // not be finite. Such a shape is skipped, so the result may hold fewer entities than there
        // are shapes.
        if (!isFinite(transform.position)) continue;
        spawned.push_back(world.spawn(transform, Name(shape.name), shape.collider()));
    }
    return spawned;
}

} // namespace quarn
