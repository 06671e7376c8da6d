#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/JSON/JSONValue.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarn {

/// Where a tile set's pictures come from.
struct TilesetSource {
    /// One image cut into a grid of tiles of the map's tile size.
    struct Image {
        std::string path{};
        int64_t margin = 0;
        int64_t spacing = 0;
        bool operator==(const Image&) const = default;
    };
    /// One image per tile, in tile order.
    struct Images {
        std::vector<std::string> paths{};
        bool operator==(const Images&) const = default;
    };
    /// A pixel sprite whose frame i is tile i.
    struct Sprite {
        std::string path{};
        bool operator==(const Sprite&) const = default;
    };
    /// A kind this engine does not read; the whole object is kept and
    /// written back as it came.
    struct Unsupported {
        std::string kind{};
        JSONValue value{};
        bool operator==(const Unsupported&) const = default;
    };

    std::variant<Image, Images, Sprite, Unsupported> form{Image{}};

    TilesetSource() = default;
    TilesetSource(Image image) : form(std::move(image)) {}
    TilesetSource(Images images) : form(std::move(images)) {}
    TilesetSource(Sprite sprite) : form(std::move(sprite)) {}
    TilesetSource(Unsupported unsupported) : form(std::move(unsupported)) {}
    /// A sprite source when the path ends in ".sprite" in any case, else an
    /// image source with no margin or spacing.
    static TilesetSource fromPath(std::string_view path);

    /// "image", "images", "sprite" or the kept kind.
    std::string kind() const;
    /// The files the source reads; an empty path reads none.
    std::vector<std::string> paths() const;

    bool operator==(const TilesetSource&) const = default;
    void encode(Encoder& encoder) const;
    /// A string or an object; anything else fails.
    static TilesetSource decode(Decoder& decoder);
};

enum class TileCollision : uint8_t { none, full, top, bottom, slopeUp, slopeDown, polygon };

template <>
struct EnumText<TileCollision> : EnumTextFromCases<TileCollision> {
    static constexpr std::array<TileCollision, 7> allCases{TileCollision::none,      TileCollision::full,
                                                           TileCollision::top,       TileCollision::bottom,
                                                           TileCollision::slopeUp,   TileCollision::slopeDown,
                                                           TileCollision::polygon};
    static std::string_view name(TileCollision collision);
};

/// Full, top and bottom: shapes that are boxes.
bool isRectangle(TileCollision collision);
/// The shape in the tile's unit square, counter-clockwise with y up; a
/// polygon is its own points, however few.
std::vector<vec2> outline(TileCollision collision, const std::vector<vec2>& points);

/// Frames of an animated tile. A mode other than "loop", "once" and
/// "pingPong" plays as a loop and is kept as written.
struct TilemapAnimation {
    std::vector<int64_t> frames{};
    float fps = 8;
    std::string mode = "loop";

    /// The position in `frames` at a time in seconds; none without frames,
    /// for a time that is not finite or a step count past 64 bits.
    std::optional<int64_t> step(float at) const;
    /// The tile shown at that time.
    std::optional<int64_t> frame(float at) const;

    bool operator==(const TilemapAnimation&) const = default;
    void encode(Encoder& encoder) const;
    static TilemapAnimation decode(Decoder& decoder);
};

/// The data of one tile; a tile without an entry is plain.
struct TilemapTile {
    int64_t index = 0;
    std::string name{};
    TileCollision collision = TileCollision::none;
    /// The polygon outline in the unit square, y up.
    std::vector<vec2> points{};
    bool oneWay = false;
    std::vector<std::string> tags{};
    std::map<std::string, JSONValue> properties{};
    std::optional<TilemapAnimation> animation{};

    /// Nothing but the index.
    bool isPlain() const;

    bool operator==(const TilemapTile&) const = default;
    void encode(Encoder& encoder) const;
    static TilemapTile decode(Decoder& decoder);
};

struct TilemapTileset {
    TilesetSource source{};
    /// "linear" samples smoothly; any other name samples the nearest pixel.
    std::string filter = "nearest";
    /// Kept sorted by index by `setTile`.
    std::vector<TilemapTile> tiles{};

    /// The first entry for the index.
    const TilemapTile* tile(int64_t index) const;
    /// Replaces the tile's entries with `tile`, or erases them when it is
    /// plain, and sorts the entries by index, stably.
    void setTile(const TilemapTile& tile);

    bool operator==(const TilemapTileset&) const = default;
    void encode(Encoder& encoder) const;
    static TilemapTileset decode(Decoder& decoder);
};

/// Which neighbours a terrain's masks count: four edges, or eight with the
/// corners.
enum class TilemapTerrainMode : uint8_t { edges, blob };

template <>
struct EnumText<TilemapTerrainMode> {
    static constexpr std::array<TilemapTerrainMode, 2> allCases{TilemapTerrainMode::edges, TilemapTerrainMode::blob};
    static std::string_view name(TilemapTerrainMode mode);
    static std::optional<TilemapTerrainMode> fromName(std::string_view text);
};

/// Maps a cell's neighbourhood mask to a tile for auto-tiling.
struct TilemapTerrainSet {
    std::string name = "Terrain";
    TilemapTerrainMode mode = TilemapTerrainMode::edges;
    /// In edges mode the tile of mask 0, followed by those of masks 1 to 15;
    /// negative for none.
    int64_t first = -1;
    /// Tiles by mask written in decimal; other keys are kept but unused.
    std::map<std::string, int64_t> tiles{};
    std::optional<int64_t> fill{};
    /// Whether cells beyond the map count as this terrain.
    bool edgesConnect = true;

    /// Mask to tile: the run from `first`, then the explicit entries.
    std::map<int64_t, int64_t> table() const;
    /// Every tile of the table, and the fill.
    std::set<int64_t> members() const;
    int64_t fullMask() const { return mode == TilemapTerrainMode::edges ? 15 : 255; }
    /// Edges: the low four bits. Blob: the edge bits, and each corner bit
    /// only with both edges beside it.
    static int64_t reduced(int64_t mask, TilemapTerrainMode mode);
    /// The tile for a mask: its entry, the entry of its edges alone (blob),
    /// the fill, else the best-scoring entry; none for an empty set.
    std::optional<int64_t> tile(int64_t mask) const;
    /// The same with the set's `table()` made beforehand.
    std::optional<int64_t> tile(int64_t mask, const std::map<int64_t, int64_t>& table) const;

    /// A mask key as a decimal integer (an optional sign, then digits, in
    /// 64 bits), or none.
    static std::optional<int64_t> maskOfKey(std::string_view key);

    bool operator==(const TilemapTerrainSet&) const = default;
    void encode(Encoder& encoder) const;
    static TilemapTerrainSet decode(Decoder& decoder);
};

} // namespace quarn
