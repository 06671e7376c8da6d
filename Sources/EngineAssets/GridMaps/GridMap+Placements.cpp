/*
 * Turns a grid map's cells into placements of library pieces, and each placement into a transform
 * and a box. Cells are first resolved to piece indices; then the names around auto pieces are
 * recorded, and last each auto cell gets a variant and a turn from its neighbours. Occupancy must
 * be complete before a neighbour is judged, hence the separate passes. A placement carries an
 * index into the piece list, so it belongs with the map that made it.
 */
#include "EngineAssets/GridMaps/GridMap.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Math/Constants.h"
#include "EngineCore/Text/UTF8.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace quarn {

namespace {

constexpr int32_t gridNoName = -1;

// Names of a map numbered by canonical text, with each text's bytes
// remembered, so most cells are settled without normalising.
class GridNameTable {
public:
    // Spellings with the same canonical key share an id. The map's size is read before the
    // insertion, so ids run 0, 1, 2 in order of first appearance and never equal `gridNoName`.
    int32_t id(const std::string& text) {
        auto raw = byBytes_.find(text);
        if (raw != byBytes_.end()) return raw->second;
        const auto [canonical, added] =
            byCanonical_.try_emplace(utf8::canonicalKey(text), int32_t(byCanonical_.size()));
        (void)added;
        byBytes_.emplace(text, canonical->second);
        return canonical->second;
    }

private:
    std::unordered_map<std::string, int32_t> byBytes_;
    std::unordered_map<std::string, int32_t> byCanonical_;
};

// Kept at the same index as its cell. Layer and name ids come from two separate tables and must
// not be compared with each other.
struct GridResolvedCell {
    // Index into the pieces, or -1 for a name the library lacks.
    int64_t piece = -1;
    int32_t layer = 0;
    int32_t name = gridNoName;
};

// Rounds toward minus infinity, where plain division rounds toward zero. With b = 16, a = -1 gives
// q = 0 and a remainder, so the result is -1; -16 divides evenly and stays -1. b must not be zero.
int64_t gridFloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

} // namespace

std::vector<GridPlacement> GridMap::placements(std::vector<std::string>& warnings) const {
    std::vector<GridPlacement> out;
    if (cells.empty()) return out;

    GridNameTable names, layerIDs;
    // Piece lookups and default layers, once per distinct text.
    std::unordered_map<std::string_view, int64_t> pieceOfName;
    std::vector<std::string> defaultLayerOf(pieces.size());
    std::vector<int32_t> defaultLayerID(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        defaultLayerOf[i] = defaultLayer(&pieces[i]);
        defaultLayerID[i] = layerIDs.id(defaultLayerOf[i]);
    }
    const std::string missingPieceLayer = defaultLayer(nullptr);
    const int32_t missingLayerID = layerIDs.id(missingPieceLayer);

    // Name and layer ids serve only the joining of auto pieces: a library
    // without one leaves them unset.
    const bool joinable = std::any_of(pieces.begin(), pieces.end(), [](const GridPiece& p) { return p.join.has_value(); });
    std::vector<GridResolvedCell> resolved(cells.size());
    bool anyAuto = false;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const GridCell& cell = cells[i];
        // The keys are views into the cells' own strings, which stay put during this const method.
        // `pieceIndex` walks the library, so its answer is kept per text.
        auto [found, added] = pieceOfName.try_emplace(cell.piece, -1);
        if (added) {
            std::optional<std::size_t> index = pieceIndex(cell.piece);
            found->second = index ? int64_t(*index) : -1;
        }
        GridResolvedCell& r = resolved[i];
        r.piece = found->second;
        if (!joinable) continue;
        // A name the library lacks still gets an id, so such a cell can be a neighbour that an
        // auto piece joins through `joinsWith`.
        r.name = names.id(cell.piece);
        if (!cell.layer.empty()) r.layer = layerIDs.id(cell.layer);
        else r.layer = r.piece >= 0 ? defaultLayerID[std::size_t(r.piece)] : missingLayerID;
        if (r.piece >= 0 && pieces[std::size_t(r.piece)].join) anyAuto = true;
    }

    // Occupancy only where some auto cell looks, so memory follows the
    // cells and their probes rather than the area the footprints cover.
    std::unordered_map<int32_t, std::unordered_map<GridCoord, int32_t>> probed;
    if (anyAuto) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const GridResolvedCell& r = resolved[i];
            if (r.piece < 0 || !pieces[std::size_t(r.piece)].join) continue;
            // Each coordinate beside an auto block becomes a key with no name yet. The next pass
            // fills in only keys that exist, so all of them must be laid down before it starts.
            std::unordered_map<GridCoord, int32_t>& layer = probed[r.layer];
            for (const std::vector<GridCoord>& side :
                 blockSides(cells[i].at, pieces[std::size_t(r.piece)].joinBlock()))
                for (const GridCoord& c : side) layer.try_emplace(c, gridNoName);
        }
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const GridResolvedCell& r = resolved[i];
            auto layer = probed.find(r.layer);
            if (layer == probed.end()) continue;
            const GridCell& cell = cells[i];
            const GridPiece* piece = r.piece >= 0 ? &pieces[std::size_t(r.piece)] : nullptr;
            int64_t w = 1, d = 1;
            if (piece) {
                const std::array<int64_t, 2> lanes = piece->cells();
                w = piece->join ? piece->joinBlock() : lanes[0];
                d = piece->join ? piece->joinBlock() : lanes[1];
                if (quarterTurns(cell.rotation) & 1) std::swap(w, d);
            }
            // Only footprints of more than one cell add to the coordinate, so only they need the
            // limit that keeps the sums within 64 bits.
            if (w * d > 1 && (std::max({cell.at.x, cell.at.y, cell.at.z}) > GridCoord::limit ||
                              std::min({cell.at.x, cell.at.y, cell.at.z}) < -GridCoord::limit))
                engineFatal("grid coordinate " + cell.at.description() + " beyond 2^62");
            std::unordered_map<GridCoord, int32_t>& occupancy = layer->second;
            // Takes whichever way has fewer steps: an 8 by 8 piece needs 64 lookups, so with 20
            // probes in the layer the probes are walked instead. Both ways write the same entries,
            // and where footprints overlap the cell later in the list wins.
            if (w * d <= int64_t(occupancy.size())) {
                for (int64_t z = 0; z < d; ++z)
                    for (int64_t x = 0; x < w; ++x) {
                        auto at = occupancy.find({cell.at.x + x, cell.at.y, cell.at.z + z});
                        if (at != occupancy.end()) at->second = r.name;
                    }
            } else {
                // A large piece among few probes: test the probes instead.
                for (auto& [c, name] : occupancy)
                    if (c.y == cell.at.y && c.x >= cell.at.x && c.x - cell.at.x < w && c.z >= cell.at.z &&
                        c.z - cell.at.z < d)
                        name = r.name;
            }
        }
    }

    std::unordered_set<std::string> missingWarned, autoWarned;
    // The joining name ids of each auto piece, made on first use.
    std::unordered_map<int64_t, std::unordered_set<int32_t>> joining;
    out.reserve(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const GridCell& cell = cells[i];
        const GridResolvedCell& r = resolved[i];
        if (r.piece < 0) {
            if (missingWarned.insert(utf8::canonicalKey(cell.piece)).second)
                warnings.push_back("no piece named '" + cell.piece + "' in the library");
            continue;
        }
        const GridPiece& piece = pieces[std::size_t(r.piece)];
        const std::string& layerName =
            !cell.layer.empty() ? cell.layer : defaultLayerOf[std::size_t(r.piece)];
        if (!piece.join) {
            int64_t turns = quarterTurns(cell.rotation);
            // Flipping z equals flipping x followed by a half turn, so one mirror flag is enough.
            // At 90 degrees flipZ turns 1 into 3 and mirrors; with both flips the mirrors cancel
            // and the half turn remains. Odd turns stay odd, so the covered cells are unchanged.
            if (cell.flipZ) turns = (turns + 2) & 3;
            out.push_back({cell, r.piece, turns, cell.flipX != cell.flipZ, layerName, std::nullopt});
            continue;
        }
        const GridJoin& join = *piece.join;
        // A piece joins itself, its own variants and the names in `joinsWith`. A name no cell uses
        // gets a fresh id here, which no occupied coordinate can hold.
        auto [joins, added] = joining.try_emplace(r.piece);
        if (added) {
            joins->second.insert(names.id(piece.name));
            for (const std::string& v : join.variants()) joins->second.insert(names.id(v));
            for (const std::string& v : join.joinsWith) joins->second.insert(names.id(v));
        }
        const int64_t n = piece.joinBlock();
        int64_t mask = 0;
        const std::unordered_map<GridCoord, int32_t>& occupancy = probed[r.layer];
        const std::array<std::vector<GridCoord>, 4> sides = blockSides(cell.at, n);
        for (int j = 0; j < 4; ++j)
            for (const GridCoord& c : sides[std::size_t(j)]) {
                auto at = occupancy.find(c);
                if (at != occupancy.end() && at->second != gridNoName && joins->second.contains(at->second)) {
                    // One joining cell anywhere along a side sets its bit. Bits 0 to 3 stand for
                    // +x, -z, -x and +z, the order of `blockSides`; neighbours at +x and +z give 1
                    // | 8 = 9, a corner without a turn.
                    mask |= int64_t(1) << j;
                    break;
                }
            }
        const GridJoinShape shape = joinShape(mask);
        const std::string& variant = join.field(shape.variant);
        const GridPiece* candidate = &piece;
        int64_t candidateIndex = r.piece;
        if (!variant.empty()) {
            std::optional<std::size_t> index = pieceIndex(variant);
            candidate = index ? &pieces[*index] : nullptr;
            candidateIndex = index ? int64_t(*index) : -1;
        }
        if (candidate && !candidate->asset.empty()) {
            // The cell's own rotation and flips play no part, as the neighbours decide the turn.
            // The index may be that of a variant, whose footprint can differ from the auto
            // piece's, so a block of 2 or more is passed along for centring and sizing.
            out.push_back({cell, candidateIndex, shape.turns, false, layerName,
                           n >= 2 ? std::optional<int64_t>(n) : std::nullopt});
            continue;
        }
        if (autoWarned.insert(utf8::canonicalKey(piece.name) + "/" + utf8::canonicalKey(variant)).second) {
            if (!variant.empty())
                warnings.push_back("auto piece '" + piece.name + "': no drawable piece named '" + variant + "'");
            else
                warnings.push_back("auto piece '" + piece.name + "' has no variant for this shape and no asset of its own");
        }
    }
    return out;
}

namespace {

const GridPiece& gridPlacedPiece(const std::vector<GridPiece>& pieces, const GridPlacement& placement) {
    if (placement.piece < 0 || std::size_t(placement.piece) >= pieces.size())
        engineFatal("grid placement of piece " + std::to_string(placement.piece) + " outside the library");
    return pieces[std::size_t(placement.piece)];
}

// Nearly every placement turns by whole quarters and its piece by nothing:
// those rotations are made once, by the same constructor from the same
// angles, so they keep their bits and skip the sine and cosine.
Quat gridTurnRotation(int64_t turns) {
    static const std::array<Quat, 4> quarters = [] {
        std::array<Quat, 4> out;
        for (int64_t t = 0; t < 4; ++t) out[std::size_t(t)] = Quat(float(t) * pi * 0.5f, vec3(0, 1, 0));
        return out;
    }();
    if (turns >= 0 && turns < 4) return quarters[std::size_t(turns)];
    return Quat(float(turns) * pi * 0.5f, vec3(0, 1, 0));
}

Quat gridYRotation(float angle) {
    // A mirrored zero is -0, whose sine keeps the sign.
    static const Quat none(0.0f, vec3(0, 1, 0)), mirroredNone(-0.0f, vec3(0, 1, 0));
    if (angle == 0) return std::signbit(angle) ? mirroredNone : none;
    return Quat(angle, vec3(0, 1, 0));
}

} // namespace

// The offset is in the piece's own frame, so it is mirrored first and turned after. Mirroring x
// also reverses a rotation about y: 0.3 with 30 degrees becomes -0.3 with -30. The scale is not
// negated, so the result alone does not carry the mirroring.
Transform GridMap::transform(const GridPlacement& placement) const {
    const GridPiece& piece = gridPlacedPiece(pieces, placement);
    const Quat q = gridTurnRotation(placement.turns);
    float angle = piece.placedRotation() * pi / 180.0f;
    vec3 offset = piece.placedOffset();
    if (placement.mirrored) {
        angle = -angle;
        offset.x = -offset.x;
    }
    const vec3 center = footprintCenter(placement);
    const vec3 position = center + q * offset;
    const Quat rotation = q * gridYRotation(angle);
    // An offset near the float range can still overflow once turned.
    if (!isFinite(position)) return Transform(center, rotation, piece.placedScale());
    return Transform(position, rotation, piece.placedScale());
}

// Uses the piece's size, footprint and turns, not its offset, rotation or scale. Sides are
// measured before turning: cells of 2 by 3 by 2 and an unset size on a 2 by 1 footprint give 4 by
// 3 by 2.
GridBox GridMap::box(const GridPlacement& placement) const {
    const GridPiece& piece = gridPlacedPiece(pieces, placement);
    vec3 s = piece.size;
    int64_t sideX, sideZ;
    if (placement.block) {
        sideX = sideZ = *placement.block;
    } else {
        const std::array<int64_t, 2> c = piece.cells();
        sideX = c[0];
        sideZ = c[1];
    }
    const vec3 c = cell();
    // A side that is not a positive finite size takes the footprint's.
    const auto unset = [](float side) { return !(side > 0) || !std::isfinite(side); };
    if (unset(s.x)) s.x = c.x * float(sideX);
    if (unset(s.y)) s.y = c.y;
    if (unset(s.z)) s.z = c.z * float(sideZ);
    GridBox box;
    box.rotation = gridTurnRotation(placement.turns);
    box.center = footprintCenter(placement) + vec3(0, s.y * 0.5f, 0);
    box.halfExtent = s * 0.5f;
    return box;
}

std::array<int64_t, 2> GridMap::chunk(const GridCoord& coord) const {
    const int64_t c = chunk();
    // Floor division keeps chunks equal across zero: with 16 cells a side, x = -1 lands in chunk
    // -1. Rounding toward zero would put -15 to 15 into one chunk.
    return {gridFloorDiv(coord.x, c), gridFloorDiv(coord.z, c)};
}

} // namespace quarn
