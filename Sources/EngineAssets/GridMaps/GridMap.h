#pragma once
// A level assembled from pieces on a 3D grid: a small piece library and the
// painted cells, stored as a ".gridmap" file. Auto pieces are replaced cell
// by cell by the variant that matches their connected neighbours.
#include "EngineCore/Coding.h"
#include "EngineCore/Error.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"
#include "EngineScene/World/Transform.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn {

/// One grid position: x column, y floor, z row.
struct GridCoord {
    int64_t x = 0;
    int64_t y = 0;
    int64_t z = 0;

    /// The largest magnitude a stored coordinate may have, so footprints and
    /// neighbour rows (64 cells at most) never overflow.
    static constexpr int64_t limit = int64_t(1) << 62;

    /// "[x, y, z]".
    std::string description() const;
    /// Stops the program when a component lies beyond `limit`.
    void requireInRange() const;

    friend bool operator==(const GridCoord&, const GridCoord&) = default;
    /// Floor by floor, then row by row.
    friend bool operator<(const GridCoord& a, const GridCoord& b) {
        if (a.y != b.y) return a.y < b.y;
        if (a.z != b.z) return a.z < b.z;
        return a.x < b.x;
    }

    /// [x, y, z]; missing trailing elements and nulls read as 0, later
    /// elements are ignored; a magnitude beyond `limit` fails.
    void encode(Encoder& encoder) const;
    static GridCoord decode(Decoder& decoder);
};

/// The collision a piece asks of the importer.
enum class GridPieceCollider : uint8_t { auto_, mesh, box, none };

template <>
struct EnumText<GridPieceCollider> : EnumTextFromCases<GridPieceCollider> {
    static constexpr std::array<GridPieceCollider, 4> allCases = {GridPieceCollider::auto_, GridPieceCollider::mesh,
                                                                  GridPieceCollider::box, GridPieceCollider::none};
    static std::string_view name(GridPieceCollider value);
};

/// The six variant fields of a join, in their order.
enum class GridJoinVariant : uint8_t { single, end, straight, corner, tee, cross };

/// How an auto piece is replaced by its neighbours' shape.
struct GridJoin {
    std::string single;
    std::string end;
    std::string straight;
    std::string corner;
    std::string tee;
    std::string cross;
    /// Other pieces whose cells count as connected neighbours.
    std::vector<std::string> joinsWith;

    /// The non-empty variant names in field order, duplicates kept.
    std::vector<std::string> variants() const;
    const std::string& field(GridJoinVariant variant) const;

    friend bool operator==(const GridJoin&, const GridJoin&) = default;
    /// All seven keys always.
    void encode(Encoder& encoder) const;
    static GridJoin decode(Decoder& decoder);
};

/// One entry of a map's piece library.
struct GridPiece {
    std::string name = "Piece";
    std::string asset;
    std::string material;
    /// Cells along x and z before rotation.
    std::array<int64_t, 2> footprint{1, 1};
    /// Metres; a component at or below 0 takes the footprint's extent.
    vec3 size{0, 0, 0};
    vec3 offset{0, 0, 0};
    /// Degrees about +y.
    float rotation = 0;
    vec3 scale{1, 1, 1};
    std::string layer;
    GridPieceCollider collider = GridPieceCollider::auto_;
    /// Present for an auto piece.
    std::optional<GridJoin> join;

    /// `footprint` with each lane limited to 1...64.
    std::array<int64_t, 2> cells() const;
    /// The side of the square block an auto piece covers.
    int64_t joinBlock() const;

    // The placement fields as placements use them: a field with a NaN or
    // infinite component counts as its default, so no placement goes
    // non-finite. The document keeps what the file holds.
    vec3 placedOffset() const;
    /// Degrees.
    float placedRotation() const;
    vec3 placedScale() const;
    /// One text per placement field that is not finite, naming the field
    /// and what is used instead ("scale is not finite; [1, 1, 1] is used").
    std::vector<std::string> fieldWarnings() const;

    friend bool operator==(const GridPiece&, const GridPiece&) = default;
    void encode(Encoder& encoder) const;
    static GridPiece decode(Decoder& decoder);
};

/// One painted cell. The rotation is always 0, 90, 180 or 270.
struct GridCell {
    GridCoord at;
    std::string piece;
    /// Empty: the piece's default layer.
    std::string layer;
    int64_t rotation = 0;
    bool flipX = false;
    bool flipZ = false;

    GridCell() = default;
    /// Rounds the rotation to its quarter turn.
    GridCell(GridCoord at, std::string piece, std::string layer = {}, int64_t rotation = 0, bool flipX = false,
             bool flipZ = false);

    friend bool operator==(const GridCell&, const GridCell&) = default;
    /// "layer", "rotation" and the flips only when not default.
    void encode(Encoder& encoder) const;
    static GridCell decode(Decoder& decoder);
};

/// One resolved cell: the piece actually drawn and how it is turned.
struct GridPlacement {
    GridCell cell;
    /// Index into the map's pieces (an auto piece's chosen variant).
    int64_t piece = 0;
    /// Quarter turns about +y, 0...3.
    int64_t turns = 0;
    bool mirrored = false;
    std::string layer;
    /// The side of an auto piece's block when it is 2 or more.
    std::optional<int64_t> block;

    friend bool operator==(const GridPlacement&, const GridPlacement&) = default;
};

/// A variant field and the quarter turns of its base shape.
struct GridJoinShape {
    GridJoinVariant variant = GridJoinVariant::single;
    int64_t turns = 0;
    friend bool operator==(const GridJoinShape&, const GridJoinShape&) = default;
};

/// A placement's collision box, standing on the floor of its cell.
struct GridBox {
    vec3 center{0, 0, 0};
    vec3 halfExtent{0, 0, 0};
    Quat rotation = Quat::identity;
};

struct MeshBuild;

struct GridMap {
    /// Why a flood fill gave no region; `what()` is the message shown.
    class FillError : public Error {
    public:
        enum class Kind : uint8_t { notEnclosed, tooBig };
        explicit FillError(Kind kind);
        Kind kind() const { return kind_; }
        friend bool operator==(const FillError& a, const FillError& b) { return a.kind_ == b.kind_; }

    private:
        Kind kind_;
    };

    /// Metres per cell: x, floor height, z.
    vec3 cellSize{2, 3, 2};
    int64_t chunkSize = 16;
    bool collider = true;
    std::vector<std::string> layers = defaultLayers();
    std::vector<GridPiece> pieces;
    /// In painting order; later cells are newer.
    std::vector<GridCell> cells;

    /// The largest region a flood fill accepts.
    static constexpr int64_t maxCells = 200000;
    static std::vector<std::string> defaultLayers() { return {"floor", "walls", "props"}; }
    static FieldHintTable fieldHints();

    /// The file's bytes; the encoder's errors pass on.
    std::string fileData() const;

    /// `cellSize` with components at or below 0.01, or not finite, as 0.01.
    vec3 cell() const;
    /// `chunkSize` limited to 1...256.
    int64_t chunk() const;
    /// `layers`, or ["floor"] when empty.
    std::vector<std::string> layerNames() const;

    /// The first piece of that name (under canonical equivalence).
    std::optional<std::size_t> pieceIndex(std::string_view name) const;
    const GridPiece* piece(std::string_view name) const;
    /// The piece's layer when it is one of `layerNames`, else the first.
    std::string defaultLayer(const GridPiece* piece) const;
    /// The cell's own layer, else its piece's default layer.
    std::string layer(const GridCell& cell) const;

    /// Degrees over 90 rounded half away from zero, kept to 0...3.
    static int64_t quarterTurns(int64_t degrees);
    /// The cells a piece covers from `origin`, row by row; no piece covers
    /// one cell, an auto piece its square block.
    std::vector<GridCoord> covered(const GridPiece* piece, const GridCoord& origin, int64_t turns) const;
    std::vector<GridCoord> covered(const GridCell& cell) const;
    /// The neighbour rows around a square block: +x, -z, -x, +z.
    static std::array<std::vector<GridCoord>, 4> blockSides(const GridCoord& origin, int64_t size);
    /// The variant and turns of a neighbour mask (bit 0 +x, 1 -z, 2 -x, 3 +z).
    static GridJoinShape joinShape(int64_t mask);
    /// The middle of the placement's footprint at the base of its floor.
    vec3 footprintCenter(const GridPlacement& placement) const;

    /// One placement per drawable cell in cell order; problems are appended
    /// to `warnings`, each at most once per call.
    std::vector<GridPlacement> placements(std::vector<std::string>& warnings) const;
    /// Where the placement's piece is drawn; mirroring is left to the mesh.
    Transform transform(const GridPlacement& placement) const;
    GridBox box(const GridPlacement& placement) const;
    /// The chunk (x, z) of a coordinate, rounding towards minus infinity.
    std::array<int64_t, 2> chunk(const GridCoord& coord) const;

    // Lookups and edits scan the cells; the map keeps no spatial index.

    /// The last cell on that layer whose footprint holds the coordinate.
    std::optional<int64_t> cellIndex(const GridCoord& at, std::string_view layer) const;
    /// The distinct floors of the cells, ascending.
    std::vector<int64_t> floors() const;
    /// The smallest and largest coordinates over every footprint.
    std::optional<std::pair<GridCoord, GridCoord>> bounds() const;
    /// The minimum corner of a grid cell in map space.
    vec3 origin(const GridCoord& at) const;
    /// The cell under a position on a floor; quotients beyond the 64-bit
    /// range saturate and NaN gives 0.
    GridCoord coord(vec3 at, int64_t floor) const;

    /// Paints the piece at each coordinate in order, replacing what its
    /// footprint overlaps on the target layer; an empty layer means the
    /// piece's default. Returns the number painted.
    int64_t paint(const std::string& piece, const std::vector<GridCoord>& at, int64_t rotation = 0,
                  bool flipX = false, bool flipZ = false, const std::optional<std::string>& layer = std::nullopt);
    /// Paints a piece chosen per coordinate by a hash of the seed and the
    /// coordinate, so the result never depends on the map.
    int64_t paintRandom(const std::vector<std::string>& names, const std::vector<GridCoord>& at, int64_t seed,
                        int64_t rotation = 0, bool randomRotation = false,
                        const std::optional<std::string>& layer = std::nullopt);
    /// Removes every cell (on the layer, when given) whose footprint touches
    /// a coordinate. Returns the number removed.
    int64_t erase(const std::vector<GridCoord>& at, const std::optional<std::string>& layer = std::nullopt);
    /// Renames the piece, the join fields naming it, and its cells.
    void renamePiece(const std::string& from, const std::string& to);

    // Brush shapes list every coordinate of their span: callers taking spans
    // from outside input cap them first.

    /// The Bresenham line on the floor of `from`, both ends included.
    static std::vector<GridCoord> line(const GridCoord& from, const GridCoord& to);
    /// The x-z rectangle on the floor of `from`, row by row.
    static std::vector<GridCoord> rectangle(const GridCoord& from, const GridCoord& to, bool outline);
    /// Every coordinate between the corners: y, then z, then x.
    static std::vector<GridCoord> box(const GridCoord& from, const GridCoord& to);
    /// The anchors at which the piece tiles a stroke without overlapping
    /// itself; with `inside`, only anchors whose whole footprint was stroked.
    std::vector<GridCoord> footprintSteps(const std::vector<GridCoord>& stroke, std::string_view piece,
                                          int64_t rotation, bool inside) const;
    /// The connected area around `from` on its floor and the layer: the
    /// cells of the start's piece, or the empty area walled in by what is
    /// painted. Throws `FillError`. Sorted by y, z, x.
    std::vector<GridCoord> floodRegion(const GridCoord& from, std::string_view layer) const;

    /// Nine simple builds sized to the cell: a floor tile, six wall variants,
    /// a crate and a pillar.
    static std::vector<std::pair<std::string, MeshBuild>> starterBuilds(vec3 cellSize);
    /// The ten pieces naming those builds in `folder`, with the auto "Wall".
    static std::vector<GridPiece> starterPieces(std::string_view folder);

    friend bool operator==(const GridMap&, const GridMap&) = default;
    /// All six keys always.
    void encode(Encoder& encoder) const;
    static GridMap decode(Decoder& decoder);
};

} // namespace quarn

template <>
struct std::hash<quarn::GridCoord> {
    std::size_t operator()(const quarn::GridCoord& c) const noexcept {
        std::size_t h = std::hash<int64_t>()(c.x);
        h = h * 0x9E3779B97F4A7C15ull + std::hash<int64_t>()(c.y);
        h = h * 0x9E3779B97F4A7C15ull + std::hash<int64_t>()(c.z);
        return h ^ (h >> 29);
    }
};
