#pragma once
#include "EngineCore/Math/Vector.h"
#include "EnginePhysics/World/PhysicsMath.h"
#include "EnginePhysics/World/PhysicsTypes.h"
#include "EngineRendering/Navigation/NavigationPath.h"
#include "EngineRendering/Navigation/NavigationSettings.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quarn {

class PhysicsWorld;

/// A 2.5-D height grid: one ground height per square cell (the highest
/// usable surface only), a walkable flag and connected regions. Cell (x, z)
/// has index z × width + x. Two cells are passable neighbours when the
/// second is walkable and their heights differ by at most the settings'
/// `stepHeight`; regions, paths and sight lines all use that rule.
class NavigationGrid : public NavigationSurface {
public:
    struct Cell {
        int64_t x = 0, z = 0;
        bool operator==(const Cell&) const = default;
    };

    /// The corner of cell (0, 0) with the least x and z.
    vec3 origin;
    float cellSize = 1;
    int64_t width = 0;
    int64_t depth = 0;
    /// NaN where no ground was found.
    std::vector<float> heights;
    std::vector<bool> walkable;
    /// The bake's settings with `cellSize` the edge actually used.
    NavigationSettings settings;
    /// Of each walkable cell; -1 for the others.
    std::vector<int32_t> regions;
    int64_t regionCount = 0;

    NavigationGrid() = default;
    /// Labels the regions. Lists whose lengths differ from width × depth are
    /// a programming error of the caller and end the process.
    NavigationGrid(vec3 origin, float cellSize, int64_t width, int64_t depth, std::vector<float> heights,
                   std::vector<bool> walkable, const NavigationSettings& settings);

    /// One downward ray per cell of the box; the cell edge grows past
    /// `maxCells` (at least 16). Never fails: a box without ground gives a
    /// grid with no walkable cell, one whose corners or cell size are not
    /// finite a single cell without ground.
    static NavigationGrid bake(const PhysicsWorld& physics, const AABB& bounds, const NavigationSettings& settings,
                               const NavigationObstacleTest& isObstacle = {});

    int64_t cellCount() const { return width * depth; }
    int64_t walkableCount() const;
    /// Heights span the cells that have one; 0 and 0 when none has.
    AABB bounds() const;
    std::optional<Cell> cell(vec3 at) const;
    /// The centre of a cell at its height (0 without one); also for cells
    /// outside the grid, which read no height.
    vec3 center(int64_t x, int64_t z) const;
    bool isWalkable(int64_t x, int64_t z) const;
    bool isWalkable(vec3 point) const;
    std::optional<float> height(vec3 at) const;
    /// The cell index of the nearest walkable cell whose centre lies within
    /// `maxDistance` + `cellSize` of the point, in the plan.
    std::optional<int64_t> nearestWalkableCell(vec3 point, float maxDistance,
                                               std::optional<int32_t> region = std::nullopt) const;
    /// Cells from `from` to `to` over 8 neighbours without cutting corners;
    /// none when unreachable or when either cell lies outside the grid.
    std::optional<std::vector<int64_t>> aStar(int64_t from, int64_t to) const;
    /// Whether an agent walks the plan segment cell by cell.
    bool isClear(vec3 from, vec3 to) const override;
    /// Drops the points a straight clear line can skip.
    std::vector<vec3> smooth(const std::vector<vec3>& points) const;
    std::optional<std::vector<vec3>> findPath(vec3 from, vec3 to, bool partial = false,
                                              float snapDistance = 3) const;
    std::optional<vec3> nearestWalkablePoint(vec3 point, float maxDistance) const override;
    bool areConnected(vec3 a, vec3 b) const override;
    static float length(const std::vector<vec3>& points);

    float resolution() const override { return cellSize; }
    std::optional<NavigationPath> navigationPath(vec3 from, vec3 to, bool partial) const override;

    /// Field by field; heights that are both NaN compare equal, so a grid
    /// equals its copy.
    bool operator==(const NavigationGrid& other) const;

private:
    bool inside(int64_t x, int64_t z) const { return x >= 0 && z >= 0 && x < width && z < depth; }
    bool passable(int64_t from, int64_t to) const;
    void labelRegions();
};

} // namespace quarn
