#pragma once
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/EntityID.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quarn {

/// The live entity of each `EntityID` of a world: one flat table probed in
/// order from a slot the identifier hashes to, so a lookup reads one or two
/// neighbouring slots. Identifiers come from files too, so the hash is
/// keyed with a secret drawn once per process: a file cannot pick
/// identifiers that all land together.
class EntityIDTable {
public:
    EntityIDTable();

    std::optional<Entity> find(const EntityID& id) const {
        if (count_ == 0) return std::nullopt;
        for (std::size_t k = home(id);; k = (k + 1) & mask_) {
            const Slot& slot = slots_[k];
            if (slot.value == Entity::invalid) return std::nullopt;
            if (slot.key == id) return slot.value;
        }
    }
    bool contains(const EntityID& id) const { return find(id).has_value(); }
    /// Adds the identifier or gives it another entity.
    void insert(const EntityID& id, Entity entity);
    /// Removes the identifier when present.
    void erase(const EntityID& id);
    std::size_t size() const { return count_; }

private:
    struct Slot {
        EntityID key;
        /// `Entity::invalid` in an empty slot.
        Entity value = Entity::invalid;
    };

    // The keyed high half is mixed before the low half joins it, so no fixed
    // relation between the halves lands identifiers together.
    static uint64_t mix(uint64_t x) {
        x ^= x >> 32;
        x *= 0xd6e8feb86659fd93ull;
        return x ^ (x >> 32);
    }
    std::size_t home(const EntityID& id) const { return std::size_t(mix(mix(id.high ^ key_) ^ id.low)) & mask_; }
    void grow();

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
    uint64_t key_;
};

} // namespace quarn
