#pragma once

namespace quarn {

class World;

/// Adds the animation systems every played scene gets, in this order:
/// "builtin.spin", "builtin.fieldAnimator" and "builtin.lightFlicker" at
/// `update`, "builtin.cameraPath" and "builtin.tilemapMotion" at
/// `lateUpdate`. Adds nothing when "builtin.spin" is already an update
/// system, so scene changes in one world keep a single set.
void addBuiltinAnimationSystems(World& world);

namespace SkeletalAnimation {
/// Registers the component types skeletal animation puts on entities:
/// `MeshRenderer`, `Skin`, `Animator` and `GroomRenderer`.
void registerComponents();
} // namespace SkeletalAnimation

} // namespace quarn
