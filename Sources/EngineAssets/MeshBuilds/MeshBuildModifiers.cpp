/*
 * Reads and writes the settings that mirror, repeat, section, deform and blend the parts of a mesh
 * build, and derives axis vectors, copy angles and section offsets from them. Several values also
 * have a short form, such as a lone axis for a mirror or a bare number for a bend; their decoders
 * try that form first and take a DecodingError as the sign to read the long one. Errors follow two
 * policies: mirrors, repeats and sculpt noise pass them on, while sections and deform steps drop a
 * bad field and keep the others.
 */
#include "EngineAssets/MeshBuilds/MeshBuildModifiers.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineAssets/MeshBuilds/MeshBuildCoding.h"
#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/Math/Math+Coding.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace quarn {

using componentCoding::readDefaulted;
using meshBuildCoding::readLenient;
using meshBuildCoding::readLenientDefaulted;
using meshBuildCoding::readStrict;

// MARK: Axis

std::string_view EnumText<MeshBuildAxis>::name(MeshBuildAxis value) {
    switch (value) {
    case MeshBuildAxis::x: return "x";
    case MeshBuildAxis::y: return "y";
    case MeshBuildAxis::z: return "z";
    }
    // Serves a value outside the enum.
    return "x";
}

// The result indexes the lanes of a vec3, so the enum has to keep x, y and z at 0, 1 and 2.
int axisIndex(MeshBuildAxis axis) { return int(axis); }

vec3 axisUnit(MeshBuildAxis axis) {
    vec3 unit(0, 0, 0);
    unit[axisIndex(axis)] = 1;
    return unit;
}

// The two lanes across the axis, u first. Along x the pair is z then y, not y then z; changing the
// order would swap the two offsets that split() returns.
MeshBuildSectionAxes sectionAxes(MeshBuildAxis axis) {
    switch (axis) {
    case MeshBuildAxis::x: return {2, 1};
    case MeshBuildAxis::y: return {0, 2};
    case MeshBuildAxis::z: return {0, 1};
    }
    return {0, 1};
}

// MARK: Mirror

MeshBuildMirror::MeshBuildMirror(const std::vector<MeshBuildAxis>& axes) {
    // Walking allCases on the outside puts the axes in a fixed order whatever order they were
    // given in, and the break drops duplicates: {z, x, z} and {x, z} both store x and z once, in
    // the same order.
    for (MeshBuildAxis axis : EnumText<MeshBuildAxis>::allCases)
        for (MeshBuildAxis given : axes)
            if (given == axis) {
                axes_.push_back(axis);
                break;
            }
}

MeshBuildMirror::MeshBuildMirror(std::initializer_list<MeshBuildAxis> axes)
    : MeshBuildMirror(std::vector<MeshBuildAxis>(axes)) {}

void MeshBuildMirror::encode(Encoder& encoder) const {
    // One axis is written as a bare value, and none or several as an array; decode() accepts both.
    if (axes_.size() == 1) {
        encodeValue(axes_.front(), encoder);
    } else {
        encodeValue(axes_, encoder);
    }
}

MeshBuildMirror MeshBuildMirror::decode(Decoder& decoder) {
    // When neither form reads, the error that reaches the caller is the one from the array
    // attempt.
    try {
        return MeshBuildMirror({decodeValue<MeshBuildAxis>(decoder)});
    } catch (const DecodingError&) {
        return MeshBuildMirror(decodeValue<std::vector<MeshBuildAxis>>(decoder));
    }
}

// MARK: Repeat

void MeshBuildRepeat::Radial::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(axis, "axis");
    c.encodeIfPresent(radius, "radius");
    c.encode(angle, "angle");
}

MeshBuildRepeat::Radial MeshBuildRepeat::Radial::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    Radial r;
    readDefaulted(c, "axis", r.axis);
    // An absent or null radius stays unset, but a wrong one fails the whole repeat instead of
    // being ignored.
    readStrict(c, "radius", r.radius);
    readDefaulted(c, "angle", r.angle);
    return r;
}

float MeshBuildRepeat::angle(int64_t index, int64_t copies) const {
    // A single copy has no step, and leaving here also keeps the arc case below from dividing by
    // zero.
    if (!radial || copies < 2) return 0;
    const float a = radial->angle;
    // On a full circle the last copy must not land on the first, so 360 degrees over 4 copies
    // steps by 90: 0, 90, 180, 270. An open arc reaches both ends, so 90 degrees over 4 copies
    // steps by 30: 0, 30, 60, 90. The limit just under 360 absorbs rounding, and a negative angle
    // steps the other way.
    const float step = std::fabs(a) >= 359.999f ? a / float(copies) : a / float(copies - 1);
    return step * float(index);
}

void MeshBuildRepeat::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(count, "count");
    c.encode(offset, "offset");
    c.encodeIfPresent(radial, "radial");
}

MeshBuildRepeat MeshBuildRepeat::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    MeshBuildRepeat r;
    readDefaulted(c, "count", r.count);
    readDefaulted(c, "offset", r.offset);
    readStrict(c, "radial", r.radial);
    return r;
}

// MARK: Sections

MeshBuildSectionPosition::Split MeshBuildSectionPosition::split(MeshBuildAxis axis) const {
    // A plain number lies on the axis with no sideways offset. The point (1, 2, 3) splits by axis:
    // along y it gives 2 with offset (1, 3), along x it gives 1 with offset (3, 2).
    if (const Along* along = std::get_if<Along>(&value)) return {along->value, vec2(0, 0)};
    const vec3& p = std::get<Point>(value).value;
    const MeshBuildSectionAxes uv = sectionAxes(axis);
    return {p[axisIndex(axis)], vec2(p[uv.u], p[uv.v])};
}

void MeshBuildSectionPosition::encode(Encoder& encoder) const {
    if (const Along* along = std::get_if<Along>(&value)) {
        encoder.singleValueContainer().encode(along->value);
    } else {
        encodeValue(std::get<Point>(value).value, encoder);
    }
}

MeshBuildSectionPosition MeshBuildSectionPosition::decode(Decoder& decoder) {
    // A number is tried first, then an array; a DecodingError from either is swallowed, so a
    // position of the wrong form does not fail its section.
    try {
        return along(decoder.singleValueContainer().decode<float>());
    } catch (const DecodingError&) {
    }
    try {
        // An array of numbers, all of them numbers; only the first three count.
        std::vector<float> lanes = decodeValue<std::vector<float>>(decoder);
        // [1, 2, 3, 4] becomes the point (1, 2, 3), [1, 2] becomes (1, 2, 0), and [0.5] means the
        // same as the bare number 0.5.
        if (lanes.size() >= 3) return point(vec3(lanes[0], lanes[1], lanes[2]));
        if (lanes.size() == 2) return point(vec3(lanes[0], lanes[1], 0));
        if (lanes.size() == 1) return along(lanes[0]);
    } catch (const DecodingError&) {
    }
    // Reached by an empty array and by values that are neither a number nor an array of numbers.
    return along(0);
}

MeshBuildSection::MeshBuildSection(float at, std::optional<vec2> size, std::optional<float> roundness,
                                   std::optional<std::vector<vec2>> profile)
    : MeshBuildSection(MeshBuildSectionPosition::along(at), size, roundness, std::move(profile)) {}

MeshBuildSection::MeshBuildSection(MeshBuildSectionPosition at, std::optional<vec2> size,
                                   std::optional<float> roundness, std::optional<std::vector<vec2>> profile)
    : at(at), size(size), roundness(roundness), profile(std::move(profile)) {}

// Takes no axis: which lane of the center runs along the part is settled later, when split() is
// called.
MeshBuildSection MeshBuildSection::centered(vec3 center, std::optional<vec2> size, std::optional<float> roundness,
                                            std::optional<std::vector<vec2>> profile) {
    return MeshBuildSection(MeshBuildSectionPosition::point(center), size, roundness, std::move(profile));
}

void MeshBuildSection::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(at, "at");
    c.encodeIfPresent(size, "size");
    c.encodeIfPresent(roundness, "roundness");
    c.encodeIfPresent(profile, "profile");
}

MeshBuildSection MeshBuildSection::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    MeshBuildSection s;
    // Each key is read leniently on its own, so a malformed size leaves only the size unset and
    // the profile still loads.
    readLenientDefaulted(c, "at", s.at);
    readLenient(c, "size", s.size);
    readLenient(c, "roundness", s.roundness);
    readLenient(c, "profile", s.profile);
    return s;
}

// MARK: Deform steps

void MeshBuildDeform::Bend::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(axis, "axis");
    c.encode(degrees, "degrees");
}

MeshBuildDeform::Bend MeshBuildDeform::Bend::decode(Decoder& decoder) {
    // A bare number is a bend in degrees with the axis x: 45 reads as {x, 45}. Anything else is
    // read as an object.
    try {
        return Bend{MeshBuildAxis::x, decoder.singleValueContainer().decode<float>()};
    } catch (const DecodingError&) {
    }
    KeyedDecodingContainer c = decoder.container();
    Bend b;
    readLenientDefaulted(c, "axis", b.axis);
    readLenientDefaulted(c, "degrees", b.degrees);
    return b;
}

void MeshBuildDeform::Noise::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(amount, "amount");
    c.encode(scale, "scale");
    c.encode(seed, "seed");
}

MeshBuildDeform::Noise MeshBuildDeform::Noise::decode(Decoder& decoder) {
    try {
        // A bare number is the amount; scale and seed are then fixed at 0.2 and 0.
        return Noise{decoder.singleValueContainer().decode<float>(), 0.2f, 0};
    } catch (const DecodingError&) {
    }
    KeyedDecodingContainer c = decoder.container();
    Noise n;
    readLenientDefaulted(c, "amount", n.amount);
    readLenientDefaulted(c, "scale", n.scale);
    // The integer read comes first because a double cannot hold every 64-bit seed exactly. A seed
    // that does not read as an integer gets a second try as a double and is rounded, 3.7 to 4;
    // text fails both reads and ends as 0.
    std::optional<int64_t> seed;
    readLenient(c, "seed", seed);
    if (!seed) {
        std::optional<double> number;
        readLenient(c, "seed", number);
        // Non-finite or beyond the 64-bit range: no integer, so 0.
        if (number) seed = roundToInt64(*number);
    }
    n.seed = seed.value_or(0);
    return n;
}

MeshBuildDeform MeshBuildDeform::makeTaper(float x, float z) { return MeshBuildDeform{.taper = vec2(x, z)}; }
MeshBuildDeform MeshBuildDeform::makeBend(MeshBuildAxis axis, float degrees) {
    return MeshBuildDeform{.bend = Bend{axis, degrees}};
}
MeshBuildDeform MeshBuildDeform::makeTwist(float degrees) { return MeshBuildDeform{.twist = degrees}; }
MeshBuildDeform MeshBuildDeform::makeNoise(float amount, float scale, int64_t seed) {
    return MeshBuildDeform{.noise = Noise{amount, scale, seed}};
}

// Lists the steps that are set, joined by commas: a taper of (0.5, 0.5) with a twist of 90 gives
// "taper 0.5 × 0.5, twist 90°".
std::string MeshBuildDeform::summary() const {
    std::string text;
    char buffer[160];
    // Appends what snprintf has just put in the shared buffer, so each call must follow its own
    // snprintf. The length passed in is what the full text needed, not what fitted: 200 is cut to
    // the 159 characters before the terminator, and a negative error code adds nothing.
    auto add = [&](int length) {
        if (length <= 0) return;
        if (!text.empty()) text += ", ";
        text.append(buffer, std::min<std::size_t>(std::size_t(length), sizeof buffer - 1));
    };
    if (taper)
        add(std::snprintf(buffer, sizeof buffer, "taper %g \u00d7 %g", double(taper->x), double(taper->y)));
    if (twist) add(std::snprintf(buffer, sizeof buffer, "twist %g\u00b0", double(*twist)));
    // The name is a string_view, which need not end in a null character as %s requires; the
    // temporary string adds one and lives until snprintf returns.
    if (bend)
        add(std::snprintf(buffer, sizeof buffer, "bend %s %g\u00b0",
                          std::string(EnumText<MeshBuildAxis>::name(bend->axis)).c_str(), double(bend->degrees)));
    if (noise)
        add(std::snprintf(buffer, sizeof buffer, "noise %g m / %g m, seed %" PRId64, double(noise->amount),
                          double(noise->scale), noise->seed));
    return text.empty() ? "nothing" : text;
}

void MeshBuildDeform::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encodeIfPresent(taper, "taper");
    c.encodeIfPresent(bend, "bend");
    c.encodeIfPresent(twist, "twist");
    c.encodeIfPresent(noise, "noise");
}

MeshBuildDeform MeshBuildDeform::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    MeshBuildDeform d;
    readLenient(c, "taper", d.taper);
    // Without a readable pair the same key is tried as one number for both directions, so 0.5
    // becomes (0.5, 0.5).
    if (!d.taper) {
        std::optional<float> both;
        readLenient(c, "taper", both);
        if (both) d.taper = vec2(*both, *both);
    }
    // Bend and noise have short forms of their own; an unreadable step is left unset and the
    // others still apply.
    readLenient(c, "bend", d.bend);
    readLenient(c, "twist", d.twist);
    readLenient(c, "noise", d.noise);
    return d;
}

// MARK: Blend and sculpt noise

std::string_view EnumText<MeshBuildBlend>::name(MeshBuildBlend value) {
    switch (value) {
    case MeshBuildBlend::add: return "add";
    case MeshBuildBlend::subtract: return "subtract";
    case MeshBuildBlend::intersect: return "intersect";
    }
    // A value outside the enum is written as the plain union, "add".
    return "add";
}

void MeshBuildNoise::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(amount, "amount");
    c.encode(scale, "scale");
    c.encode(seed, "seed");
}

// Stricter than MeshBuildDeform::Noise: there is no bare-number form, the seed gets no second read
// as a double, and errors are not caught.
MeshBuildNoise MeshBuildNoise::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    MeshBuildNoise n;
    readDefaulted(c, "amount", n.amount);
    readDefaulted(c, "scale", n.scale);
    readDefaulted(c, "seed", n.seed);
    return n;
}

} // namespace quarn
