/*
 * Saves and loads the physics components as keyed fields, provides their editing hints and
 * registers the component types. Each `encode` has a `decode` that reads the same keys, so a key
 * changed on one side must change on the other. Optional members are written only when set, and
 * two rigid body fields have a fallback for data that lacks them.
 */
#include "EnginePhysics/Scene/PhysicsComponents.h"

#include "EnginePhysics/Character/CharacterController.h"

#include "EngineCore/Math/Math+Coding.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/World/ComponentRegistry.h"

#include <array>

namespace quarn {

namespace {

// Indexed by the enum's numeric value in both directions, so the order must follow the
// enumerators. These strings are also the text form, which makes renaming one a change of format.
constexpr std::array<std::string_view, 3> interpolationNames{"inherit", "on", "off"};

} // namespace

// No range check: the value must be one of the three listed.
std::string_view EnumText<PoseInterpolation>::name(PoseInterpolation value) {
    return interpolationNames[size_t(value)];
}

// Exact, case-sensitive match; "On" gives nothing, "on" gives the value 1.
std::optional<PoseInterpolation> EnumText<PoseInterpolation>::fromName(std::string_view text) {
    for (size_t i = 0; i < interpolationNames.size(); ++i)
        if (interpolationNames[i] == text) return PoseInterpolation(i);
    return std::nullopt;
}

// Keyed by field name. The ranges are hints only: `decode` takes a damping of 500 as it stands.
FieldHintTable RigidBody::fieldHints() {
    return {
        {"linearVelocity", tipHints("m/s, world space; written back by the simulation")},
        {"angularVelocity", tipHints("rad/s, world space; written back by the simulation")},
        {"linearDamping", rangeHints(0, 100, 0.01)},
        {"angularDamping", rangeHints(0, 100, 0.01)},
        {"gravityScale", rangeHints(-10, 10, 0.1)},
        {"startsAsleep", tipHints("Created asleep (a stack built at rest) until something touches it")},
        {"interpolation", tipHints("Smooth the displayed Transform between fixed steps (the simulation stays exact)")},
        {"continuous", tipHints("Continuous collision: fast bodies (bullets, thrown objects) can't pass through thin walls")},
    };
}

void RigidBody::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(motion, "motion");
    c.encode(linearVelocity, "linearVelocity");
    c.encode(angularVelocity, "angularVelocity");
    c.encode(linearDamping, "linearDamping");
    c.encode(angularDamping, "angularDamping");
    c.encode(gravityScale, "gravityScale");
    c.encode(allowSleep, "allowSleep");
    c.encode(startsAsleep, "startsAsleep");
    c.encode(interpolation, "interpolation");
    c.encode(continuous, "continuous");
}

RigidBody RigidBody::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    RigidBody r;
    r.motion = c.decode<MotionType>("motion");
    r.linearVelocity = c.decode<vec3>("linearVelocity");
    r.angularVelocity = c.decode<vec3>("angularVelocity");
    r.linearDamping = c.decode<float>("linearDamping");
    r.angularDamping = c.decode<float>("angularDamping");
    r.gravityScale = c.decode<float>("gravityScale");
    r.allowSleep = c.decode<bool>("allowSleep");
    r.startsAsleep = c.decode<bool>("startsAsleep");
    // These two keys may be missing; such data loads with inherited interpolation and continuous
    // collision off. The keys above are read without a fallback.
    r.interpolation = c.decodeIfPresent<PoseInterpolation>("interpolation").value_or(PoseInterpolation::inherit);
    r.continuous = c.decodeIfPresent<bool>("continuous").value_or(false);
    return r;
}

// `shape`, `offset` and `rotation` have no entry here.
FieldHintTable Collider::fieldHints() {
    return {
        {"friction", rangeHints(0, 2, 0.01)},
        {"restitution", rangeHints(0, 1, 0.01)},
        {"density", rangeHints(0.001, 100000, 10, "kg/m³ (water: 1000)")},
        {"isTrigger", tipHints("Reports overlaps instead of colliding")},
        {"layer", tipHints("Layer bits this collider is on")},
        {"mask", tipHints("Layer bits it collides with")},
    };
}

void Collider::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(shape, "shape");
    c.encode(offset, "offset");
    c.encode(rotation, "rotation");
    c.encode(friction, "friction");
    c.encode(restitution, "restitution");
    c.encode(density, "density");
    c.encode(isTrigger, "isTrigger");
    c.encode(layer, "layer");
    c.encode(mask, "mask");
}

Collider Collider::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    // The shape is read first because the collider is constructed from it; the remaining fields
    // then replace the constructor's values.
    Collider out(c.decode<ColliderShape>("shape"));
    out.offset = c.decode<vec3>("offset");
    out.rotation = c.decode<Quat>("rotation");
    out.friction = c.decode<float>("friction");
    out.restitution = c.decode<float>("restitution");
    out.density = c.decode<float>("density");
    out.isTrigger = c.decode<bool>("isTrigger");
    out.layer = c.decode<uint32_t>("layer");
    out.mask = c.decode<uint32_t>("mask");
    return out;
}

// An unset limit writes no key and is read back as unset, so "no limit" stays distinct from a
// limit of 0.
void JointLimits::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encodeIfPresent(swing, "swing");
    c.encodeIfPresent(minAngle, "minAngle");
    c.encodeIfPresent(maxAngle, "maxAngle");
}

JointLimits JointLimits::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    // Filled by position: the order swing, minimum, maximum has to match the order of the struct's
    // members.
    return {c.decodeIfPresent<float>("swing"), c.decodeIfPresent<float>("minAngle"),
            c.decodeIfPresent<float>("maxAngle")};
}

void Joint::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(kind, "kind");
    // Left out when the joint names no other entity, and empty again after loading.
    c.encodeIfPresent(connectedBody, "connectedBody");
    c.encode(anchor, "anchor");
    c.encode(axis, "axis");
    c.encodeIfPresent(connectedAnchor, "connectedAnchor");
    c.encode(collideConnected, "collideConnected");
    // Nested optionals: absent limits write nothing, while limits that are present but empty still
    // write the key, so the two cases stay apart.
    c.encodeIfPresent(limits, "limits");
}

Joint Joint::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    Joint j;
    j.kind = c.decode<JointKind>("kind");
    j.connectedBody = c.decodeIfPresent<Entity>("connectedBody");
    j.anchor = c.decode<vec3>("anchor");
    j.axis = c.decode<vec3>("axis");
    j.connectedAnchor = c.decodeIfPresent<vec3>("connectedAnchor");
    j.collideConnected = c.decode<bool>("collideConnected");
    j.limits = c.decodeIfPresent<JointLimits>("limits");
    return j;
}

// Registers the whole set in one call; a type left out of this list is not registered here.
void PhysicsWorld::registerComponents() {
    ComponentRegistry::registerTypes<RigidBody, Collider, Joint, CharacterController, Ragdoll, PhysicsSurface>();
}

} // namespace quarn
