#pragma once
#include "Duskmere/GameData/LevelGrid.h"
#include "Duskmere/GameData/Tile.h"
#include "EngineCore/Math/Vector.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace duskmere {

/// What each tile of a map is for movement, hazards and sight: one flag per
/// cell in each list, row-major (index x + y × width). Doors, pots and the
/// boss's spikes change the flags at run time.
struct NavGrid {
    int64_t width = 0;
    int64_t height = 0;
    /// Blocks movement.
    std::vector<uint8_t> solid;
    /// A pit or water: nobody walks it; the knight falls or drowns.
    std::vector<uint8_t> hazard;
    /// Blocks line of sight.
    std::vector<uint8_t> opaque;

    NavGrid() = default;
    /// Walls, crystals and scenery blocks are solid and opaque; the NPC,
    /// shrines, the crystal switch and the boss's hole are solid only; pits
    /// and water are hazards; every other character is open.
    explicit NavGrid(const LevelGrid& grid);

    bool contains(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    std::size_t index(int64_t x, int64_t y) const { return std::size_t(x + y * width); }
    /// Inside the grid, not solid and not a hazard.
    bool isWalkable(int64_t x, int64_t y) const;
    /// A cell outside the grid is ignored.
    void setSolid(int64_t x, int64_t y, bool on);

    /// A* over eight neighbours without cutting past blocked corners: the
    /// tiles to walk, the start excluded and the goal last; empty when start
    /// is the goal. None when the goal lies outside or is blocked, when it
    /// cannot be reached, or when more than `maxNodes` cells would be
    /// expanded. The start must lie inside the grid.
    std::optional<std::vector<Tile>> path(Tile from, Tile to, int maxNodes) const;

    /// Whether the segment between two ground points (world X, Z) crosses no
    /// opaque cell, walking at most 512 cells; leaving the grid blocks. The
    /// start cell is never tested, and with `ignoreEnd` the end cell is not
    /// either.
    bool lineOfSight(quarn::vec2 a, quarn::vec2 b, bool ignoreEnd) const;
};

} // namespace duskmere
