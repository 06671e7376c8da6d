/*
 * Computes how strongly a post-processing volume acts on a world point, and stores the volume's
 * settings. A Placement first inverts the entity's matrix, then influence moves the point into the
 * volume's space, measures its distance outside the box or sphere and fades the weight over the
 * blend distance. Callers testing many points against one volume can build the Placement once and
 * reuse it.
 */
#include "EngineAssets/PostProcessing/PostFXVolume.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/World/ComponentRegistry.h"

namespace quarn {

// These ranges are hints for fields; influence clamps the weight itself and doesn't count on them.
FieldHintTable PostFXVolume::fieldHints() {
    using componentCoding::ranged;
    return {
        {"size", componentCoding::tooltip("Box extents")},
        {"radius", ranged(0, 1000, 0.1)},
        {"blendDistance", ranged(0, 100, 0.1)},
        {"weight", ranged(0, 1, 0.01)},
    };
}

// An affine matrix (every volume's, in practice) takes a 3×3 solve by cross
// products instead of the general inverse; a singular one still gives a point
// that is not finite.
PostFXVolume::Placement::Placement(const Mat4& m) {
    if (m.c0.w != 0 || m.c1.w != 0 || m.c2.w != 0 || m.c3.w != 1) {
        projective = true;
        inverse = m.inverse();
        return;
    }
    const vec3 a(m.c0.x, m.c0.y, m.c0.z), b(m.c1.x, m.c1.y, m.c1.z), c(m.c2.x, m.c2.y, m.c2.z);
    origin = vec3(m.c3.x, m.c3.y, m.c3.z);
    // The cross products, divided by the determinant, are the rows of the inverse 3×3 matrix. With
    // a uniform scale of 2, bc is (4, 0, 0) and r is 1/8, so an offset of (6, 0, 0) maps to 24/8 =
    // 3 local units.
    bc = cross(b, c);
    ca = cross(c, a);
    ab = cross(a, b);
    r = 1 / dot(a, bc);
}

vec3 PostFXVolume::Placement::projectedLocal(vec3 point) const {
    const vec4 q = inverse * vec4(point.x, point.y, point.z, 1);
    return {q.x, q.y, q.z};
}

void PostFXVolume::registerComponents() { ComponentRegistry::registerTypes<PostFXVolume>(); }

float PostFXVolume::influence(vec3 point, const Mat4& volumeWorld) const {
    // In these cases the result doesn't depend on the position, so an empty placement saves
    // solving the matrix.
    if (isGlobal || !(weight > 0)) return influence(point, Placement());
    return influence(point, Placement(volumeWorld));
}

float PostFXVolume::influence(vec3 point, const Placement& placement) const {
    // Written as "above" tests, so NaN falls to 0.
    const float w = weight > 0 ? (weight > 1 ? 1.0f : weight) : 0.0f;
    if (isGlobal || !(w > 0)) return w;
    const vec3 q = placement.local(point);
    // A NaN point or a singular matrix would read as inside the box.
    if (!isFinite(q)) return 0;
    float outside;
    if (shape == Shape::sphere) {
        outside = length(q) - radius;
    } else {
        auto beyond = [](float coordinate, float extent) {
            // Extents are full edge lengths, hence the half: a coordinate of 7 against an extent
            // of 10 lies 2 outside.
            const float e = std::fabs(coordinate) - extent / 2;
            return e > 0 ? e : 0.0f;
        };
        const vec3 e(beyond(q.x, size.x), beyond(q.y, size.y), beyond(q.z, size.z));
        // Inside, the usual case for a camera, needs no square root.
        if (e.x == 0 && e.y == 0 && e.z == 0) return w;
        outside = length(e);
    }
    if (outside <= 0) return w;
    // Without a blend distance the edge is hard. Returning here also keeps a zero out of the
    // division below.
    if (!(blendDistance > 0)) return 0;
    // Linear falloff: 0.5 outside with a blend distance of 2 leaves 0.75 of the weight, and from 2
    // onwards nothing.
    const float t = 1 - outside / blendDistance;
    return t > 0 ? w * t : 0.0f;
}

// The key strings must match those in decode, or a saved field would come back as its default.
void PostFXVolume::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(profile, "profile");
    c.encode(shape, "shape");
    c.encode(size, "size");
    c.encode(radius, "radius");
    c.encode(blendDistance, "blendDistance");
    c.encode(priority, "priority");
    c.encode(weight, "weight");
    c.encode(isGlobal, "isGlobal");
}

PostFXVolume PostFXVolume::decode(Decoder& decoder) {
    using componentCoding::readDefaulted;
    KeyedDecodingContainer c = decoder.container();
    PostFXVolume v;
    readDefaulted(c, "profile", v.profile);
    readDefaulted(c, "shape", v.shape);
    readDefaulted(c, "size", v.size);
    readDefaulted(c, "radius", v.radius);
    readDefaulted(c, "blendDistance", v.blendDistance);
    readDefaulted(c, "priority", v.priority);
    readDefaulted(c, "weight", v.weight);
    readDefaulted(c, "isGlobal", v.isGlobal);
    return v;
}

std::string_view EnumText<PostFXVolume::Shape>::name(Shape shape) {
    return shape == Shape::sphere ? "sphere" : "box";
}

} // namespace quarn
