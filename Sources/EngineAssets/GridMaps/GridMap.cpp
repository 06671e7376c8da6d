/*
 * Reads and writes the parts of a grid map and holds the lookups and cell geometry used to lay its
 * pieces out. Pieces and cells are first tried directly on the JSON tree, and whatever does not
 * fit goes to the generic decoder, which also raises the errors. Sizes and footprints keep the
 * values they were given and are brought into range by accessors on use. The geometry methods
 * share one convention for origin, turning and side order, so a change to one touches the others.
 */
#include "EngineAssets/GridMaps/GridMap.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONPlainValue.h"
#include "EngineScene/JSON/JSONValueCoder.h"

#include <algorithm>
#include <cmath>

namespace quarn {

using componentCoding::readDefaulted;

// MARK: Coordinates

std::string GridCoord::description() const {
    return "[" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + "]";
}

void GridCoord::encode(Encoder& encoder) const {
    UnkeyedEncodingContainer c = encoder.unkeyedContainer();
    c.encode(x);
    c.encode(y);
    c.encode(z);
}

// Lenient about length: [5] reads as 5, 0, 0, a null lane as 0, and lanes past the third are
// ignored.
GridCoord GridCoord::decode(Decoder& decoder) {
    UnkeyedDecodingContainer c = decoder.unkeyedContainer();
    int64_t lanes[3] = {0, 0, 0};
    for (int64_t& lane : lanes) {
        if (c.isAtEnd()) break;
        lane = c.decodeIfPresent<int64_t>().value_or(0);
    }
    // Later code adds up to 64 to a coordinate; the limit leaves room for that in 64 bits.
    for (int64_t lane : lanes)
        if (lane > limit || lane < -limit)
            throw DecodingError::dataCorrupted(decoder.codingPath(), "Grid coordinate beyond 2^62.");
    return {lanes[0], lanes[1], lanes[2]};
}

// MARK: Colliders and joins

std::string_view EnumText<GridPieceCollider>::name(GridPieceCollider value) {
    switch (value) {
    case GridPieceCollider::auto_: return "auto";
    case GridPieceCollider::mesh: return "mesh";
    case GridPieceCollider::box: return "box";
    case GridPieceCollider::none: return "none";
    }
    return "auto";
}

// Empty fields are left out, so a position in the result does not tell which shape it serves;
// `field` does.
std::vector<std::string> GridJoin::variants() const {
    std::vector<std::string> out;
    for (const std::string* name : {&single, &end, &straight, &corner, &tee, &cross})
        if (!name->empty()) out.push_back(*name);
    return out;
}

const std::string& GridJoin::field(GridJoinVariant variant) const {
    switch (variant) {
    case GridJoinVariant::single: return single;
    case GridJoinVariant::end: return end;
    case GridJoinVariant::straight: return straight;
    case GridJoinVariant::corner: return corner;
    case GridJoinVariant::tee: return tee;
    case GridJoinVariant::cross: return cross;
    }
    return single;
}

void GridJoin::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(single, "single");
    c.encode(end, "end");
    c.encode(straight, "straight");
    c.encode(corner, "corner");
    c.encode(tee, "tee");
    c.encode(cross, "cross");
    c.encode(joinsWith, "joinsWith");
}

GridJoin GridJoin::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    GridJoin j;
    readDefaulted(c, "single", j.single);
    readDefaulted(c, "end", j.end);
    readDefaulted(c, "straight", j.straight);
    readDefaulted(c, "corner", j.corner);
    readDefaulted(c, "tee", j.tee);
    readDefaulted(c, "cross", j.cross);
    readDefaulted(c, "joinsWith", j.joinsWith);
    return j;
}

// MARK: Pieces

namespace {

// Keeps a footprint within 64 by 64 cells: 0 and negative lanes become 1, and 100 becomes 64.
// `blockSides` rejects sizes above 64, so the two bounds belong together.
int64_t gridFootprintLane(int64_t lane) { return std::clamp<int64_t>(lane, 1, 64); }

// Exactly two integers.
struct GridFootprintCoding {
    std::array<int64_t, 2> lanes{1, 1};
    void encode(Encoder& encoder) const {
        UnkeyedEncodingContainer c = encoder.unkeyedContainer();
        c.encode(lanes[0]);
        c.encode(lanes[1]);
    }
    static GridFootprintCoding decode(Decoder& decoder) {
        UnkeyedDecodingContainer c = decoder.unkeyedContainer();
        // Stricter than a coordinate: a list of another length fails, and so does one whose count
        // is unknown, since an empty optional does not equal 2.
        if (c.count() != std::optional<int64_t>(2))
            throw DecodingError::dataCorrupted(decoder.codingPath(), "Expected vector with exactly 2 elements.");
        GridFootprintCoding f;
        f.lanes[0] = c.decode<int64_t>();
        f.lanes[1] = c.decode<int64_t>();
        return f;
    }
};

} // namespace

// Clamps on use and leaves `footprint` alone, so saving writes back the numbers that were read.
std::array<int64_t, 2> GridPiece::cells() const {
    return {gridFootprintLane(footprint[0]), gridFootprintLane(footprint[1])};
}

// An auto piece fills a square, so turning it does not change the cells it covers: a footprint of
// 1 by 3 makes a block of 3.
int64_t GridPiece::joinBlock() const {
    const std::array<int64_t, 2> c = cells();
    return std::max(c[0], c[1]);
}

// One non-finite lane replaces the whole vector, while the stored field stays as it is.
// `fieldWarnings` describes these same fallbacks, so the two must be changed together.
vec3 GridPiece::placedOffset() const { return isFinite(offset) ? offset : vec3(0, 0, 0); }
float GridPiece::placedRotation() const { return std::isfinite(rotation) ? rotation : 0.0f; }
vec3 GridPiece::placedScale() const { return isFinite(scale) ? scale : vec3(1, 1, 1); }

std::vector<std::string> GridPiece::fieldWarnings() const {
    std::vector<std::string> warnings;
    // Sides of zero or less take the footprint's extent too, yet get no warning; the starter floor
    // relies on that.
    if (!isFinite(size)) warnings.push_back("size is not finite; its footprint's extent is used for those sides");
    if (!isFinite(offset)) warnings.push_back("offset is not finite; [0, 0, 0] is used");
    if (!std::isfinite(rotation)) warnings.push_back("rotation is not finite; 0 is used");
    if (!isFinite(scale)) warnings.push_back("scale is not finite; [1, 1, 1] is used");
    return warnings;
}

void GridPiece::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(name, "name");
    c.encode(asset, "asset");
    c.encode(material, "material");
    c.encode(GridFootprintCoding{footprint}, "footprint");
    c.encode(size, "size");
    c.encode(offset, "offset");
    c.encode(rotation, "rotation");
    c.encode(scale, "scale");
    c.encode(layer, "layer");
    c.encode(collider, "collider");
    c.encodeIfPresent(join, "join");
}

namespace {

bool plainGridVector(const JSONValue& v, vec3& out) {
    const JSONArray* lanes = v.asArray();
    if (!lanes || lanes->size() != 3) return false;
    // A failure may leave `out` half written; the piece it belongs to is then dropped and read
    // afresh.
    for (std::size_t i = 0; i < 3; ++i)
        if (!plainJSON::take((*lanes)[i], out[int(i)])) return false;
    return true;
}

// A piece read straight from a JSON tree when every field it names has its
// common form and it has no join; false hands it to the generic reading,
// which also gives the errors. Null reads as absent, as there.
bool plainGridPiece(const JSONValue& value, GridPiece& piece) {
    const JSONObject* object = value.asObject();
    if (!object) return false;
    for (const JSONMember& m : *object) {
        const std::string_view key = m.key;
        const JSONValue& v = m.value;
        if (v.isNull()) continue;
        // Stays true for a key not listed below, so unknown members are passed over without
        // leaving the fast path.
        bool read = true;
        if (key == "name") read = plainJSON::take(v, piece.name);
        else if (key == "asset") read = plainJSON::take(v, piece.asset);
        else if (key == "material") read = plainJSON::take(v, piece.material);
        else if (key == "layer") read = plainJSON::take(v, piece.layer);
        else if (key == "size") read = plainGridVector(v, piece.size);
        else if (key == "offset") read = plainGridVector(v, piece.offset);
        else if (key == "scale") read = plainGridVector(v, piece.scale);
        else if (key == "rotation") read = plainJSON::take(v, piece.rotation);
        else if (key == "footprint") {
            const JSONArray* lanes = v.asArray();
            const int64_t* x = lanes && lanes->size() == 2 ? (*lanes)[0].asInt() : nullptr;
            const int64_t* z = lanes && lanes->size() == 2 ? (*lanes)[1].asInt() : nullptr;
            read = x && z;
            if (read) piece.footprint = {*x, *z};
        } else if (key == "collider") {
            const std::string* s = v.asString();
            const std::optional<GridPieceCollider> collider = s ? EnumText<GridPieceCollider>::fromName(*s) : std::nullopt;
            read = collider.has_value();
            if (read) piece.collider = *collider;
        } else if (key == "join") {
            read = false;
        }
        if (!read) return false;
    }
    return true;
}

} // namespace

GridPiece GridPiece::decode(Decoder& decoder) {
    // A library is read far faster from the tree itself.
    if (auto* tree = dynamic_cast<JSONTreeDecoder*>(&decoder)) {
        GridPiece piece;
        if (plainGridPiece(tree->value(), piece)) return piece;
    }
    KeyedDecodingContainer c = decoder.container();
    GridPiece p;
    readDefaulted(c, "name", p.name);
    readDefaulted(c, "asset", p.asset);
    readDefaulted(c, "material", p.material);
    if (std::optional<GridFootprintCoding> f = c.decodeIfPresent<GridFootprintCoding>("footprint"))
        p.footprint = f->lanes;
    readDefaulted(c, "size", p.size);
    readDefaulted(c, "offset", p.offset);
    readDefaulted(c, "rotation", p.rotation);
    readDefaulted(c, "scale", p.scale);
    readDefaulted(c, "layer", p.layer);
    readDefaulted(c, "collider", p.collider);
    p.join = c.decodeIfPresent<GridJoin>("join");
    return p;
}

// MARK: Cells

GridCell::GridCell(GridCoord at, std::string piece, std::string layer, int64_t rotation, bool flipX, bool flipZ)
    : at(at), piece(std::move(piece)), layer(std::move(layer)), rotation(GridMap::quarterTurns(rotation) * 90),
      flipX(flipX), flipZ(flipZ) {}

// Position and piece are written every time, the rest only when it differs from the plain case, so
// a simple cell takes two keys.
void GridCell::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(at, "at");
    c.encode(piece, "piece");
    if (!layer.empty()) c.encode(layer, "layer");
    if (rotation != 0) c.encode(rotation, "rotation");
    if (flipX) c.encode(true, "flipX");
    if (flipZ) c.encode(true, "flipZ");
}

namespace {

// A cell read straight from a JSON tree when every field it names has its
// common form (integers, texts, booleans, an in-range "at"); false hands the
// cell to the generic reading, which also gives the errors.
bool plainGridCell(const JSONValue& value, GridCell& cell) {
    const JSONObject* object = value.asObject();
    if (!object) return false;
    // One pass over the members instead of a search per field; the first of
    // a repeated key counts, as a search finds it.
    const JSONValue *at = nullptr, *piece = nullptr, *layer = nullptr, *rotation = nullptr, *flipX = nullptr,
                    *flipZ = nullptr;
    for (const JSONMember& m : *object) {
        const std::string_view key = m.key;
        const JSONValue** slot = key == "at"         ? &at
                                 : key == "piece"    ? &piece
                                 : key == "layer"    ? &layer
                                 : key == "rotation" ? &rotation
                                 : key == "flipX"    ? &flipX
                                 : key == "flipZ"    ? &flipZ
                                                     : nullptr;
        if (slot && !*slot) *slot = &m.value;
    }
    if (at && !at->isNull()) {
        const JSONArray* lanes = at->asArray();
        if (!lanes) return false;
        int64_t read[3] = {0, 0, 0};
        // Same leniency as `GridCoord::decode`: short lists are filled with 0 and extra lanes
        // ignored. Both paths must agree, or a cell's position would depend on how its other
        // fields are written.
        for (std::size_t i = 0; i < 3 && i < lanes->size(); ++i) {
            const JSONValue& lane = (*lanes)[i];
            if (lane.isNull()) continue;
            const int64_t* n = lane.asInt();
            if (!n || *n > GridCoord::limit || *n < -GridCoord::limit) return false;
            read[i] = *n;
        }
        cell.at = {read[0], read[1], read[2]};
    }
    // True means nothing is wrong: an absent or null member leaves the default in place, and only
    // a value of another type gives false.
    const auto text = [](const JSONValue* v, std::string& into) {
        if (!v || v->isNull()) return true;
        const std::string* s = v->asString();
        if (s) into = *s;
        return s != nullptr;
    };
    const auto flag = [](const JSONValue* v, bool& into) {
        if (!v || v->isNull()) return true;
        const bool* b = v->asBool();
        if (b) into = *b;
        return b != nullptr;
    };
    if (!text(piece, cell.piece) || !text(layer, cell.layer)) return false;
    if (rotation && !rotation->isNull()) {
        const int64_t* n = rotation->asInt();
        if (!n) return false;
        // Stored as 0, 90, 180 or 270: 450 becomes 90 and -90 becomes 270.
        cell.rotation = GridMap::quarterTurns(*n) * 90;
    }
    return flag(flipX, cell.flipX) && flag(flipZ, cell.flipZ);
}

// The map's "cells" when every one is plain, read straight from the tree
// without a decoder per cell; false leaves the list to the generic reading,
// which then reads the same cells or gives its errors.
bool plainGridCells(Decoder& decoder, std::vector<GridCell>& cells) {
    auto* tree = dynamic_cast<JSONTreeDecoder*>(&decoder);
    const JSONObject* object = tree ? tree->value().asObject() : nullptr;
    const JSONValue* list = object ? object->find("cells") : nullptr;
    const JSONArray* array = list ? list->asArray() : nullptr;
    if (!array) return false;
    // Gathered apart, so `cells` is untouched if a later cell turns out not to be plain. One such
    // cell sends the entire list to the generic reading.
    std::vector<GridCell> out;
    out.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
        GridCell cell;
        if (!plainGridCell((*array)[i], cell)) return false;
        out.push_back(std::move(cell));
    }
    cells = std::move(out);
    return true;
}

} // namespace

GridCell GridCell::decode(Decoder& decoder) {
    // Maps hold thousands of cells, read far faster from the tree itself.
    if (auto* tree = dynamic_cast<JSONTreeDecoder*>(&decoder)) {
        GridCell cell;
        if (plainGridCell(tree->value(), cell)) return cell;
    }
    KeyedDecodingContainer c = decoder.container();
    GridCell cell;
    readDefaulted(c, "at", cell.at);
    readDefaulted(c, "piece", cell.piece);
    readDefaulted(c, "layer", cell.layer);
    int64_t rotation = 0;
    readDefaulted(c, "rotation", rotation);
    cell.rotation = GridMap::quarterTurns(rotation) * 90;
    readDefaulted(c, "flipX", cell.flipX);
    readDefaulted(c, "flipZ", cell.flipZ);
    return cell;
}

// MARK: The map

FieldHintTable GridMap::fieldHints() {
    return {
        {"cellSize", FieldHints{.step = 0.1, .tooltip = "Meters per cell: x, floor height, z"}},
        {"chunkSize", FieldHints{.range = {{1, 256}},
                                 .step = 1,
                                 .tooltip = "Cells per chunk side (one collider per chunk and floor)"}},
        {"collider", FieldHints{.tooltip = "Merge the pieces' collision into one collider per chunk"}},
    };
}

void GridMap::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(cellSize, "cellSize");
    c.encode(chunkSize, "chunkSize");
    c.encode(collider, "collider");
    c.encode(layers, "layers");
    c.encode(pieces, "pieces");
    c.encode(cells, "cells");
}

GridMap GridMap::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    GridMap m;
    readDefaulted(c, "cellSize", m.cellSize);
    readDefaulted(c, "chunkSize", m.chunkSize);
    readDefaulted(c, "collider", m.collider);
    readDefaulted(c, "layers", m.layers);
    readDefaulted(c, "pieces", m.pieces);
    // The fast path looks at the tree alone and takes nothing from the container, so the key can
    // still be read through it afterwards.
    if (!plainGridCells(decoder, m.cells)) readDefaulted(c, "cells", m.cells);
    return m;
}

std::string GridMap::fileData() const { return AssetJSON::encode(*this); }

vec3 GridMap::cell() const {
    // A non-finite size would make every placement NaN.
    auto least = [](float v) { return std::isfinite(v) && v > 0.01f ? v : 0.01f; };
    return {least(cellSize.x), least(cellSize.y), least(cellSize.z)};
}

// At least 1, so the chunk lookup can divide by it.
int64_t GridMap::chunk() const { return std::clamp<int64_t>(chunkSize, 1, 256); }

std::vector<std::string> GridMap::layerNames() const {
    // A map without layers acts as if it had one called floor; `defaultLayer` makes the same
    // assumption.
    if (layers.empty()) return {"floor"};
    return layers;
}

// The first match wins, so a later piece with an equal name cannot be reached by name. The search
// is linear, which matters when it is called once per cell.
std::optional<std::size_t> GridMap::pieceIndex(std::string_view name) const {
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (utf8::canonicallyEqual(pieces[i].name, name)) return i;
    return std::nullopt;
}

// Points into `pieces`, so it may dangle once that list changes.
const GridPiece* GridMap::piece(std::string_view name) const {
    std::optional<std::size_t> i = pieceIndex(name);
    return i ? &pieces[*i] : nullptr;
}

// A piece's layer counts only if the map lists it: with layers floor and walls, a piece on props
// lands on floor. The piece's spelling is returned, not the map's, so compare the result
// canonically.
std::string GridMap::defaultLayer(const GridPiece* piece) const {
    if (layers.empty()) return "floor";
    if (piece)
        for (const std::string& name : layers)
            if (utf8::canonicallyEqual(name, piece->layer)) return piece->layer;
    return layers.front();
}

std::string GridMap::layer(const GridCell& cell) const {
    // A layer set on the cell is taken as it stands, whether or not the map lists it.
    if (!cell.layer.empty()) return cell.layer;
    return defaultLayer(piece(cell.piece));
}

int64_t GridMap::quarterTurns(int64_t degrees) {
    // Rounds to the nearest quarter, halves away from zero, then wraps: 45 gives 1, -45 gives -1 &
    // 3 = 3, and 360 gives 0.
    return int64_t(std::round(double(degrees) / 90.0)) & 3;
}

namespace {

void requireGridCoordInRange(const GridCoord& c) {
    auto inside = [](int64_t v) { return v <= GridCoord::limit && v >= -GridCoord::limit; };
    if (!inside(c.x) || !inside(c.y) || !inside(c.z)) engineFatal("grid coordinate " + c.description() + " beyond 2^62");
}

// The footprint's sides in cells, along x then z, once turned.
std::array<int64_t, 2> gridFootprintSides(const GridPiece* piece, int64_t turns) {
    // No piece means a single cell. Odd turns swap the sides, so 2 by 3 becomes 3 by 2.
    int64_t w = 1, d = 1;
    if (piece && piece->join) {
        w = d = piece->joinBlock();
    } else if (piece) {
        const std::array<int64_t, 2> c = piece->cells();
        w = c[0];
        d = c[1];
    }
    if (turns & 1) std::swap(w, d);
    return {w, d};
}

} // namespace

void GridCoord::requireInRange() const { requireGridCoordInRange(*this); }

// The origin is the corner with the lowest x and z, whatever the turn, and the footprint grows
// from it toward +x and +z. A 2 by 1 piece at [3, 0, 5] with 1 turn covers [3, 0, 5] and [3, 0,
// 6].
std::vector<GridCoord> GridMap::covered(const GridPiece* piece, const GridCoord& origin, int64_t turns) const {
    const auto [w, d] = gridFootprintSides(piece, turns);
    if (w <= 1 && d <= 1) return {origin};
    requireGridCoordInRange(origin);
    std::vector<GridCoord> out;
    out.reserve(std::size_t(w * d));
    for (int64_t z = origin.z; z < origin.z + d; ++z)
        for (int64_t x = origin.x; x < origin.x + w; ++x) out.push_back({x, origin.y, z});
    return out;
}

std::vector<GridCoord> GridMap::covered(const GridCell& cell) const {
    return covered(piece(cell.piece), cell.at, quarterTurns(cell.rotation));
}

// Lists the cells that touch each side of a square block, without the diagonal ones. The order +x,
// -z, -x, +z is that of quarter turns about +y, so the next side is the next bit of a join mask.
// At [0, 0, 0] with size 2 the first side holds [2, 0, 0] and [2, 0, 1].
std::array<std::vector<GridCoord>, 4> GridMap::blockSides(const GridCoord& origin, int64_t size) {
    if (size < 0 || size > 64) engineFatal("grid block of size " + std::to_string(size));
    std::array<std::vector<GridCoord>, 4> sides;
    if (size == 0) return sides;
    requireGridCoordInRange(origin);
    for (std::vector<GridCoord>& side : sides) side.reserve(std::size_t(size));
    for (int64_t i = 0; i < size; ++i) {
        sides[0].push_back({origin.x + size, origin.y, origin.z + i});
        sides[1].push_back({origin.x + i, origin.y, origin.z - 1});
        sides[2].push_back({origin.x - 1, origin.y, origin.z + i});
        sides[3].push_back({origin.x + i, origin.y, origin.z + size});
    }
    return sides;
}

// Finds the shape and the turns that lead from its base mask to the wanted one. A quarter turn
// moves each bit one place up, bit 3 going round to bit 0: the corner is 9, and one turn gives (18
// | 1) & 15 = 3, the sides +x and -z.
GridJoinShape GridMap::joinShape(int64_t mask) {
    static constexpr std::array<std::pair<GridJoinVariant, int>, 6> bases = {{
        {GridJoinVariant::single, 0},
        {GridJoinVariant::end, 1},
        {GridJoinVariant::straight, 5},
        {GridJoinVariant::corner, 9},
        {GridJoinVariant::tee, 13},
        {GridJoinVariant::cross, 15},
    }};
    const int wanted = int(mask & 15);
    for (const auto& [variant, base] : bases)
        for (int t = 0; t < 4; ++t) {
            const int turned = ((base << t) | (base >> (4 - t))) & 15;
            // The first hit has the fewest turns, so 10 is a straight with 1 turn, not 3, and 15 a
            // cross with none.
            if (turned == wanted) return {variant, t};
        }
    // The bases and their turns cover all sixteen masks, so the loops return before this.
    return {};
}

// Gives the middle of the covered cells in x and z, but the floor of the cell in y.
vec3 GridMap::footprintCenter(const GridPlacement& placement) const {
    if (placement.piece < 0 || std::size_t(placement.piece) >= pieces.size())
        engineFatal("grid placement of piece " + std::to_string(placement.piece) + " outside the library");
    const GridCoord& at = placement.cell.at;
    GridCoord first = at, last = at;
    // A block replaces the piece's own footprint, which for a variant may be smaller than the
    // square its auto piece fills. It is square, so turns do not matter.
    if (placement.block) {
        const int64_t b = std::clamp<int64_t>(*placement.block, 1, 64);
        requireGridCoordInRange(at);
        last = {at.x + b - 1, at.y, at.z + b - 1};
    } else {
        // The first and last cells `covered` would list, without the list.
        const auto [w, d] = gridFootprintSides(&pieces[std::size_t(placement.piece)], placement.turns);
        if (w > 1 || d > 1) {
            requireGridCoordInRange(at);
            last = {at.x + w - 1, at.y, at.z + d - 1};
        }
    }
    const vec3 c = cell();
    // Cell n spans c * n to c * (n + 1), so the middle is half of c + c * last + c * first. With
    // c.x = 2 and cells 3 to 4 that is (2 + 8 + 6) / 2 = 8, halfway from 6 to 10.
    return {(c.x + (c.x * float(last.x) + c.x * float(first.x))) * 0.5f, c.y * float(first.y),
            (c.z + (c.z * float(last.z) + c.z * float(first.z))) * 0.5f};
}

} // namespace quarn
