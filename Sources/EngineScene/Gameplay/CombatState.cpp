/*
 * Keeps a world's hit log and resolves damage type names. Both ways of recording go through
 * `appendSlot`, which picks the place in the ring, and `recordWith`, which fills it and then
 * numbers it.
 */
#include "EngineScene/Gameplay/CombatState.h"

#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/World.h"

#include <algorithm>

namespace quarn {

DamageType CombatState::damageType(std::string_view name) const {
    const auto& builtIns = DamageType::builtIns();
    auto builtIn = builtIns.find(name);
    // The result of this second lookup is used unchecked, so the built-ins must keep a "physical"
    // entry.
    DamageType base = builtIn != builtIns.end() ? builtIn->second : builtIns.find("physical")->second;
    if (builtIn == builtIns.end()) base.name = std::string(name);
    auto registered = damageTypes.find(name);
    return registered != damageTypes.end() ? registered->second.merged(base) : base;
}

HitEvent& CombatState::appendSlot() {
    const size_t keep = capacity > 0 ? size_t(capacity) : 0;
    if (keep == 0) {
        clear();
        return dropped_;
    }
    if (count_ >= keep) {
        // Usually 1, but more after `capacity` was lowered: with 5 events and a capacity of 2, 4
        // are dropped, and the new event makes 2 again.
        size_t drop = count_ - keep + 1;
        head_ = (head_ + drop) % ring_.size();
        count_ -= drop;
    }
    if (count_ == ring_.size()) {
        // Full: put the ring in order, then grow it at the end.
        if (ring_.capacity() == 0) ring_.reserve(std::min<size_t>(keep, 256));
        std::rotate(ring_.begin(), ring_.begin() + std::ptrdiff_t(head_), ring_.end());
        head_ = 0;
        ring_.emplace_back();
    }
    ++count_;
    // In a full ring of 3 with `head_` 0, the drop above gives `head_` 1 and `count_` 2, so the
    // new event lands in slot (1 + 3 - 1) % 3 = 0, where the oldest was.
    return ring_[(head_ + count_ - 1) % ring_.size()];
}

HitEvent CombatState::record(HitEvent event) {
    // Assigning over a dropped event reuses its text buffers.
    return recordWith([&](HitEvent& slot) { slot = event; });
}

std::vector<HitEvent> CombatState::events(int64_t after) const {
    std::vector<HitEvent> out;
    events(after, out);
    return out;
}

void CombatState::events(int64_t after, std::vector<HitEvent>& into) const {
    size_t first = 0;
    while (first < count_ && at(first).sequence <= after) ++first;
    into.resize(count_ - first);
    for (size_t i = first; i < count_; ++i) into[i - first] = at(i);
}

void CombatState::clear() {
    // The ring's elements stay, so their text buffers can be reused.
    head_ = 0;
    count_ = 0;
}

CombatState& combat(World& world) {
    assertMainThread("combat");
    return world.state<CombatState>();
}

const CombatState* findCombat(const World& world) { return world.findState<CombatState>(); }

} // namespace quarn
