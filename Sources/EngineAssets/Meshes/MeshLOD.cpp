/*
 * Picks which mesh and material an entity shows at a given camera distance, and saves and loads
 * those settings. A caller measures with one of the two `distance` overloads, passes the result
 * and the level it kept from before to `level`, then hands the new level to `mesh` and `material`.
 * Nothing here stores the current level. `levelCount` bounds each of those lookups, so lists of
 * unequal length are never read past their end.
 */
#include "EngineAssets/Meshes/MeshLOD.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineCore/Math/Math+Coding.h"

#include <algorithm>
#include <cmath>

namespace quarn {

using componentCoding::readDefaulted;
using componentCoding::tooltip;

FieldHintTable MeshLOD::fieldHints() {
    return {
        {"meshes", tooltip("Level 1, 2, … meshes (level 0 is the MeshRenderer's mesh)")},
        {"distances", tooltip("Meters from the camera where each level takes over (ascending)")},
        {"hysteresis", componentCoding::ranged(0, 0.5, 0.01, "Fraction past a threshold before the level changes")},
        {"lowQualityMaterial", tooltip("Drawn instead of the MeshRenderer's material on low quality")},
        {"materials", tooltip("Level 1, 2, … materials (empty: the MeshRenderer's)")},
        {"sphere",
         tooltip("Measure from this sphere (xyz center in the entity's space, w radius) instead of the mesh")},
    };
}

int64_t MeshLOD::levelCount() const { return int64_t(std::min(meshes.size(), distances.size())); }

// With distances 10 and 20 and hysteresis 0.1, level 0 holds until d exceeds 11 and level 1 until
// d drops below 9. A jump from level 0 to d = 25 passes 11 and 22 and gives level 2.
int64_t MeshLOD::level(float d, int64_t current) const {
    const int64_t n = levelCount();
    if (n == 0 || !std::isfinite(d)) return 0;
    // With no earlier level there is nothing to hold on to, so the plain thresholds decide; d
    // equal to a threshold already counts as past it.
    if (current < 0) {
        for (int64_t k = 0; k < n; ++k)
            if (distances[size_t(k)] > d) return k;
        return n;
    }
    // Written as comparisons so that a NaN hysteresis counts as 0.
    float h = hysteresis > 0 ? hysteresis : 0;
    if (h > 0.5f) h = 0.5f;
    // A kept level can exceed n after the lists shrink; the clamp keeps both loops inside
    // `distances`.
    int64_t i = std::min(current, n);
    while (i < n && d > distances[size_t(i)] * (1 + h)) ++i;
    while (i > 0 && d < distances[size_t(i - 1)] * (1 - h)) --i;
    return i;
}

// Returns a reference into `meshes` or to `base`, so it lasts only as long as whichever was
// chosen.
const MeshHandle& MeshLOD::mesh(int64_t level, const MeshHandle& base) const {
    return level >= 1 && level <= levelCount() ? meshes[size_t(level - 1)] : base;
}

std::optional<MaterialHandle> MeshLOD::material(int64_t level) const {
    // `materials` may be shorter than the level count, hence its own bound.
    if (level < 1 || level > levelCount() || level > int64_t(materials.size())) return std::nullopt;
    const MaterialHandle& m = materials[size_t(level - 1)];
    if (m.key.empty()) return std::nullopt;
    return m;
}

float MeshLOD::distance(const vec3& camera, const vec4& sphere, const Mat4& model) {
    vec3 center = (model * vec4(sphere.xyz(), 1)).xyz();
    // The columns' lengths are the axis scales. With a longest scale of 2, radius 1.5 and a centre
    // 10 away, the result is 10 − 3 = 7.
    float scale = std::max({length(model.c0.xyz()), length(model.c1.xyz()), length(model.c2.xyz())});
    return std::max(0.0f, length(camera - center) - scale * sphere.w);
}

// Axes where the point lies within the box clamp to 0. An offset of (4, 5, 0) from a box of half
// extent 1 leaves (3, 4, 0), so 5.
float MeshLOD::distance(const vec3& point, const Bounds& bounds) {
    return length(max(abs(point - bounds.center) - bounds.halfExtent, vec3(0)));
}

void MeshLOD::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(meshes, "meshes");
    c.encode(distances, "distances");
    c.encode(hysteresis, "hysteresis");
    c.encodeIfPresent(lowQualityMaterial, "lowQualityMaterial");
    if (!materials.empty()) c.encode(materials, "materials");
    c.encodeIfPresent(sphere, "sphere");
}

MeshLOD MeshLOD::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    MeshLOD lod;
    readDefaulted(c, "meshes", lod.meshes);
    readDefaulted(c, "distances", lod.distances);
    readDefaulted(c, "hysteresis", lod.hysteresis);
    lod.lowQualityMaterial = c.decodeIfPresent<MaterialHandle>("lowQualityMaterial");
    readDefaulted(c, "materials", lod.materials);
    lod.sphere = c.decodeIfPresent<vec4>("sphere");
    return lod;
}

} // namespace quarn
