/*
 * Builds the next believed client state from a snapshot, and merges what one such state carried
 * into another. Both forms of `advanced` fill a fresh value, by copy or by move, and hand it to
 * `advancing`, so `carried` starts empty and lists that one snapshot.
 */
#include "EngineNet/Replication/NetVersionedState.h"

namespace quarn {

namespace {

// `next` holds the state and versions the snapshot is applied to.
NetVersionedState advancing(NetVersionedState next, const NetSnapshot& snapshot) {
    snapshot.apply(next.state);
    next.carried.reserve(snapshot.changed.size() + snapshot.removed.size());
    for (const auto& [id, changes] : snapshot.changed) next.carried.push_back(id);
    for (const EntityID& id : snapshot.removed) next.carried.push_back(id);
    for (const EntityID& id : next.carried) next.versions[id] = snapshot.tick;
    // The first test keeps the unsigned subtraction from wrapping, as it would for a baseline of
    // 20. With a baseline of 100 the floor is 68: a removed entity stamped 67 is dropped, one
    // stamped 68 stays.
    if (snapshot.baselineTick && *snapshot.baselineTick > NetVersionedState::versionWindow && next.versions.size() > next.state.size()) {
        const uint32_t floor = *snapshot.baselineTick - NetVersionedState::versionWindow;
        std::erase_if(next.versions,
                      [&](const auto& entry) { return entry.second < floor && !next.state.contains(entry.first); });
    }
    return next;
}

} // namespace

NetVersionedState NetVersionedState::advanced(const NetSnapshot& snapshot) const& {
    NetVersionedState next;
    next.state = state;
    next.versions = versions;
    return advancing(std::move(next), snapshot);
}

NetVersionedState NetVersionedState::advanced(const NetSnapshot& snapshot) && {
    NetVersionedState next;
    next.state = std::move(state);
    next.versions = std::move(versions);
    return advancing(std::move(next), snapshot);
}

bool NetVersionedState::merge(const NetVersionedState& other, uint32_t tick) {
    bool took = false;
    for (const EntityID& id : other.carried) {
        auto version = versions.find(id);
        if (version != versions.end() && version->second >= tick) continue;
        auto source = other.state.find(id);
        if (source != other.state.end()) {
            state[id] = source->second;
        } else {
            state.erase(id);
        }
        // Stamped after a removal too, so a later merge at this tick or an older one can't bring
        // the entity back.
        versions[id] = tick;
        took = true;
    }
    return took;
}

} // namespace quarn
