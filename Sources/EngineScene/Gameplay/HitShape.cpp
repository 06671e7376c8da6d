/*
 * Turns a hit shape in local space into the world-space volume used for contact tests, and
 * converts shapes and their kinds to and from stored form. Boxes keep their own axes and extents,
 * while spheres and capsules both become capsule volumes.
 */
#include "EngineScene/Gameplay/HitShape.h"

#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/Files/NonFiniteRefusals.h"

#include <cmath>

namespace quarn {

namespace {

// Must stay in the order of the enumerators: name indexes it by enum value and fromName casts the
// index back.
constexpr std::array<std::string_view, 3> hitShapeKindNames{"sphere", "capsule", "box"};

vec3 transformedPoint(const Mat4& m, vec3 p) { return (m * vec4(p, 1)).xyz(); }

} // namespace

std::string_view EnumText<HitShapeKind>::name(HitShapeKind kind) { return hitShapeKindNames[size_t(kind)]; }

std::optional<HitShapeKind> EnumText<HitShapeKind>::fromName(std::string_view text) {
    for (size_t i = 0; i < hitShapeKindNames.size(); ++i)
        if (hitShapeKindNames[i] == text) return HitShapeKind(i);
    return std::nullopt;
}

HitVolume HitShape::volume(const Mat4& world) const {
    const vec3 columns[3] = {world.c0.xyz(), world.c1.xyz(), world.c2.xyz()};
    // A column's length is that axis's scale: a first column of (0, 2, 0) is local x turned onto
    // world y at scale 2.
    const float scales[3] = {length(columns[0]), length(columns[1]), length(columns[2])};
    if (kind == HitShapeKind::box) {
        std::array<vec3, 3> axes{vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)};
        // Dividing by a zero length would put NaN into the axis.
        for (int i = 0; i < 3; ++i)
            if (scales[i] > 0.00000001f) axes[size_t(i)] = columns[i] / scales[i];
        vec3 center = transformedPoint(world, from);
        vec3 half(std::fabs(size.x) * scales[0], std::fabs(size.y) * scales[1], std::fabs(size.z) * scales[2]);
        return HitVolume(HitVolume::Kind::box, center, center, 0, axes, half);
    }
    // With scales 1, 2 and 3, a radius of 0.5 becomes 1.5, so uneven scaling leaves the shape
    // round.
    const float largest = std::fmax(std::fmax(scales[0], scales[1]), scales[2]);
    const float r = radius > 0 ? radius : 0.0f;
    vec3 a = transformedPoint(world, from);
    // A sphere is a capsule whose ends are equal. Copying a keeps them bit-identical, which is
    // what HitVolume::contact checks to skip the segment search for two spheres.
    vec3 b = kind == HitShapeKind::capsule ? transformedPoint(world, to) : a;
    return HitVolume(HitVolume::Kind::capsule, a, b, largest * r, {vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)},
                     vec3(0));
}

void HitShape::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(kind, "kind");
    c.encode(radius, "radius");
    c.encode(from, "from");
    c.encode(to, "to");
    c.encode(size, "size");
}

HitShape HitShape::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    HitShape s;
    s.kind = c.decodeIfPresent<HitShapeKind>("kind").value_or(HitShapeKind::sphere);
    s.radius = decodeFiniteIfPresent<float>(decoder, c, "radius").value_or(0.1f);
    s.from = decodeFiniteIfPresent<vec3>(decoder, c, "from").value_or(vec3(0));
    // Falls back to from, so from must be read first: a capsule stored without its second end has
    // no length instead of stretching to the origin.
    s.to = decodeFiniteIfPresent<vec3>(decoder, c, "to").value_or(s.from);
    s.size = decodeFiniteIfPresent<vec3>(decoder, c, "size").value_or(vec3(0.1f));
    return s;
}

} // namespace quarn
