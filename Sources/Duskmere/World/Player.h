#pragma once
#include "Duskmere/GameData/Tile.h"
#include "EngineCore/Math/Vector.h"

#include <cstdint>
#include <optional>
#include <memory>

namespace quarn {
class World;
}

namespace duskmere {

class DuskmereGame;
class Level;
class ShieldProjectile;

/// The knight. This form holds the health and where the knight stands;
/// movement, combat and its model join it in place.
class Player {
public:
    enum class State { normal, attack, dash, grappleFire, grapplePull, hurt, dead, falling, pickup, rest, interact, locked };

    explicit Player(DuskmereGame& game);

    State state = State::normal;

    /// Half hearts.
    int64_t health = 0;
    quarn::vec3 position{0, 0, 0};
    quarn::vec3 renderPosition{0, 0, 0};
    /// On the ground plane: x, then z.
    quarn::vec2 aimDirection{0, 1};
    /// The shield while it is in flight; none while held.
    std::shared_ptr<ShieldProjectile> shield;
    /// Seconds until the next grapple may fire.
    float grappleCooldown = 0;
    /// The grapple ring the knight would reach; the level lights it.
    std::optional<Tile> highlightedRing;

    /// Stands the knight on the centre of a tile.
    void place(Tile tile, DuskmereGame& game);
    /// Removes the knight's entities from the world.
    void despawn(quarn::World& world);
    void step(float dt, DuskmereGame& game, Level& level);
    void syncVisuals(float alpha, float dt, DuskmereGame& game);
    void updateAim(DuskmereGame& game);
};

} // namespace duskmere
