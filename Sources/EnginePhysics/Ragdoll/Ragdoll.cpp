/*
 * Holds the stored form of a ragdoll, the operations that switch what drives it, and the means to
 * tell whether its configuration has changed. goLimp(), getUp() and hit() only set the mode,
 * weight and timer and queue impulses; no body is touched here. targetBlend() turns that state
 * into the blend to aim for. bodyLayout() and sameLayout() cover the bones, mass, friction, layer
 * and mask, so a change of mode or weight does not count as a new layout.
 */
#include "EnginePhysics/Ragdoll/Ragdoll.h"

#include "EngineCore/CodingDefaults.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineCore/Text/FloatText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quarn {

namespace {

// Indexed by the enum's value, so the order must follow the enumerators of RagdollMode. These are
// also the words name() and fromName() exchange, so renaming one changes which text is recognised.
constexpr std::array<std::string_view, 3> ragdollModeNames{"animated", "partial", "full"};
constexpr float perDegree = 0.017453292f;

float clamp01(float v) { return v <= 0 ? 0.0f : (v > 1 ? 1.0f : v); }

/// The exact bits of a float as text, so that any change shows.
void appendFloat(std::string& out, float v) {
    // Ample room: the longest finite float in hex form, such as -1.fffffep+127, takes 14
    // characters, so the error result can be ignored. 1.0f is written as 1p+0.
    char buffer[48];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::hex);
    (void)error;
    out.append(buffer, end);
    out += ';';
}

/// Length-prefixed, so that no name can imitate a field boundary.
void appendText(std::string& out, const std::optional<std::string>& text) {
    // Absent and empty stay distinct: no text gives "-;", an empty one "0:;" and "hip" gives
    // "3:hip;".
    if (!text) {
        out += "-;";
        return;
    }
    out += std::to_string(text->size());
    out += ':';
    out += *text;
    out += ';';
}

} // namespace

std::string_view EnumText<RagdollMode>::name(RagdollMode mode) { return ragdollModeNames[size_t(mode)]; }

std::optional<RagdollMode> EnumText<RagdollMode>::fromName(std::string_view text) {
    // The match is exact, including case: "Full" finds nothing.
    for (size_t i = 0; i < ragdollModeNames.size(); ++i)
        if (ragdollModeNames[i] == text) return RagdollMode(i);
    return std::nullopt;
}

JointLimits RagdollBone::limits() const {
    switch (joint) {
    case JointKind::ball:
        // With the defaults, a swing of 40 degrees becomes about 0.698 rad and the twist runs from
        // about -0.524 to 0.524 rad.
        return {swing * perDegree, minAngle * perDegree, maxAngle * perDegree};
    case JointKind::hinge:
        // A hinge has no swing, so the bone's swing value is ignored rather than converted.
        return {std::nullopt, minAngle * perDegree, maxAngle * perDegree};
    case JointKind::fixed:
    case JointKind::distance:
        break;
    }
    return {};
}

void RagdollBone::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(bone, "bone");
    c.encodeIfPresent(end, "end");
    c.encode(length, "length");
    c.encode(radius, "radius");
    c.encodeIfPresent(parent, "parent");
    c.encode(joint, "joint");
    c.encodeIfPresent(axis, "axis");
    c.encode(swing, "swing");
    c.encode(minAngle, "minAngle");
    c.encode(maxAngle, "maxAngle");
    c.encodeIfPresent(mass, "mass");
}

RagdollBone RagdollBone::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    RagdollBone b;
    readDefaulted(c, "bone", b.bone);
    b.end = c.decodeIfPresent<std::string>("end");
    readDefaulted(c, "length", b.length);
    readDefaulted(c, "radius", b.radius);
    b.parent = c.decodeIfPresent<std::string>("parent");
    readDefaulted(c, "joint", b.joint);
    b.axis = c.decodeIfPresent<vec3>("axis");
    readDefaulted(c, "swing", b.swing);
    readDefaulted(c, "minAngle", b.minAngle);
    readDefaulted(c, "maxAngle", b.maxAngle);
    b.mass = c.decodeIfPresent<float>("mass");
    return b;
}

void RagdollImpulse::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(bone, "bone");
    c.encode(impulse, "impulse");
    c.encodeIfPresent(point, "point");
}

RagdollImpulse RagdollImpulse::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    RagdollImpulse i;
    // Unlike the bone's fields, these two have no fallback: an impulse needs a target and a
    // vector. Only the point may be left out.
    i.bone = c.decode<std::string>("bone");
    i.impulse = c.decode<vec3>("impulse");
    i.point = c.decodeIfPresent<vec3>("point");
    return i;
}

FieldHintTable Ragdoll::fieldHints() {
    auto ranged = [](double lower, double upper, double step, std::optional<std::string> tooltip) {
        // Friction passes no tooltip and gets just its range and step.
        return FieldHints{.range = {{lower, upper}}, .step = step, .tooltip = std::move(tooltip)};
    };
    return {
        {"weight", ranged(0, 1, 0.01, "Partial: how much of the physics pose shows (0: the animation)")},
        {"strength", ranged(0, 60, 0.5, "Partial: how fast the bodies are pulled back to the animation (1/s)")},
        {"blendTime", ranged(0, 5, 0.05, "Seconds to blend from the physics pose back to the animation")},
        {"mass", ranged(1, 1000, 1, "Total kg, shared by volume (a bone's own mass overrides its share)")},
        {"friction", ranged(0, 2, 0.01, std::nullopt)},
        {"layer", FieldHints{.tooltip = "Layer bits the bodies are on"}},
        {"mask", FieldHints{.tooltip = "Layer bits they collide with"}},
        {"moveRootOnGetUp", FieldHints{.tooltip = "On getting up from full, move this entity under the pelvis first"}},
        {"blend", FieldHints{.readOnly = true, .tooltip = "How much of the physics pose shows now"}},
        {"hitTime", FieldHints{.hidden = true}},
        {"impulses", FieldHints{.hidden = true}},
    };
}

// Leaves weight, blend and the queued impulses alone. targetBlend() is 1 from here on, whatever
// the weight is.
void Ragdoll::goLimp() {
    mode = RagdollMode::full;
    hitTime = 0;
}

// blend keeps its present value while targetBlend() drops to 0; that gap is what is left to blend
// away.
void Ragdoll::getUp() {
    mode = RagdollMode::animated;
    hitTime = 0;
}

void Ragdoll::hit(std::string bone, vec3 impulse, std::optional<vec3> at, float weight, float duration) {
    // A hit from gameplay or a script that is not a number would end up in
    // the blend, the timer or the bodies' velocities.
    if (!std::isfinite(weight) || !std::isfinite(duration) || !isFinite(impulse) || (at && !isFinite(*at))) return;
    // A limp ragdoll is already fully physical, so a hit must not pull it back to partial; it only
    // gets the impulse.
    if (mode != RagdollMode::full) {
        mode = RagdollMode::partial;
        // Replaces the configured weight, and the old one is not kept. A weight of 1.5 is stored
        // as 1.
        this->weight = clamp01(weight);
        // Zero means no reaction is running, so a duration of 0 or less still gets 0.01 s. A new
        // hit replaces the time left instead of adding to it: 0.2 s after 0.5 s leaves 0.2.
        hitTime = duration <= 0.01f ? 0.01f : duration;
    }
    impulses.emplace_back(std::move(bone), impulse, at);
}

void Ragdoll::applyImpulse(std::string bone, vec3 impulse, std::optional<vec3> at) {
    impulses.emplace_back(std::move(bone), impulse, at);
}

float Ragdoll::targetBlend() const {
    switch (mode) {
    case RagdollMode::animated:
        return 0;
    case RagdollMode::partial:
        // Clamped again because weight is a public field that can be set or decoded without
        // passing through hit().
        return clamp01(weight);
    case RagdollMode::full:
        break;
    }
    return 1;
}

// Writes each bone between braces with its fields in a fixed order, and a marker for each absent
// one, so fields cannot shift into each other's place. A bone "hip" with no end and length 0
// starts as {3:hip;-;0p+0; and goes on with the radius. The order of the bones counts too. A new
// field that shapes the bodies has to be added here as well as to layout() and sameLayout().
std::array<std::string, 5> Ragdoll::bodyLayout() const {
    std::string list;
    for (const RagdollBone& b : bones) {
        list += '{';
        appendText(list, b.bone);
        appendText(list, b.end);
        appendFloat(list, b.length);
        appendFloat(list, b.radius);
        appendText(list, b.parent);
        list += EnumText<JointKind>::name(b.joint);
        list += ';';
        if (b.axis) {
            appendFloat(list, b.axis->x);
            appendFloat(list, b.axis->y);
            appendFloat(list, b.axis->z);
        } else {
            list += "-;";
        }
        appendFloat(list, b.swing);
        appendFloat(list, b.minAngle);
        appendFloat(list, b.maxAngle);
        if (b.mass)
            appendFloat(list, *b.mass);
        else
            list += "-;";
        list += '}';
    }
    return {std::move(list), shortestFloatText(mass), shortestFloatText(friction), std::to_string(layer),
            std::to_string(mask)};
}

bool sameLayout(const RagdollLayout& layout, const Ragdoll& ragdoll) {
    // The four cheap numbers come first, so the bone lists are compared only when those agree.
    // Floats are compared by value: -0 equals 0 here, though the bone text in bodyLayout() tells
    // them apart.
    return layout.mass == ragdoll.mass && layout.friction == ragdoll.friction && layout.layer == ragdoll.layer &&
           layout.mask == ragdoll.mask && layout.bones == ragdoll.bones;
}

void Ragdoll::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(bones, "bones");
    c.encode(mode, "mode");
    c.encode(weight, "weight");
    c.encode(strength, "strength");
    c.encode(blendTime, "blendTime");
    c.encode(mass, "mass");
    c.encode(friction, "friction");
    c.encode(layer, "layer");
    c.encode(mask, "mask");
    c.encode(moveRootOnGetUp, "moveRootOnGetUp");
    c.encode(blend, "blend");
    c.encode(hitTime, "hitTime");
    c.encode(impulses, "impulses");
}

Ragdoll Ragdoll::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    Ragdoll r;
    readDefaulted(c, "bones", r.bones);
    readDefaulted(c, "mode", r.mode);
    readDefaulted(c, "weight", r.weight);
    readDefaulted(c, "strength", r.strength);
    readDefaulted(c, "blendTime", r.blendTime);
    readDefaulted(c, "mass", r.mass);
    readDefaulted(c, "friction", r.friction);
    readDefaulted(c, "layer", r.layer);
    readDefaulted(c, "mask", r.mask);
    readDefaulted(c, "moveRootOnGetUp", r.moveRootOnGetUp);
    // Must come after mode is read, since a missing blend is derived from it: 1 for full, 0 for
    // the other two, the same start as in the constructor. A stored blend wins, so a ragdoll saved
    // at 0.4 on its way up resumes there.
    r.blend = c.decodeIfPresent<float>("blend").value_or(r.mode == RagdollMode::full ? 1.0f : 0.0f);
    readDefaulted(c, "hitTime", r.hitTime);
    readDefaulted(c, "impulses", r.impulses);
    return r;
}

} // namespace quarn
