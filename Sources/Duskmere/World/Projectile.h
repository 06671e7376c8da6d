#pragma once
#include "EngineCore/Math/Vector.h"
#include "EngineScene/World/Entity.h"

#include <cstdint>

namespace quarn {
class World;
}

namespace duskmere {

/// An archer's thorn: flies level at constant speed, dies on walls, doors,
/// gates and the map's edge, hurts the knight on touch and expires after
/// 4 s.
class Projectile {
public:
    quarn::Entity entity;
    /// y is the launch height and never changes.
    quarn::vec3 pos{0, 0, 0};
    quarn::vec3 prev{0, 0, 0};
    /// Ground-plane velocity in m/s (x, z).
    quarn::vec2 vel{0, 0};
    int64_t damage = 0;
    bool dead = false;
    float age = 0;

    /// Places the thorn between its last two steps, pointing along its flight
    /// and spinning about it.
    void sync(quarn::World& world) const;
};

} // namespace duskmere
