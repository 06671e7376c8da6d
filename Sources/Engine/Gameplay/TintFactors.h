#pragma once
#include "EngineCore/Math/Vector.h"
#include "EngineScene/World/Entity.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarn {

class World;

/// The tint changes that gameplay lays over mesh renderers (hit flashes,
/// the focus highlight), kept per renderer as one base tint and a set of
/// active factors by owner. The renderer's tint is always written as the
/// base times every active factor, so factors that overlap in time come off
/// in any order and leave the base behind, never a stale snapshot. A tint
/// written by someone else while no factor is active becomes the new base.
/// One per world, in the world's state slots. Main thread only.
class TintFactors {
public:
    /// A fresh owner key, different from every other in this process.
    static uint64_t newOwner();

    /// Multiplies `factor` into the entity's tint on behalf of `owner`
    /// (replacing that owner's earlier factor); an entity without a
    /// `MeshRenderer` is left alone. Answers whether a factor was set.
    bool apply(World& world, Entity entity, uint64_t owner, vec3 factor);
    /// Takes the owner's factor off and rewrites the tint from the base and
    /// the factors left; the base itself once none is left.
    void remove(World& world, Entity entity, uint64_t owner);
    /// The base tint of an entity with active factors, else none.
    const vec3* base(Entity entity) const;
    /// How many entities carry factors now.
    size_t count() const { return entries_.size(); }

private:
    struct Entry {
        vec3 base;
        std::vector<std::pair<uint64_t, vec3>> factors;
    };
    void write(World& world, Entity entity, const Entry& entry) const;

    std::unordered_map<Entity, Entry> entries_;
};

/// The world's tint factors, made on first use.
TintFactors& tintFactors(World& world);

} // namespace quarn
