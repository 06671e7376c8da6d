#pragma once
#include <array>
#include <memory>
#include <string_view>

// The physics systems of a scene world. Free functions, since the world
// lives below physics.

namespace quarn {

class PhysicsWorld;
class World;

/// Every system name that belongs to physics, in this order.
inline constexpr std::array<std::string_view, 8> physicsSystemNames{
    "physics.restore", "character", "physics", "physics.events", "physics.interpolate",
    "ragdoll", "ragdoll.pose", "physics.surfaceEffects"};

/// Whether the world holds a collider (or a ragdoll).
bool needsPhysics(const World& world);

/// Installs the physics systems: in the fixed step "physics.restore" first,
/// then (after the systems already there) "character", "ragdoll" and
/// "physics"; in update "physics.events" first and "physics.interpolate"
/// after it; in late update "ragdoll.pose" first. Once per world: a second
/// call without `removePhysics` stops the program (duplicate system names).
/// The physics world is attached to the world (`attachedPhysics`).
void addPhysics(World& world, std::shared_ptr<PhysicsWorld> physics);

/// The two ragdoll systems; part of `addPhysics`.
void addRagdollSystems(World& world, const std::shared_ptr<PhysicsWorld>& physics);

/// Removes every physics system the world holds and the attachment.
void removePhysics(World& world);

} // namespace quarn
