#pragma once
#include <cstdint>
#include <memory>

namespace quarn {

class PhysicsWorld;
class World;

/// Which physics world belongs to which scene world, for code that holds
/// only the scene world. Neither is kept alive by the registry: physics
/// worlds are held weakly, and scene worlds (not always owned by a
/// `shared_ptr`) are known by address and instance number, so a new world
/// at a freed world's address finds nothing. Main thread only.
struct PhysicsAttachment {
    /// Drops entries whose physics world is gone, then attaches `physics` to
    /// the world, or detaches it when null.
    static void set(const std::shared_ptr<PhysicsWorld>& physics, const World& world);
    /// The number of entries, for tests.
    static int64_t count();
};

/// The physics world attached to the world, or null.
std::shared_ptr<PhysicsWorld> attachedPhysics(const World& world);

} // namespace quarn
