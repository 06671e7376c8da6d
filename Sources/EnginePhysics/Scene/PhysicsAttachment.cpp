/*
 * Maps a scene world's address to its physics world in one static table. Setting prunes dead
 * entries before it stores or erases; lookup checks the instance number, then tries to lock the
 * weak pointer.
 */
#include "EnginePhysics/Scene/PhysicsAttachment.h"

#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/World.h"

#include <unordered_map>

namespace quarn {

namespace {

struct Entry {
    uint64_t instance = 0;
    std::weak_ptr<PhysicsWorld> physics;
};

std::unordered_map<const World*, Entry>& entries() {
    static std::unordered_map<const World*, Entry> table;
    return table;
}

} // namespace

void PhysicsAttachment::set(const std::shared_ptr<PhysicsWorld>& physics, const World& world) {
    assertMainThread("PhysicsAttachment.set");
    std::unordered_map<const World*, Entry>& table = entries();
    std::erase_if(table, [](const auto& entry) { return entry.second.physics.expired(); });
    if (physics)
        table[&world] = Entry{world.instanceNumber(), physics};
    else
        table.erase(&world);
}

// Can include entries whose physics world has died since the last `set`.
int64_t PhysicsAttachment::count() { return int64_t(entries().size()); }

std::shared_ptr<PhysicsWorld> attachedPhysics(const World& world) {
    const std::unordered_map<const World*, Entry>& table = entries();
    auto found = table.find(&world);
    if (found == table.end() || found->second.instance != world.instanceNumber()) return nullptr;
    // Null if the physics world is gone but its entry has not been pruned yet.
    return found->second.physics.lock();
}

} // namespace quarn
