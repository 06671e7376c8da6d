#pragma once
#include "Duskmere/GameData/LevelGrid.h"
#include "Duskmere/GameData/LevelsFile.h"
#include "Duskmere/GameData/Tile.h"
#include "Duskmere/World/InteractTarget.h"
#include "Duskmere/World/NavGrid.h"
#include "Duskmere/World/Props.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/World/Entity.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace duskmere {

class DuskmereGame;
class Enemy;
class FX;
class Pickup;
class Player;
class Projectile;
class Visual;
class Wyrm;

/// How the camera frames a fight: the point to follow and the distance.
struct CameraFraming {
    quarn::vec3 target;
    float distance = 0;
};

/// The running map, built from its grid and its entry in the levels file: the
/// root entity, the path grid, the map screen's revealed cells, crystal
/// lights, grapple rings and exits, with the shared tile services the knight,
/// enemies and props use. Props, enemies, arenas and the boss join it in
/// place.
class Level {
public:
    /// Where a ring model stands from its tile's centre, and where the
    /// grapple attaches.
    static constexpr quarn::vec3 ringOffset{-0.45f, 0, -0.45f};

    /// With `forTitle`, the map is the title screen's backdrop without play.
    /// A map without an entry in the levels file gets an empty entry (one log
    /// line), so nothing of its props or exits is built.
    Level(std::string name, const LevelGrid& grid, DuskmereGame& game, bool forTitle);
    ~Level();
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    std::string name;
    LevelGrid grid;
    LevelsFile::MapInfo info;
    /// "map_<name>", the parent of the map's lasting entities.
    quarn::Entity root;
    NavGrid nav;
    /// The map's particle pools, under the root.
    std::unique_ptr<FX> fx;
    /// One flag per cell, index row × width + column.
    std::vector<bool> revealed;
    /// The tiles holding a grapple ring, in reading order.
    std::vector<Tile> rings;
    std::unordered_map<Tile, quarn::Entity> ringVisuals;
    std::unordered_map<Tile, LevelsFile::Exit> exits;
    std::vector<quarn::Entity> lights;
    bool forTitle = false;
    bool allowSimDuringTransition = false;
    std::vector<quarn::Entity> colliderDebug;
    /// Simulated seconds since the map was built.
    float time = 0;
    /// Dropped shards and hearts, in drop order.
    std::vector<std::unique_ptr<Pickup>> pickups;
    std::unique_ptr<Wyrm> boss;
    /// The map's enemies in creation order; arenas and room-clear groups
    /// share them.
    std::vector<std::shared_ptr<Enemy>> enemies;
    /// The archers' thorns in flight.
    std::vector<std::shared_ptr<Projectile>> projectiles;
    /// Doors, gates, switches, plates, pots, shrines, pedestals, Lumen, the
    /// shop, the tablet, the boss door and the arenas.
    Props props;
    /// Grows with every enemy made and drop seeded; folded into their seeds.
    int64_t nextID = 1;
    /// The fading trail of the last sword swing.
    struct SwordTrail {
        quarn::Entity entity;
        /// Seconds left; born with 0.12.
        float life = 0;
    };
    std::optional<SwordTrail> swordTrail;

    /// One fixed step of the map.
    void step(float dt, DuskmereGame& game);
    /// Moves the map's visuals to the simulated state: particles, the sword
    /// trail's fade and the highlighted grapple ring.
    void syncVisuals(float dt, DuskmereGame& game);
    /// Between the knight and the boss's head while the boss frames the
    /// fight; none otherwise.
    std::optional<CameraFraming> cameraFraming(DuskmereGame& game) const;
    /// Removes the map's entities.
    void teardown(DuskmereGame& game);
    /// Marks every cell within 6 tiles (squared distance at most 36).
    void reveal(Tile around);
    /// False outside the grid.
    bool isRevealed(int64_t x, int64_t y) const;
    /// Re-applies the look of persistent props from the progress.
    void refreshPersistentVisuals();
    /// Shows or removes a marker over every solid cell.
    void setColliderDebug(bool on);
    /// "<map>:<column>,<row>", the form of the save's tile keys.
    std::string key(Tile tile) const;
    /// The grid character under a world position; '#' outside the grid.
    char tileChar(const quarn::vec3& position) const;
    /// Whether the cell under a world position is a pit or water; false
    /// outside.
    bool isHazard(const quarn::vec3& position) const;
    /// Ground the knight may return to after a fall: no hazard or exit near
    /// it and a walkable cell under it.
    bool isSafeGround(const quarn::vec3& position) const;
    /// Pushes a circle on the ground plane (x, z) out of solid cells in two
    /// passes; without a test, the path grid's solid cells and everything
    /// outside the grid are solid. Allocates nothing.
    quarn::vec2 resolveCircle(quarn::vec2 centre, float radius,
                              const std::function<bool(int64_t, int64_t)>& solid = {}) const;
    /// Where the grapple attaches to a ring tile.
    quarn::vec3 ringAnchor(Tile tile) const;
    /// Whether a target at `target` with reach radius `reach` lies in a
    /// swing's arc from `origin` along the unit `facing`: within range plus
    /// reach, and within half the arc or closer than reach + 0.3.
    static bool inSwordArc(quarn::vec2 origin, quarn::vec2 facing, float range, float arcDeg, quarn::vec2 target,
                           float reach);
    /// Strikes every target in the arc not yet in `hits`, adding their keys;
    /// whether anything was struck. The map's enemies, pots, switches and
    /// the boss join it as they are built.
    bool swordStrike(quarn::vec2 origin, quarn::vec2 facing, float range, float arcDeg, int64_t damage,
                     float knockback, int64_t swing, std::unordered_set<int64_t>& hits, DuskmereGame& game);
    /// Rolls a drop: shards within the range (first to second number, one
    /// number exactly, none 0) and the tuning's heart chance.
    void rollDrops(const quarn::vec3& at, const std::vector<int64_t>& shardRange, DuskmereGame& game);
    void spawnShards(const quarn::vec3& at, int64_t count, DuskmereGame& game);
    void spawnHeart(const quarn::vec3& at, DuskmereGame& game);
    /// Moves, bounces, pulls and collects the drops; removes the taken.
    void stepPickups(float dt, DuskmereGame& game, Player& player);
    /// Creates the grid's enemies (codes s, w, a, g in that order).
    void spawnEnemies(DuskmereGame& game);
    /// Steps every living enemy, separates them, and despawns and removes
    /// the dead.
    void stepEnemies(float dt, DuskmereGame& game, Player& player);
    /// Pushes overlapping enemies apart pairwise; archers take no part and
    /// sentinels push without moving.
    void separateEnemies();
    /// Puts an enemy born of another into every group its parent belongs to.
    void childSpawns(const std::shared_ptr<Enemy>& parent, const std::shared_ptr<Enemy>& child);
    /// Moves the thorns, hurts the knight, and despawns and removes the
    /// spent.
    void stepProjectiles(float dt, DuskmereGame& game, Player& player);
    /// Whether a thorn over this tile is stopped: outside the grid, or solid
    /// and opaque, a door, a gate or a wall.
    bool stopsThorn(int64_t x, int64_t y) const;
    /// The unit direction toward the nearest target between 0.5 and 12 m
    /// within `maxAngle` of `dir`; earlier candidates win ties.
    std::optional<quarn::vec2> aimAssistTarget(quarn::vec2 from, quarn::vec2 dir, float maxAngle) const;
    /// The living enemy nearest to a point; the first on a tie.
    std::shared_ptr<Enemy> nearestEnemy(const quarn::vec3& to) const;
    /// Replaces the sword trail with one for the knight's current swing.
    void spawnSwordTrail(const Player& player, DuskmereGame& game);
    /// Plays the door sound and warps to the exit's map.
    void useExit(const LevelsFile::Exit& exit, DuskmereGame& game);
    // ---- Props ----------------------------------------------------------
    /// Builds the props from the grid, the map's entry and the save, then
    /// writes the doors into the path grid.
    void buildProps(DuskmereGame& game);
    /// Whether a wall (or the grid's edge) stands west or east of the tile:
    /// such a door or gate keeps its model's orientation.
    bool alongX(Tile tile) const;
    /// The pedestal's base and the holder of its floating item.
    std::pair<quarn::Entity, quarn::Entity> makePedestal(Visual& visual, Tile tile, const std::string& item);
    void setShrineVisual(const Shrine& shrine, DuskmereGame& game);
    /// Plates, timed switches, door rules, door and gate motion, arenas, the
    /// boss door and Lumen, once per fixed step.
    void stepProps(float dt, DuskmereGame& game, Player& player);
    /// The props' look, once per frame.
    void syncProps(float dt, DuskmereGame& game);
    void openDoor(Door& door, bool permanent, DuskmereGame& game);
    /// Records the door in the progress's open doors (the file waits for the
    /// next save point).
    void markDoorOpen(const Door& door, DuskmereGame& game);
    /// Doors block (and hide) their cell unless open, unlocked and swung
    /// past 0.7; closed gates block without hiding; the boss door blocks.
    void updateDoorSolidity();
    void lightSwitch(CrystalSwitch& sw, DuskmereGame& game);
    void breakPot(Pot& pot, DuskmereGame& game);

    /// Applies the flying shield at a point with a radius to every enemy,
    /// pot, crystal switch and the boss it touches, each key once per throw.
    void shieldTouch(const quarn::vec3& at, float radius, std::unordered_set<int64_t>& hits, DuskmereGame& game);
    /// Whether the shield turns back before the point: a solid cell, unless
    /// it is a switch, a pot or a boss hole it flies over; the map's edge.
    bool shieldBlocked(const quarn::vec3& at) const;

    // ---- Arenas ---------------------------------------------------------
    void stepArenas(DuskmereGame& game, Player& player);
    void startArena(ArenaState& arena, DuskmereGame& game);
    void startBossArena(ArenaState& arena, DuskmereGame& game);
    void closeArenaDoors(ArenaState& arena, DuskmereGame& game);
    void openArenaDoors(ArenaState& arena, DuskmereGame& game);
    void clearArena(ArenaState& arena, DuskmereGame& game);
    /// Whether an enemy of the grid stays back for the first ordinary arena
    /// whose rectangle holds it (kept in its `spawns`, or dropped for good
    /// when that arena is cleared).
    bool holdForArena(char letter, Tile tile);
    /// One group per "room_clear" door with a rectangle: the spawned enemies
    /// standing in it.
    void gatherRoomClearGuards();
    /// Brings out the arena's held-back enemies.
    void spawnArenaEnemies(ArenaState& arena, DuskmereGame& game);
    /// Whether every enemy of the list is dead (true for none).
    static bool allDead(const std::vector<std::shared_ptr<Enemy>>& enemies);
    /// A "room_clear" door opens for good once its guards are dead.
    void stepRoomClearDoor(Door& door, DuskmereGame& game);

    // ---- Interaction ----------------------------------------------------
    /// The nearest of Lumen, the tablet, the shrines, the shop and the shut
    /// boss door within its reach of the knight (ground distance); an earlier
    /// candidate in that order wins a tie.
    std::optional<InteractTarget> interactTarget(const Player& player) const;
    /// Acts on the knight's target: rests, talks, reads, opens the shop or
    /// uses the boss door.
    void interact(DuskmereGame& game);
    /// Heals, lights the shrine on the tile and saves; nothing without one.
    void rest(Tile at, DuskmereGame& game);
    /// Speaks the locked text with the relics owned, or starts the opening.
    void useBossDoor(DuskmereGame& game);
    /// Gives the pedestal's relic, charm or heart vessel to the knight.
    void takePedestal(Pedestal& pedestal, DuskmereGame& game);

private:
    std::vector<Enemy*> separationScratch;
};

} // namespace duskmere
