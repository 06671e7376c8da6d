/*
 * Builds the mirrored camera and shader constants for one planar reflection per frame.
 * ReflectionState::find stores the chosen surface as a plane, setUp reads that plane to build a
 * ReflectionPass for a given camera, and FrameUniforms::setReflection packs the pass for the
 * shaders. find therefore has to run first in a frame: it clears the previous surface, and without
 * a surface setUp returns nothing. The matrices depend on the plane's normal having unit length,
 * which the constructor from a matrix ensures.
 */
#include "EngineRendering/Lighting/PlanarReflection.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineRendering/SceneRenderer/SceneUniforms.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

float dotReflection4(const vec4& a, const vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// A number that is not finite keeps the field's default, so none reaches a
// projection.
void readFiniteReflectionField(KeyedDecodingContainer& c, const char* key, float& field) {
    // Starts from the field's current value, so a number that is rejected below leaves the default
    // of the freshly constructed component in place.
    float value = field;
    componentCoding::readDefaulted(c, key, value);
    if (std::isfinite(value)) field = value;
}

} // namespace

FieldHintTable PlanarReflection::fieldHints() {
    using componentCoding::ranged;
    // These ranges do not limit stored data: decode keeps any finite number, so
    // ReflectionState::size and setReflection apply their own bounds to the values they use.
    return {
        {"resolutionScale", ranged(0.1, 1, 0.05, "Size of the reflection image relative to the view")},
        {"strength", ranged(0, 1, 0.01, "Blend of the reflection over the environment's")},
        {"maxRoughness", ranged(0.05, 1, 0.01, "Roughness at which the reflection has faded out")},
        {"blur", ranged(0, 0.5, 0.005, "Blur radius at roughness 1, as a fraction of the image height")},
        {"distortion", ranged(0, 8, 0.05, "How far the normal map's tilt shifts the reflection, world units")},
        {"tolerance", ranged(0.001, 2, 0.005, "Surfaces within this distance of the plane receive it")},
        {"clipBias", ranged(0, 1, 0.005, "Geometry below this height above the plane is left out")},
    };
}

// The key strings are the stored format and must match those in decode. A key renamed on one side
// only would make that setting fall back to its default on load.
void PlanarReflection::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(resolutionScale, "resolutionScale");
    c.encode(strength, "strength");
    c.encode(maxRoughness, "maxRoughness");
    c.encode(blur, "blur");
    c.encode(distortion, "distortion");
    c.encode(tolerance, "tolerance");
    c.encode(clipBias, "clipBias");
    c.encode(isEnabled, "isEnabled");
}

PlanarReflection PlanarReflection::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    PlanarReflection r;
    readFiniteReflectionField(c, "resolutionScale", r.resolutionScale);
    readFiniteReflectionField(c, "strength", r.strength);
    readFiniteReflectionField(c, "maxRoughness", r.maxRoughness);
    readFiniteReflectionField(c, "blur", r.blur);
    readFiniteReflectionField(c, "distortion", r.distortion);
    readFiniteReflectionField(c, "tolerance", r.tolerance);
    readFiniteReflectionField(c, "clipBias", r.clipBias);
    componentCoding::readDefaulted(c, "isEnabled", r.isEnabled);
    return r;
}

ReflectionPlane::ReflectionPlane(const Mat4& world) {
    const vec3 up = normalize(world.c1.xyz());
    // A degenerate axis leaves the default plane's normal rather than NaN.
    if (isFinite(up) && length(up) > 0.5f) normal = up;
    // Uses whichever normal was kept above, so even with the default normal the plane still passes
    // through the matrix's translation.
    offset = dot(normal, world.c3.xyz());
    if (!std::isfinite(offset)) offset = 0;
}

// Replaces only the depth row, so x, y and w, and with them the image, stay the same. The factor a
// scales the plane so that the far corner q keeps the far depth. On the plane itself the new row
// gives 0, the near depth, or with reversed Z it gives w, which is depth 1 after the divide.
Mat4 ReflectionPlane::oblique(const Mat4& projection, const vec4& plane, bool reversedZ) {
    // The far corner in clip space on the side the plane's x and y point to; far is depth 0 with
    // reversed Z and 1 otherwise. The signs assume a projection that is not yet flipped left to
    // right.
    const vec4 corner{plane.x < 0 ? -1.0f : 1.0f, plane.y >= 0 ? 1.0f : -1.0f, reversedZ ? 0.0f : 1.0f, 1};
    const vec4 q = projection.inverse() * corner;
    const vec4 w = projection.row(3);
    const float a = dotReflection4(w, q) / dotReflection4(plane, q);
    const vec4 row = reversedZ ? w - plane * a : plane * a;
    Mat4 out = projection;
    for (int column = 0; column < 4; ++column) out[column][2] = row[column];
    return out;
}

std::pair<Mat4, Mat4> ReflectionPlane::mirroredCamera(const Mat4& view, const Mat4& projection, bool reversedZ,
                                                      float clipBias) const {
    const Mat4 mirrored = view * mirror();
    // World-space plane, positive above the raised surface: with normal (0, 1, 0), offset 2 and
    // bias 0.01, a point at y = 2.01 gives 0.
    const vec4 clip{normal.x, normal.y, normal.z, -(offset + clipBias)};
    const Mat4 back = mirrored.inverse();
    // A plane transforms as a row vector by the inverse of the point transform, hence the dot
    // products with the columns of `back`.
    const vec4 c{dotReflection4(clip, back.c0), dotReflection4(clip, back.c1), dotReflection4(clip, back.c2),
                 dotReflection4(clip, back.c3)};
    // Mirroring the view reverses triangle winding and this flip reverses it again, so front faces
    // stay front faces. It is applied after the oblique step, which picks its corner by the
    // unflipped x.
    const Mat4 flip = Mat4::scale(vec3{-1, 1, 1});
    return {mirrored, flip * oblique(projection, c, reversedZ)};
}

// Correct only for a unit normal. With normal (0, 1, 0) and offset 2, y = 5 maps to −5 + 4 = −1: 3
// above the plane becomes 3 below, and a second application restores it.
Mat4 ReflectionPlane::mirror() const {
    const float x = normal.x, y = normal.y, z = normal.z, d = offset;
    return {vec4{1 - 2 * x * x, -2 * x * y, -2 * x * z, 0}, vec4{-2 * x * y, 1 - 2 * y * y, -2 * y * z, 0},
            vec4{-2 * x * z, -2 * y * z, 1 - 2 * z * z, 0}, vec4{2 * d * x, 2 * d * y, 2 * d * z, 1}};
}

void ReflectionState::find(World& world) {
    pass.reset();
    plane.reset();
    rendered = false;
    nextView = 0;
    std::optional<std::pair<Entity, PlanarReflection>> best;
    world.query<PlanarReflection>([&](Entity entity, const PlanarReflection& settings) {
        if (!settings.isEnabled) return;
        // The strict comparison makes the choice independent of query order: of indices 7 and 3, 3
        // is kept whichever comes first. Disabled surfaces have already been skipped, so they
        // cannot block a higher index.
        if (!best || entity.index < best->first.index) best = {entity, settings};
    });
    if (!best) return;
    const GlobalTransform* global = world.find<GlobalTransform>(best->first);
    // An entity without a GlobalTransform gets its matrix computed from the world instead.
    const Mat4 matrix = global ? global->matrix : world.worldMatrix(best->first);
    plane = {best->second, ReflectionPlane(matrix)};
}

std::optional<ReflectionPass> ReflectionState::setUp(const Mat4& view, const Mat4& projection, const vec3& eye,
                                                     bool reversedZ, PixelSize renderSize,
                                                     const vec4& clearColor) const {
    if (!plane) return std::nullopt;
    const auto& [settings, surface] = *plane;
    // Written so a NaN distance or bias gives no pass.
    if (!(surface.distance(eye) > settings.clipBias)) return std::nullopt;
    ReflectionPass out;
    out.plane = surface;
    out.settings = settings;
    std::tie(out.view, out.projection) = surface.mirroredCamera(view, projection, reversedZ, settings.clipBias);
    out.eye = (surface.mirror() * vec4(eye, 1)).xyz();
    out.reversedZ = reversedZ;
    out.size = size(renderSize, settings.resolutionScale);
    out.clearColor = clearColor;
    return out;
}

PixelSize ReflectionState::size(PixelSize target, float resolutionScale) {
    // Comparisons, so a NaN scale takes the smallest.
    const float s = resolutionScale > 1 ? 1.0f : resolutionScale >= 0.05f ? resolutionScale : 0.05f;
    // At scale 0.5, 1920 × 1080 becomes 960 × 540; at 0.05, a side of 100 rounds to 5 and is
    // raised to 8.
    auto side = [s](int64_t length) { return std::max<int64_t>(8, int64_t(std::round(s * float(length)))); };
    return {side(target.width), side(target.height)};
}

void FrameUniforms::setReflection(const ReflectionPass& pass) {
    const PlanarReflection& s = pass.settings;
    reflectionViewProj = pass.projection * pass.view;
    reflectionPlane = {pass.plane.normal.x, pass.plane.normal.y, pass.plane.normal.z, pass.plane.offset};
    const float strength = s.strength > 1 ? 1.0f : s.strength > 0 ? s.strength : 0.0f;
    reflectionParams = {strength, std::max(s.maxRoughness, 0.01f), std::max(s.blur, 0.0f), s.distortion};
    // The second value is height over width, 0.5625 for 960 × 540; the width is held to at least 1
    // so the division is defined.
    reflectionExtra = {std::max(s.tolerance, 0.0001f),
                       float(pass.size.height) / float(std::max<int64_t>(pass.size.width, 1)), 1, 0};
}

} // namespace quarn
