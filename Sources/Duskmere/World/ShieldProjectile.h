#pragma once
#include "EngineCore/Math/Vector.h"
#include "EngineScene/World/Entity.h"

#include <cstdint>
#include <unordered_set>

namespace duskmere {

class DuskmereGame;
class Level;
class Player;

/// The knight's thrown shield: it flies out along the aim, turns back at a
/// wall or at the end of its range, homes in on the knight through
/// everything and is caught; it strikes each target once per throw.
class ShieldProjectile {
public:
    quarn::Entity root;
    /// The model's node "spin", or the root.
    quarn::Entity spinner;
    quarn::vec3 position{0, 0, 0};
    quarn::vec3 prev{0, 0, 0};
    /// Unit ground direction (x, z) of the throw.
    quarn::vec2 dir{0, 1};
    float range = 0;
    float traveled = 0;
    bool returning = false;
    /// Keys of the targets this throw has struck.
    std::unordered_set<int64_t> hits;
    float spin = 0;
    float trailClock = 0;

    /// One fixed step; whether the knight caught the shield. Without a
    /// level the shield flies but touches nothing.
    bool step(float dt, DuskmereGame& game, Level* level, Player& player);
    /// Places the entities and moves the spin loop.
    void sync(DuskmereGame& game) const;
};

} // namespace duskmere
