#pragma once
#include "Duskmere/GameData/LevelGrid.h"
#include "Duskmere/GameData/Tile.h"
#include "EngineCore/Math/Vector.h"

#include <optional>
#include <string>
#include <vector>

namespace duskmere {

class DuskmereGame;

/// How the camera frames a fight: the point to follow and the distance.
struct CameraFraming {
    quarn::vec3 target;
    float distance = 0;
};

/// The running map, built from its grid and its entry in the levels file.
/// This form keeps the map's name, grid and the map screen's revealed cells;
/// props, enemies, arenas and the boss join it in place.
class Level {
public:
    /// With `forTitle`, the map is the title screen's backdrop without play.
    Level(std::string name, const LevelGrid& grid, DuskmereGame& game, bool forTitle);

    std::string name;
    LevelGrid grid;
    bool forTitle = false;
    /// One flag per cell, index row × width + column.
    std::vector<bool> revealed;
    bool allowSimDuringTransition = false;
    bool colliderDebug = false;

    /// One fixed step of the map.
    void step(float dt, DuskmereGame& game);
    /// Moves the map's visuals to the simulated state.
    void syncVisuals(float dt, DuskmereGame& game);
    /// A framing of the camera during a fight; none otherwise.
    std::optional<CameraFraming> cameraFraming(DuskmereGame& game) const;
    /// Removes the map's entities and state.
    void teardown(DuskmereGame& game);
    /// Marks every cell within 6 tiles (squared distance at most 36).
    void reveal(Tile around);
    /// Re-applies the look of persistent props from the progress.
    void refreshPersistentVisuals();
    void setColliderDebug(bool on) { colliderDebug = on; }
    /// "<map>:<column>,<row>", the form of the save's tile keys.
    std::string key(Tile tile) const;
    /// The grid character under a world position; '#' outside the grid.
    char tileChar(const quarn::vec3& position) const;
};

} // namespace duskmere
