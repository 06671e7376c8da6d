#pragma once
#include "EngineNet/State/NetSnapshot.h"

#include <cstdint>
#include <map>
#include <vector>

namespace quarn {

/// What one side believes a client holds after a given snapshot: the full
/// state, the tick that last changed or removed each entity, and which
/// entities that snapshot carried.
struct NetVersionedState {
    /// How far back below a baseline tick removal versions are kept.
    static constexpr uint32_t versionWindow = 32;

    NetReplicatedState state;
    /// Removed entities keep their entry until pruned.
    std::map<EntityID, uint32_t> versions;
    /// The snapshot's changed entities, then its removed ones.
    std::vector<EntityID> carried;

    /// The snapshot applied; versions of entities gone for more than 32
    /// ticks before its baseline are dropped once they outnumber the state.
    NetVersionedState advanced(const NetSnapshot& snapshot) const&;
    /// The same, taking this state's entities and versions instead of
    /// copying them.
    NetVersionedState advanced(const NetSnapshot& snapshot) &&;
    /// Takes from `other` every entity it carried that is older here than
    /// `tick`; true when anything was taken.
    bool merge(const NetVersionedState& other, uint32_t tick);

    bool operator==(const NetVersionedState&) const = default;
};

} // namespace quarn
