/*
 * Saves and loads the settings of a 2D body and gives hints (tooltips, ranges) for its fields.
 * encode() writes ten keys and decode() asks for the same ten, so the two lists have to change
 * together. On the way in, the numeric fields pass through one helper that guards against NaN and
 * infinity, while the flags and enums are read directly.
 */
#include "EnginePhysics/Physics2D/RigidBody2D.h"

#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/Files/NonFiniteRefusals.h"

namespace quarn {

namespace {

template <class T> T rigid2DFinite(const Decoder& decoder, KeyedDecodingContainer& c, const char* key, T fallback) {
    T value = c.decode<T>(key);
    // One bad lane gives up the whole value: a linearVelocity of (3, NaN) comes back as the
    // fallback (0, 0), not as (3, 0).
    if (detail::finiteLanes(value)) return value;
    CodingPath path = c.codingPath();
    // The key is added to the container's path so that the refusal points at the field itself.
    path.emplace_back(key);
    NonFiniteRefusals::refuse(decoder.userInfo(), std::move(path), detail::laneText(value));
    return fallback;
}

} // namespace

FieldHintTable RigidBody2D::fieldHints() {
    return {
        {"linearVelocity", tipHints("m/s; written back by the simulation")},
        {"angularVelocity", tipHints("rad/s; written back by the simulation")},
        {"linearDamping", rangeHints(0, 100, 0.01)},
        {"angularDamping", rangeHints(0, 100, 0.01)},
        {"gravityScale", rangeHints(-10, 10, 0.1)},
        {"startsAsleep", tipHints("Created asleep (a stack built at rest) until something touches it")},
        {"fixedRotation", tipHints("Never rotates (a platformer character)")},
        {"interpolation", tipHints("Smooth the displayed Transform between fixed steps (the simulation stays exact)")},
    };
}

void RigidBody2D::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(motion, "motion");
    c.encode(linearVelocity, "linearVelocity");
    c.encode(angularVelocity, "angularVelocity");
    c.encode(linearDamping, "linearDamping");
    c.encode(angularDamping, "angularDamping");
    c.encode(gravityScale, "gravityScale");
    c.encode(allowSleep, "allowSleep");
    c.encode(startsAsleep, "startsAsleep");
    c.encode(fixedRotation, "fixedRotation");
    c.encode(interpolation, "interpolation");
}

RigidBody2D RigidBody2D::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    // Source of the fallbacks, so a refused angularDamping becomes 0.05, the member's initialiser,
    // not 0. The ranges in fieldHints() are not applied here: a damping of 250 is kept.
    const RigidBody2D d;
    RigidBody2D r;
    r.motion = c.decode<MotionType>("motion");
    r.linearVelocity = rigid2DFinite(decoder, c, "linearVelocity", d.linearVelocity);
    r.angularVelocity = rigid2DFinite(decoder, c, "angularVelocity", d.angularVelocity);
    r.linearDamping = rigid2DFinite(decoder, c, "linearDamping", d.linearDamping);
    r.angularDamping = rigid2DFinite(decoder, c, "angularDamping", d.angularDamping);
    r.gravityScale = rigid2DFinite(decoder, c, "gravityScale", d.gravityScale);
    r.allowSleep = c.decode<bool>("allowSleep");
    r.startsAsleep = c.decode<bool>("startsAsleep");
    r.fixedRotation = c.decode<bool>("fixedRotation");
    r.interpolation = c.decode<PoseInterpolation>("interpolation");
    return r;
}

} // namespace quarn
