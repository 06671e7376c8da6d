/*
 * Loads and saves the two probe components, describes their fields to an editor, and derives from
 * them the boxes, probe positions and bake keys. Decoding starts from a default component and
 * replaces fields by name, so the names in encode() and decode() have to agree. Stored values are
 * mostly kept as they were read; the accessors clamp them when they are used, and code that needs
 * sizes or counts should go through those. Bake keys combine a component's settings with its
 * rounded frame.
 */
#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineRendering/Lighting/PlanarReflection.h"
#include "EngineRendering/Probes/IrradianceVolume.h"
#include "EngineRendering/Probes/LightProbeBakeCache.h"
#include "EngineRendering/Probes/LightProbeMath.h"
#include "EngineRendering/Probes/ReflectionProbe.h"
#include "EngineScene/World/ComponentRegistry.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quarn {

using componentCoding::ranged;
using componentCoding::readDefaulted;
using componentCoding::tooltip;

namespace {

// The coding layer reads "nan" and "inf" texts as numbers; such a number
// keeps the field's default, so no probe maths ever sees one.
void readFinite(KeyedDecodingContainer& c, const char* key, float& field) {
    // The copy starts as the field's present value, so a read that leaves it untouched writes the
    // same value back.
    float value = field;
    readDefaulted(c, key, value);
    if (std::isfinite(value)) field = value;
}

void readFinite(KeyedDecodingContainer& c, const char* key, vec3& field) {
    vec3 value = field;
    readDefaulted(c, key, value);
    if (isFinite(value)) field = value;
}

// Negative sizes become zero before halving, so a size of (4, -2, 6) gives (2, 0, 3) and no box
// turns inside out.
vec3 halfOf(const vec3& size) { return max(size, vec3(0, 0, 0)) * 0.5f; }

// The hash covers the leading numbers, the seven frame fields and then the rest, in that order;
// reordering them changes the hashed input and so which stored bakes are matched. Frame fields are
// rounded, so moving from x = 1.00001 to 1.00002 keeps the key, while the numbers in `rest` go in
// unrounded.
std::string keyOf(const char* prefix, std::vector<float> numbers, const LightProbeFrame& frame,
                  std::initializer_list<float> rest) {
    const std::array<float, 7> fields = frame.keyFields();
    numbers.insert(numbers.end(), fields.begin(), fields.end());
    numbers.insert(numbers.end(), rest.begin(), rest.end());
    return prefix + LightProbeBakeCache::hash(numbers);
}

} // namespace

// MARK: ReflectionProbe

FieldHintTable ReflectionProbe::fieldHints() {
    // These ranges are hints and decode() does not enforce them, so code that depends on a limit
    // has to apply it itself.
    return {
        {"size", tooltip("Width, height and depth of the influence box, centered on the entity, in meters")},
        {"blendDistance", ranged(0, 10, 0.05, "The reflection fades out over this distance inside the box's faces")},
        {"boxProjection", tooltip("Line reflections up with the box (a room): off treats the reflection as "
                                  "infinitely far, like the sky")},
        {"projectionSize", tooltip("The box reflections are projected onto (0 on every axis: the influence box)")},
        {"captureOffset", tooltip("Where the probe captures from, relative to the entity")},
        {"intensity", ranged(0, 8, 0.01, "Scales the reflection")},
        {"priority", ranged(-10, 10, 1, "Higher priorities blend over lower ones; equal ones, smaller boxes first")},
        {"nearClip", ranged(0.001, 10, 0.01, "Nearest distance the capture sees")},
        {"farClip", ranged(1, 10000, 1, "Farthest distance the capture sees")},
    };
}

vec3 ReflectionProbe::halfExtents() const { return halfOf(size); }

vec3 ReflectionProbe::projectionHalfExtents() const {
    // A single axis other than zero is enough to select the projection box. A projectionSize of
    // (0, 3, 0) therefore gives half extents of (0, 1.5, 0) and does not borrow the missing axes
    // from size.
    const bool own = projectionSize.x != 0 || projectionSize.y != 0 || projectionSize.z != 0;
    return halfOf(own ? projectionSize : size);
}

// Holds what shapes the captured image. Size, projection, blend distance and intensity are left
// out because they go into the probe's buffer record, so tuning them keeps the bake. A new field
// that alters the capture must be added here, or a bake made with its old value would still match.
// The second number, 0 here and 1 for volumes, separates the two kinds.
std::string ReflectionProbe::bakeKey(const LightProbeFrame& frame) const {
    return keyOf("reflection-", {float(LightProbeBakeCache::bakeVersion), 0}, frame,
                 {captureOffset.x, captureOffset.y, captureOffset.z, nearClip, farClip});
}

void ReflectionProbe::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(size, "size");
    c.encode(blendDistance, "blendDistance");
    c.encode(boxProjection, "boxProjection");
    c.encode(projectionSize, "projectionSize");
    c.encode(captureOffset, "captureOffset");
    c.encode(intensity, "intensity");
    c.encode(priority, "priority");
    c.encode(nearClip, "nearClip");
    c.encode(farClip, "farClip");
    c.encode(isEnabled, "isEnabled");
}

ReflectionProbe ReflectionProbe::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    // Starting from a default component gives each field a fallback. The float and vec3 fields go
    // through readFinite(); the others cannot use its overloads and are read directly.
    ReflectionProbe p;
    readFinite(c, "size", p.size);
    readFinite(c, "blendDistance", p.blendDistance);
    readDefaulted(c, "boxProjection", p.boxProjection);
    readFinite(c, "projectionSize", p.projectionSize);
    readFinite(c, "captureOffset", p.captureOffset);
    readFinite(c, "intensity", p.intensity);
    readDefaulted(c, "priority", p.priority);
    readFinite(c, "nearClip", p.nearClip);
    readFinite(c, "farClip", p.farClip);
    readDefaulted(c, "isEnabled", p.isEnabled);
    return p;
}

// MARK: IrradianceVolume

FieldHintTable IrradianceVolume::fieldHints() {
    return {
        {"size", tooltip("Width, height and depth of the box, centered on the entity, in meters")},
        {"countX", ranged(1, 32, 1, "Probes along X")},
        {"countY", ranged(1, 32, 1, "Probes along Y")},
        {"countZ", ranged(1, 32, 1, "Probes along Z")},
        {"blendDistance",
         ranged(0, 10, 0.05, "The volume's light fades into the sky's over this distance inside its faces")},
        {"normalBias", ranged(0, 2, 0.01,
                              "Lookups move off the surface along its normal by this much (less light leaking "
                              "through walls)")},
        {"viewBias", ranged(0, 2, 0.01, "Lookups move toward the viewer by this much")},
        {"intensity", ranged(0, 8, 0.01, "Scales the indirect light")},
        {"bounces", ranged(1, 4, 1, "Light bounces baked (each bake pass sees the previous one's light)")},
    };
}

// Clamping happens here and not on loading, so encode() writes back the stored count even when it
// is out of range. A negative count becomes 0, which makes the volume empty.
ProbeCounts IrradianceVolume::counts() const {
    return {std::clamp<int64_t>(countX, 0, maxCount), std::clamp<int64_t>(countY, 0, maxCount),
            std::clamp<int64_t>(countZ, 0, maxCount)};
}

int64_t IrradianceVolume::probeCount() const {
    const ProbeCounts n = counts();
    return n[0] * n[1] * n[2];
}

vec3 IrradianceVolume::halfExtents() const { return halfOf(size); }

// Probes sit at the centres of equal slabs, not on the box's faces. With a size of 4 and 4 probes
// on an axis, cell 0 lies at -2 + 4 × 0.5 / 4 = -1.5 and cell 3 at 1.5. An axis with a count of 0
// is treated as one slab, so the division stays defined.
vec3 IrradianceVolume::localPosition(const ProbeCounts& cell) const {
    const vec3 h = halfExtents();
    const ProbeCounts n = counts();
    vec3 p;
    for (int axis = 0; axis < 3; ++axis) {
        const float slabs = float(std::max<int64_t>(n[size_t(axis)], 1));
        const float place = float(cell[size_t(axis)]) + 0.5f;
        const float along = 2 * h[axis] * place;
        // A box near the float range overflows the product; its share of the
        // box then comes first, so the probe stays inside.
        p[axis] = -h[axis] + (std::isfinite(along) ? along / slabs : 2 * h[axis] * (place / slabs));
    }
    return p;
}

vec3 IrradianceVolume::localPosition(int64_t index) const {
    const ProbeCounts n = counts();
    // Both counts are divisors below; the Z count is not, so it needs no test.
    if (n[0] == 0 || n[1] == 0) return localPosition(ProbeCounts{0, 0, 0});
    // X runs fastest, then Y, then Z. With counts of (4, 3, 2), index 17 is cell (1, 1, 1). The
    // index is not checked against probeCount(), and one past the end lands beyond the last Z
    // slab.
    return localPosition(ProbeCounts{index % n[0], (index / n[0]) % n[1], index / (n[0] * n[1])});
}

// Unlike a reflection's key, this one includes the size, since it moves the probes. Counts and
// bounces enter clamped, so settings that differ only beyond the limits share a bake: 9 bounces
// give the same key as 4. Blend distance, biases and intensity are left out because they are
// written to the buffer record.
std::string IrradianceVolume::bakeKey(const LightProbeFrame& frame) const {
    const ProbeCounts n = counts();
    return keyOf("irradiance-", {float(LightProbeBakeCache::bakeVersion), 1}, frame,
                 {size.x, size.y, size.z, float(n[0]), float(n[1]), float(n[2]),
                  float(std::clamp<int64_t>(bounces, 1, 4))});
}

void IrradianceVolume::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(size, "size");
    c.encode(countX, "countX");
    c.encode(countY, "countY");
    c.encode(countZ, "countZ");
    c.encode(blendDistance, "blendDistance");
    c.encode(normalBias, "normalBias");
    c.encode(viewBias, "viewBias");
    c.encode(intensity, "intensity");
    c.encode(bounces, "bounces");
    c.encode(isEnabled, "isEnabled");
}

IrradianceVolume IrradianceVolume::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    IrradianceVolume v;
    readFinite(c, "size", v.size);
    // Counts, and bounces further down, are taken as stored; counts() and bakeKey() bring them
    // into range later.
    readDefaulted(c, "countX", v.countX);
    readDefaulted(c, "countY", v.countY);
    readDefaulted(c, "countZ", v.countZ);
    readFinite(c, "blendDistance", v.blendDistance);
    readFinite(c, "normalBias", v.normalBias);
    readFinite(c, "viewBias", v.viewBias);
    readFinite(c, "intensity", v.intensity);
    readDefaulted(c, "bounces", v.bounces);
    readDefaulted(c, "isEnabled", v.isEnabled);
    return v;
}

void registerLightingComponents() {
    ComponentRegistry::registerTypes<ReflectionProbe, IrradianceVolume, PlanarReflection>();
}

} // namespace quarn
