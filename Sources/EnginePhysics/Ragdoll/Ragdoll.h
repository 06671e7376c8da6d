#pragma once
#include "EnginePhysics/World/PhysicsTypes.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The ragdoll of a character: which bone entities become bodies, how they
// are joined, and what drives them. Configuration and the runtime's own state
// (blend, hit timer, queued impulses) are stored alike, so a saved scene
// resumes a ragdoll in the middle of a blend or a hit.

namespace quarn {

/// What drives the bones.
enum class RagdollMode : uint8_t {
    /// The animation; the bodies are kinematic and follow it.
    animated,
    /// Dynamic bodies pulled back towards the animation at `strength`; the
    /// shown pose mixes both at `weight`.
    partial,
    /// Dynamic and free: a limp ragdoll showing the physics pose.
    full,
};

template <> struct EnumText<RagdollMode> {
    static constexpr std::array<RagdollMode, 3> allCases{RagdollMode::animated, RagdollMode::partial,
                                                         RagdollMode::full};
    static std::string_view name(RagdollMode mode);
    static std::optional<RagdollMode> fromName(std::string_view text);
};

/// One bone: an entity under the ragdoll's entity that becomes a capsule or
/// a sphere, joined to its parent bone. Angles in degrees.
struct RagdollBone {
    /// The `Name` of the bone's entity, looked for depth-first from the
    /// ragdoll's entity.
    std::string bone;
    /// The entity at the bone's far end; found, the body runs there.
    std::optional<std::string> end;
    /// Along local +Y when there is no end; 0 makes a sphere.
    float length = 0;
    float radius = 0.08f;
    /// The parent bone's name; absent or unknown, the nearest ancestor bone.
    std::optional<std::string> parent;
    JointKind joint = JointKind::ball;
    /// In the bone's frame; absent: X for a hinge, the long axis otherwise.
    std::optional<vec3> axis;
    float swing = 40;
    float minAngle = -30;
    float maxAngle = 30;
    /// Kilograms; replaces this bone's share of the ragdoll's mass.
    std::optional<float> mass;

    RagdollBone() = default;
    explicit RagdollBone(std::string bone, std::optional<std::string> end = std::nullopt, float length = 0,
                         float radius = 0.08f, std::optional<std::string> parent = std::nullopt,
                         JointKind joint = JointKind::ball, std::optional<vec3> axis = std::nullopt, float swing = 40,
                         float minAngle = -30, float maxAngle = 30, std::optional<float> mass = std::nullopt)
        : bone(std::move(bone)), end(std::move(end)), length(length), radius(radius), parent(std::move(parent)),
          joint(joint), axis(axis), swing(swing), minAngle(minAngle), maxAngle(maxAngle), mass(mass) {}

    /// Radians: swing and twist for a ball, twist for a hinge, none otherwise.
    JointLimits limits() const;

    friend bool operator==(const RagdollBone&, const RagdollBone&) = default;
    void encode(Encoder& encoder) const;
    static RagdollBone decode(Decoder& decoder);
};

/// An impulse waiting for the next ragdoll step.
struct RagdollImpulse {
    /// A bone, or any entity under the ragdoll: then the nearest bone above it.
    std::string bone;
    /// World space, N·s.
    vec3 impulse;
    /// World point it acts at; absent: the centre of mass.
    std::optional<vec3> point;

    RagdollImpulse() = default;
    RagdollImpulse(std::string bone, vec3 impulse, std::optional<vec3> point = std::nullopt)
        : bone(std::move(bone)), impulse(impulse), point(point) {}

    friend bool operator==(const RagdollImpulse&, const RagdollImpulse&) = default;
    void encode(Encoder& encoder) const;
    static RagdollImpulse decode(Decoder& decoder);
};

/// What decides whether a ragdoll's bodies still match its configuration.
struct RagdollLayout {
    std::vector<RagdollBone> bones;
    float mass = 70;
    float friction = 0.7f;
    uint32_t layer = 1;
    uint32_t mask = 0xFFFFFFFFu;
    friend bool operator==(const RagdollLayout&, const RagdollLayout&) = default;
};

/// On the entity at the top of a character. Scripts change it through the
/// operations below and write it back like any component.
struct Ragdoll {
    static constexpr std::string_view componentName = "Ragdoll";
    static FieldHintTable fieldHints();

    std::vector<RagdollBone> bones;
    RagdollMode mode = RagdollMode::animated;
    /// Partial: how much of the physics pose shows, 0…1.
    float weight = 0.6f;
    /// Partial: per second, how fast the bodies are pulled to the animation.
    float strength = 14;
    /// Seconds to blend from the physics pose back to the animation.
    float blendTime = 0.5f;
    /// Kilograms, shared among the bones by volume.
    float mass = 70;
    float friction = 0.7f;
    uint32_t layer = 1;
    uint32_t mask = 0xFFFFFFFFu;
    /// Getting up from full, first move this entity under the pelvis.
    bool moveRootOnGetUp = true;

    // Runtime state, stored and compared like the rest.
    /// How much of the physics pose shows now.
    float blend = 0;
    /// Seconds left of a hit reaction; 0 when none runs.
    float hitTime = 0;
    std::vector<RagdollImpulse> impulses;

    Ragdoll() = default;
    /// The runtime state starts at rest: blend 1 for `full`, else 0.
    explicit Ragdoll(std::vector<RagdollBone> bones, RagdollMode mode = RagdollMode::animated, float weight = 0.6f,
                     float strength = 14, float blendTime = 0.5f, float mass = 70, float friction = 0.7f,
                     uint32_t layer = 1, uint32_t mask = 0xFFFFFFFFu, bool moveRootOnGetUp = true)
        : bones(std::move(bones)), mode(mode), weight(weight), strength(strength), blendTime(blendTime), mass(mass),
          friction(friction), layer(layer), mask(mask), moveRootOnGetUp(moveRootOnGetUp),
          blend(mode == RagdollMode::full ? 1.0f : 0.0f) {}

    /// Mode full; the hit timer stops.
    void goLimp();
    /// Mode animated; the hit timer stops. The runtime blends back.
    void getUp();
    /// Unless already limp, a partial reaction of `weight` (clamped to 0…1)
    /// for `duration` seconds (at least 0.01); the impulse is queued always.
    /// A hit with a number that is not finite is ignored whole.
    void hit(std::string bone, vec3 impulse, std::optional<vec3> at, float weight, float duration);
    void applyImpulse(std::string bone, vec3 impulse, std::optional<vec3> at = std::nullopt);

    /// The blend the mode aims at.
    float targetBlend() const;
    /// The configuration the bodies are built from.
    RagdollLayout layout() const { return {bones, mass, friction, layer, mask}; }
    /// `layout()` as text: the bone list, then mass, friction, layer and mask.
    std::array<std::string, 5> bodyLayout() const;

    friend bool operator==(const Ragdoll&, const Ragdoll&) = default;
    void encode(Encoder& encoder) const;
    static Ragdoll decode(Decoder& decoder);
};

/// Whether the component's configuration is this layout, without copying it.
bool sameLayout(const RagdollLayout& layout, const Ragdoll& ragdoll);

} // namespace quarn
