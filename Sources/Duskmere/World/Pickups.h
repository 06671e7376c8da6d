#pragma once
#include "Duskmere/World/Visual.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/World/Entity.h"

#include <string>
#include <string_view>

namespace quarn {
class World;
}

namespace duskmere {

/// A dropped shard or heart: it flies out, falls, bounces off the floor and
/// walls, is pulled to the knight when close (shards) and is taken by touch.
class Pickup {
public:
    enum class Kind { shard, heart };

    Kind kind = Kind::shard;
    /// The root of its model.
    quarn::Entity entity;
    quarn::vec3 pos{0, 0, 0};
    quarn::vec3 vel{0, 0, 0};
    /// Simulated seconds since it was spawned.
    float age = 0;
    /// Collected or lost; removed at the end of the step.
    bool taken = false;
    /// Offset of its bob and spin.
    float phase = 0;

    /// Moves its entity: a bob once older than 0.6 s and a spin.
    void sync(quarn::World& world, float time) const;
};

/// The items that stand on pedestals.
namespace Pickups {
/// "relic_verdant" … "heart"; a shard for any other name.
Model model(std::string_view item);
/// "Verdant Relic", "Tide Relic", "Stone Relic"; any other id capitalised.
std::string relicName(std::string_view relic);
} // namespace Pickups

} // namespace duskmere
