/*
 * Keeps one entry per tinted entity, with the tint read before its first factor and the factors by
 * owner. Applying and removing both edit that entry, then recompute the whole product from the
 * base. An entry lasts only while it has factors, so the next apply after the last removal reads
 * the base afresh.
 */
#include "Engine/Gameplay/TintFactors.h"

#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <atomic>

namespace quarn {

uint64_t TintFactors::newOwner() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

bool TintFactors::apply(World& world, Entity entity, uint64_t owner, vec3 factor) {
    std::optional<MeshRenderer> renderer = world.get<MeshRenderer>(entity);
    if (!renderer) return false;
    auto [slot, isNew] = entries_.try_emplace(entity);
    Entry& entry = slot->second;
    if (isNew) entry.base = renderer->tint;
    auto present = std::find_if(entry.factors.begin(), entry.factors.end(),
                                [&](const auto& f) { return f.first == owner; });
    if (present != entry.factors.end())
        present->second = factor;
    else
        entry.factors.emplace_back(owner, factor);
    write(world, entity, entry);
    return true;
}

void TintFactors::remove(World& world, Entity entity, uint64_t owner) {
    auto slot = entries_.find(entity);
    if (slot == entries_.end()) return;
    Entry& entry = slot->second;
    std::erase_if(entry.factors, [&](const auto& f) { return f.first == owner; });
    // Written before the erase, because `entry` refers into the slot; with no factors left this
    // restores the base.
    write(world, entity, entry);
    if (entry.factors.empty()) entries_.erase(slot);
}

const vec3* TintFactors::base(Entity entity) const {
    auto slot = entries_.find(entity);
    return slot == entries_.end() ? nullptr : &slot->second.base;
}

void TintFactors::write(World& world, Entity entity, const Entry& entry) const {
    vec3 tint = entry.base;
    // A base channel of 0.5 with factors 1.5 and 2 gives 1.5; with the 1.5 removed it gives 1.
    for (const auto& [owner, factor] : entry.factors) tint = tint * factor;
    world.modify<MeshRenderer>(entity, [&](MeshRenderer& renderer) { renderer.tint = tint; });
}

TintFactors& tintFactors(World& world) { return world.state<TintFactors>(); }

} // namespace quarn
