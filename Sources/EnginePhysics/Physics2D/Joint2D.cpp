/*
 * Gives the joint component its text form: the names of its kinds, the editing hints of its
 * fields, and the reading and writing of its keys. encode and decode must agree on every key. A
 * number that is not finite does not stop decode: it is refused through NonFiniteRefusals, and a
 * required field then keeps the default of a fresh Joint2D.
 */
#include "EnginePhysics/Physics2D/Joint2D.h"

#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/Files/NonFiniteRefusals.h"

#include <array>

namespace quarn {

namespace {

// Indexed by the enum's value, so the order must follow the declaration of Joint2DKind. These
// strings are also what a written joint contains, so a changed name no longer matches existing
// data.
constexpr std::array<std::string_view, 3> joint2DKindNames{"revolute", "distance", "weld"};

// A required number; one that is not finite is refused and `fallback` kept.
template <class T> T joint2DFinite(const Decoder& decoder, KeyedDecodingContainer& c, const char* key, T fallback) {
    // The type follows from the fallback, so one function serves both floats and vectors; a vector
    // with one bad lane is refused whole.
    T value = c.decode<T>(key);
    if (detail::finiteLanes(value)) return value;
    CodingPath path = c.codingPath();
    // The key is added to the container's path so that the refusal points to the field and not
    // just to the joint.
    path.emplace_back(key);
    NonFiniteRefusals::refuse(decoder.userInfo(), std::move(path), detail::laneText(value));
    return fallback;
}

} // namespace

std::string_view EnumText<Joint2DKind>::name(Joint2DKind kind) { return joint2DKindNames[size_t(kind)]; }

// The match is exact, including case; an unknown name gives an empty result and leaves the
// reaction to the caller.
std::optional<Joint2DKind> EnumText<Joint2DKind>::fromName(std::string_view text) {
    for (size_t i = 0; i < joint2DKindNames.size(); ++i)
        if (joint2DKindNames[i] == text) return Joint2DKind(i);
    return std::nullopt;
}

// The keys are the field names. A field without an entry, such as minLength, simply has no hint.
FieldHintTable Joint2D::fieldHints() {
    return {
        {"lowerAngle", tipHints("radians, of the connected body relative to this one")},
        {"upperAngle", tipHints("radians")},
        {"motorSpeed", tipHints("rad/s")},
        {"maxMotorTorque", tipHints("N m")},
        {"connectedAnchor", tipHints("Distance: the anchor on the connected body, in its frame (the world when there "
                                     "is none). Empty: where the anchor is")},
        {"length", tipHints("Distance: rest length; empty uses the distance of the anchors")},
        {"hertz", rangeHints(0, 100, 0.1, "Distance: 0 is a rigid rod, more a spring of this frequency")},
        {"dampingRatio", rangeHints(0, 10, 0.05)},
        {"maxLength", tipHints("Spring: longest length; empty is unlimited")},
    };
}

// Writes fields the current kind does not use as well, so changing the kind and back loses
// nothing. An unset optional leaves no key, which decode reads back as unset.
void Joint2D::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(kind, "kind");
    c.encodeIfPresent(connectedBody, "connectedBody");
    c.encode(anchor, "anchor");
    c.encodeIfPresent(connectedAnchor, "connectedAnchor");
    c.encode(collideConnected, "collideConnected");
    c.encode(enableLimit, "enableLimit");
    c.encode(lowerAngle, "lowerAngle");
    c.encode(upperAngle, "upperAngle");
    c.encode(enableMotor, "enableMotor");
    c.encode(motorSpeed, "motorSpeed");
    c.encode(maxMotorTorque, "maxMotorTorque");
    c.encodeIfPresent(length, "length");
    c.encode(hertz, "hertz");
    c.encode(dampingRatio, "dampingRatio");
    c.encode(minLength, "minLength");
    c.encodeIfPresent(maxLength, "maxLength");
}

Joint2D Joint2D::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    // An untouched instance supplies the fallbacks, so the defaults live in one place: a NaN hertz
    // becomes 0, a rigid rod.
    const Joint2D d;
    Joint2D j;
    j.kind = c.decode<Joint2DKind>("kind");
    j.connectedBody = c.decodeIfPresent<Entity>("connectedBody");
    j.anchor = joint2DFinite(decoder, c, "anchor", d.anchor);
    j.connectedAnchor = decodeFiniteIfPresent<vec2>(decoder, c, "connectedAnchor");
    j.collideConnected = c.decode<bool>("collideConnected");
    j.enableLimit = c.decode<bool>("enableLimit");
    // The two angles are taken as they come, even in reverse order; PhysicsWorld2D::addJoint sorts
    // them.
    j.lowerAngle = joint2DFinite(decoder, c, "lowerAngle", d.lowerAngle);
    j.upperAngle = joint2DFinite(decoder, c, "upperAngle", d.upperAngle);
    j.enableMotor = c.decode<bool>("enableMotor");
    j.motorSpeed = joint2DFinite(decoder, c, "motorSpeed", d.motorSpeed);
    j.maxMotorTorque = joint2DFinite(decoder, c, "maxMotorTorque", d.maxMotorTorque);
    j.length = decodeFiniteIfPresent<float>(decoder, c, "length");
    j.hertz = joint2DFinite(decoder, c, "hertz", d.hertz);
    j.dampingRatio = joint2DFinite(decoder, c, "dampingRatio", d.dampingRatio);
    j.minLength = joint2DFinite(decoder, c, "minLength", d.minLength);
    j.maxLength = decodeFiniteIfPresent<float>(decoder, c, "maxLength");
    return j;
}

} // namespace quarn
