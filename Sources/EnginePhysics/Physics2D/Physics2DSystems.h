#pragma once
// The 2D physics systems of a scene world. Free functions, since the world
// lives below physics.
#include <array>
#include <memory>
#include <string_view>

namespace quarn {

class PhysicsWorld2D;
class World;

/// The four 2D physics system names, in this order.
inline constexpr std::array<std::string_view, 4> physics2DSystemNames{"physics2d.restore", "physics2d",
                                                                      "physics2d.events", "physics2d.interpolate"};

/// Whether the world holds a `Collider2D`.
bool needsPhysics2D(const World& world);

/// Registers the three component types and adds the four systems: in the
/// fixed step "physics2d.restore" before the systems already there and
/// "physics2d" after them; in update "physics2d.events" first and
/// "physics2d.interpolate" right after it. The systems hold `physics`.
void addPhysics2D(World& world, std::shared_ptr<PhysicsWorld2D> physics);

/// Removes the four systems; the physics world and its bodies stay.
void removePhysics2D(World& world);

} // namespace quarn
