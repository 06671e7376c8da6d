/*
 * Builds the body's geometry from the rig's segments. bodyMeshes and bounds both go through
 * bodyRegions, which collects the segments of each region into one mesh; appendBodySegment shapes
 * a segment, places it and gives its vertices their bone weights. Counts and indices that would
 * not fit their integer types stop the engine instead of wrapping.
 */
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineMeshBuild/Characters/CharacterImporter.h"
#include "EngineMeshBuild/Parts/PartGeometry.h"

#include <algorithm>
#include <limits>

namespace quarn::meshbuild {

namespace {

uint16_t bodyJoint(int64_t bone) {
    // Skin joints are 16 bits wide; a plain cast would turn bone 65536 into bone 0.
    if (bone < 0 || bone > 65535) engineFatal("body segment bone " + std::to_string(bone) + " past 65535");
    return uint16_t(bone);
}

// One segment built as a throwaway part along +Y, then stood between its ends.
void appendBodySegment(const CharacterSegment& segment, int64_t slices, bool smooth, MeshGeometry& into) {
    const vec3 d = segment.to - segment.from;
    // The floor keeps the division by length below from dividing by zero when both ends coincide.
    const float length = std::max(quarn::length(d), 0.0001f);
    MeshBuildPart part;
    part.name = "Part";
    part.shape = segment.shape;
    // Radii are half widths, hence the doubling; radius.y becomes the depth along Z, as Y is the
    // segment's length.
    part.size = vec3(2 * segment.radius.x, length, 2 * segment.radius.y);
    part.segments = segment.shape == MeshBuildShape::box ? 1 : slices;
    const std::optional<MeshGeometry> made = meshbuild::geometry(part);
    if (!made) return;

    const Quat q = CharacterRig::rotation(vec3(0, 1, 0), d / length);
    const vec3 middle = (segment.from + segment.to) * 0.5f;
    const std::size_t base = into.vertices.size();
    if (base + made->vertices.size() > std::numeric_limits<uint32_t>::max())
        engineFatal("body mesh of " + std::to_string(base + made->vertices.size()) + " vertices past 32 bits");

    const uint16_t bone = bodyJoint(segment.bone);
    into.vertices.reserve(base + made->vertices.size());
    for (const MeshVertex& v : made->vertices) {
        into.vertices.emplace_back(middle + q * v.position, q * v.normal, v.uv, vec4(0, 0, 0, 0));
        // Skin influences run parallel to the vertices, one pushed for each, so both lists must
        // grow together.
        if (!into.skin) continue;
        SkinInfluence influence(bone);
        // Runs from 0 at the segment's start to 1 at its end, as the part is centred on the
        // origin: with length 2, y = -0.5 gives 0.25.
        const float t = std::clamp(v.position.y / length + 0.5f, 0.0f, 1.0f);
        if (smooth && segment.blend > 0) {
            std::optional<int64_t> other;
            float e = 0;
            // The start is tested first, so it wins where a blend above 0.5 makes both zones
            // overlap.
            if (segment.startBone && t < segment.blend) {
                other = segment.startBone;
                e = t;
            } else if (segment.endBone && t > 1 - segment.blend) {
                other = segment.endBone;
                e = 1 - t;
            }
            if (other) {
                // The neighbour's share is half at the very end and fades to nothing at the edge
                // of the zone. With blend 0.2 and t = 0.05, w is 0.375 and the own bone keeps
                // 0.625.
                const float w = (1 - e / segment.blend) * 0.5f;
                influence = SkinInfluence({bone, bodyJoint(*other), 0, 0}, vec4(1 - w, w, 0, 0));
            }
        }
        into.skin->push_back(influence);
    }
    into.indices.reserve(into.indices.size() + made->indices.size());
    for (const uint32_t index : made->indices) {
        // Added in 64 bits so that an overflow can be seen before narrowing.
        const uint64_t shifted = uint64_t(index) + base;
        if (shifted > std::numeric_limits<uint32_t>::max())
            engineFatal("body mesh index " + std::to_string(shifted) + " past 32 bits");
        into.indices.push_back(uint32_t(shifted));
    }
}

std::vector<std::pair<CharacterRegion, MeshGeometry>> bodyRegions(const CharacterRig& rig, int64_t slices,
                                                                  bool smooth) {
    std::vector<std::pair<CharacterRegion, MeshGeometry>> out;
    for (const CharacterRegion region : EnumText<CharacterRegion>::allCases) {
        MeshGeometry geometry;
        // Without this the mesh would have no skin and appendBodySegment would skip the weights.
        geometry.skin.emplace();
        for (const CharacterSegment& segment : rig.segments)
            if (segment.region == region) appendBodySegment(segment, slices, smooth, geometry);
        if (!geometry.indices.empty()) out.emplace_back(region, std::move(geometry));
    }
    return out;
}

} // namespace

std::vector<std::pair<CharacterRegion, MeshGeometry>> bodyMeshes(const CharacterRig& rig, int64_t slices, bool smooth) {
    return bodyRegions(rig, std::clamp<int64_t>(slices, 6, 32), smooth);
}

Bounds bounds(const CharacterRig& rig) {
    std::vector<vec3> points;
    // Smoothing is off because it changes weights, not positions.
    for (const auto& [region, geometry] : bodyRegions(rig, 8, false))
        for (const MeshVertex& v : geometry.vertices) points.push_back(v.position);
    if (points.empty()) return Bounds(vec3(0, 0.5f, 0), vec3(0.5f, 0.5f, 0.5f));
    return Bounds::enclosing(points);
}

} // namespace quarn::meshbuild
