// Mesh-build files come from outside: whatever decodes must expand within
// the copy budget, and every part's primitive must deform, tessellate and
// take its look within the triangle budgets, with finite positions staying
// finite wherever the input was. Sweeps and lofts build within the ring
// budget or not at all. Every part of the expanded build, with its foliage
// targets attached, meshes within the foliage and deform budgets or not at
// all; lathes, extrudes, bevelled primitives and ribbons among them, with
// their shape warnings and bounds. Each of the first parts as a sculpt child
// makes a primitive whose tightness and smooth stay in range and whose
// distance and bound answer anywhere. Sculpts gather: every sculpted part
// lands in exactly one sculpt, and the children make their primitives; each
// sculpt meshes (at most 32 cells) into valid indices, groups and paint, or
// says why not. Plants: every meshed part's detail levels 1 and 2 index their
// own vertices and save indices, the placements and wind answer for every
// part, the distances are three increasing ones, and the impostor of the
// meshed parts keeps its layout whatever the cutoffs and images.
#include "EngineAssets/MeshBuilds/MeshBuild.h"
#include "EngineMeshBuild/Curves/CurveSampling.h"
#include "EngineMeshBuild/Curves/Loft.h"
#include "EngineMeshBuild/Curves/Sweep.h"
#include "EngineMeshBuild/Expansion/MeshBuildExpansion.h"
#include "EngineMeshBuild/Geometry/MeshDeform.h"
#include "EngineMeshBuild/Geometry/Tessellation.h"
#include "EngineMeshBuild/Looks/LookProjection.h"
#include "EngineMeshBuild/Parts/Foliage.h"
#include "EngineMeshBuild/Parts/FoliageTargets.h"
#include "EngineMeshBuild/Parts/PartGeometry.h"
#include "EngineMeshBuild/Plants/MeshBuildImpostor.h"
#include "EngineMeshBuild/Plants/MeshBuildLOD.h"
#include "EngineMeshBuild/Plants/MeshBuildPlant.h"
#include "EngineMeshBuild/Profiles/FieldWarnings.h"
#include "EngineMeshBuild/Sculpt/MeshBuildSculptor.h"
#include "EngineMeshBuild/Sculpt/SculptGathering.h"
#include "EngineMeshBuild/Sculpt/SculptLookGroups.h"
#include "EngineMeshBuild/Sculpt/SculptPrimitive.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string_view>

namespace {

using namespace quarn;

// The landed primitive closest to the part's shape, at its size; the
// segment count bounded so one input stays quick.
MeshGeometry primitive(const MeshBuildPart& part) {
    const int64_t segments = std::clamp<int64_t>(part.segments, 3, 32);
    const vec3 s = part.size;
    switch (part.shape) {
    case MeshBuildShape::sphere:
    case MeshBuildShape::hemisphere: return MeshGeometry::sphere(s.x / 2, segments, segments / 2 + 1);
    case MeshBuildShape::cylinder:
    case MeshBuildShape::tube: return MeshGeometry::cylinder(s.x / 2, s.y, segments);
    case MeshBuildShape::cone: return MeshGeometry::cone(s.x / 2, s.y, segments);
    case MeshBuildShape::capsule: return MeshGeometry::capsule(s.x / 2, s.y, segments, 4);
    case MeshBuildShape::torus: return MeshGeometry::torus(s.x / 2, s.y / 4, segments, 8);
    case MeshBuildShape::plane: return MeshGeometry::plane(s.x, segments / 4 + 1);
    default: return MeshGeometry::cube(s.x);
    }
}

// A built curve mesh indexes only its own vertices, and a smooth sweep of
// a path the budget can hold keeps to 600 rings.
void checkCurve(const MeshBuildPart& part, int64_t segments) {
    std::vector<std::string> warnings;
    (void)meshbuild::curveFieldWarnings(part);
    const std::optional<MeshGeometry> mesh = meshbuild::curveGeometry(part, segments, warnings);
    if (!mesh) return;
    if (mesh->indices.size() % 3 != 0) std::abort();
    for (uint32_t index : mesh->indices)
        if (index >= mesh->vertices.size()) std::abort();
    if (mesh->vertices.size() > std::size_t(meshbuild::maxCurveVertices)) std::abort();
    if (part.shape == MeshBuildShape::sweep && !part.straight.value_or(false) && part.path &&
        part.path->size() <= std::size_t(meshbuild::maxSmoothRings)) {
        const std::size_t outline = part.profile && !part.profile->empty() ? part.profile->size() : std::size_t(segments);
        const std::size_t columns = 2 * outline + 1;
        if (mesh->vertices.size() > std::size_t(meshbuild::maxSmoothRings + 1) * columns + 2 * (outline + 1))
            std::abort();
    }
}

// Large paths times large profiles are refused by the builders near 2^24
// vertices; keep each input quick by leaving those out here.
bool curveFitsRun(const MeshBuildPart& part) {
    if (part.shape == MeshBuildShape::loft) {
        std::size_t points = 0;
        if (part.sections)
            for (const MeshBuildSection& s : *part.sections) points += s.profile ? s.profile->size() : 0;
        return points <= 4096 && (!part.sections || part.sections->size() <= 2048);
    }
    const std::size_t path = part.path ? part.path->size() : 0;
    const std::size_t profile = part.profile ? part.profile->size() : 0;
    return (2 * path + 2) * (2 * profile + 34) <= (std::size_t(1) << 20);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    MeshBuild build;
    try {
        build = AssetJSON::decodeFile<MeshBuild>(text);
    } catch (const Error&) {
        return 0;
    }
    const MeshBuildExpansion e = meshbuild::expansion(build);
    if (e.sources.size() != e.build.parts.size()) std::abort();
    if (e.build.parts.size() > build.parts.size() + std::size_t(meshbuild::maxCopies)) std::abort();
    (void)e.copies();
    (void)meshbuild::uniquePartName(build, build.parts.empty() ? "Part" : build.parts.front().name);

    std::size_t curves = 0;
    for (const MeshBuildPart& part : build.parts) {
        if (part.shape != MeshBuildShape::sweep && part.shape != MeshBuildShape::loft) continue;
        if (!curveFitsRun(part) || ++curves > 8) continue;
        checkCurve(part, std::clamp<int64_t>(part.segments, 3, 32));
    }

    std::size_t meshed = 0;
    for (const MeshBuildPart& part : e.build.parts) {
        (void)meshbuild::deformWarnings(part);
        (void)meshbuild::lookWarnings(part);
        (void)meshbuild::resolvedLook(part);
        if (part.shape == MeshBuildShape::group || ++meshed > 8) continue;
        const MeshGeometry mesh = primitive(part);
        std::vector<std::string> warnings;
        const MeshGeometry bent = meshbuild::deformed(part, mesh, warnings);
        if (part.deform && bent.indices.size() / 3 > std::max<std::size_t>(mesh.indices.size() / 3,
                                                                       std::size_t(meshbuild::maxDeformTriangles)))
            std::abort();
        const float edge = part.thickness;
        const MeshGeometry fine = meshbuild::tessellated(bent, edge, 4000);
        if (fine.indices.size() / 3 > std::max<std::size_t>(bent.indices.size() / 3, 4000) * 4) std::abort();
        const MeshGeometry looked = meshbuild::applyingLookUVs(part, fine);
        if (looked.indices.size() > fine.indices.size()) std::abort();
        const bool finiteInput = std::all_of(mesh.vertices.begin(), mesh.vertices.end(),
                                             [](const MeshVertex& v) { return isFinite(v.position); });
        if (finiteInput && !std::all_of(looked.vertices.begin(), looked.vertices.end(), [](const MeshVertex& v) {
                return isFinite(v.position);
            }))
            std::abort();
    }

    // The first parts mesh with their own segment counts; the rest with at
    // most 16 so one input stays quick.
    const MeshBuild attached = meshbuild::attachingFoliageTargets(e.build, e.sources);
    if (attached.parts.size() != e.build.parts.size()) std::abort();
    std::vector<std::optional<MeshGeometry>> partMeshes(attached.parts.size());
    for (std::size_t i = 0; i < attached.parts.size(); ++i) {
        MeshBuildPart part = attached.parts[i];
        if (i >= 8) part.segments = std::clamp<int64_t>(part.segments, 3, 16);
        std::vector<std::string> warnings;
        const std::optional<MeshGeometry> mesh = meshbuild::geometry(part, warnings);
        if (i < 4) {
            (void)meshbuild::shapeWarnings(part);
            // A solid from authored points is bounded by what it builds.
            const bool fromPoints = part.shape == MeshBuildShape::lathe || part.shape == MeshBuildShape::extrude;
            const Bounds box = meshbuild::localBounds(part);
            if (fromPoints && mesh && isFinite(box.center) && isFinite(box.halfExtent) && !(box == mesh->bounds()))
                std::abort();
        }
        if (!mesh) continue;
        if (mesh->indices.size() % 3 != 0) std::abort();
        for (uint32_t index : mesh->indices)
            if (index >= mesh->vertices.size()) std::abort();
        if (part.shape == MeshBuildShape::foliage && !part.deform) {
            if (mesh->indices.size() / 3 > std::size_t(meshbuild::maxFoliageTriangles)) std::abort();
            if (!mesh->paint || mesh->paint->size() != mesh->vertices.size()) std::abort();
        }
        partMeshes[i] = mesh;
        for (int64_t level : {1, 2}) {
            const std::optional<MeshGeometry> reduced = meshbuild::detailLevel(part, level, *mesh);
            if (!reduced) continue;
            if (reduced->indices.empty() || reduced->indices.size() % 3 != 0) std::abort();
            if (part.shape != MeshBuildShape::foliage && reduced->indices.size() >= mesh->indices.size()) std::abort();
            for (uint32_t index : reduced->indices)
                if (index >= reduced->vertices.size()) std::abort();
        }
    }

    {
        std::map<std::string, int64_t, std::less<>> firstIndex;
        for (std::size_t i = 0; i < attached.parts.size(); ++i) firstIndex.emplace(attached.parts[i].name, int64_t(i));
        const MeshBuildPlant plant(attached, build, partMeshes, firstIndex);
        if (plant.placements.size() != attached.parts.size()) std::abort();
        (void)meshbuild::plantFieldWarnings(build);
        const float wind = meshbuild::effectiveWind(build);
        if (!(wind >= 0 && wind <= 4)) std::abort();
        const std::array<float, 3> d = plant.lodDistances(build.lodDistances);
        if (!(d[0] > 0 && d[1] > d[0] && d[2] > d[1])) std::abort();
        std::vector<MeshBuildImpostor::Source> sources;
        for (std::size_t i = 0; i < attached.parts.size(); ++i) {
            (void)plant.windFor(i, attached.parts[i]);
            if (!partMeshes[i]) continue;
            MeshBuildImpostor::Source source;
            source.geometry = *partMeshes[i];
            source.tint = attached.parts[i].color;
            // A file's opacity stands in for a cutoff, NaN included, and the
            // thickness picks an empty, one-texel or small image.
            source.cutoff = attached.parts[i].opacity;
            const float t = attached.parts[i].thickness;
            if (t > 0.5f) source.image = Image(2, 1, std::vector<uint8_t>{255, 0, 0, 0, 0, 255, 0, 255});
            else if (t < 0.05f) source.image = Image();
            source.leafy = attached.parts[i].shape == MeshBuildShape::foliage;
            sources.push_back(std::move(source));
        }
        if (sources.size() <= 8) {
            const std::optional<MeshBuildImpostor::Baked> baked = MeshBuildImpostor::bake(sources);
            if (baked) {
                if (baked->albedo.width() != 512 || baked->normal.height() != 512) std::abort();
                if (baked->mesh.vertices.size() != 12 || baked->mesh.indices.size() != 18) std::abort();
                for (const MeshVertex& v : baked->mesh.vertices)
                    if (!isFinite(v.position)) std::abort();
                for (int64_t y = 256; y < 512; ++y)
                    for (int64_t x = 256; x < 512; ++x)
                        if (baked->albedo.pixels()[std::size_t(4 * (x + 512 * y) + 3)] != 0) std::abort();
            }
        }
    }

    for (std::size_t i = 0; i < attached.parts.size() && i < 6; ++i) {
        MeshBuildSculptChild child{.part = attached.parts[i], .position = attached.parts[i].position,
                                   .rotation = Quat::fromEulerDegrees(attached.parts[i].rotation)};
        child.part.segments = std::clamp<int64_t>(child.part.segments, 3, 16);
        std::vector<std::string> warnings;
        const std::optional<meshbuild::SculptPrimitive> prim = meshbuild::primitive(child, warnings);
        if (!prim) continue;
        if (!(prim->tightness >= 0.05f && prim->tightness <= 1) || !(prim->smooth >= 0) || !std::isfinite(prim->smooth))
            std::abort();
        if ((prim->tag == meshbuild::SculptPrimitive::Tag::mesh) != bool(prim->meshField)) std::abort();
        for (vec3 p : {child.position, prim->lo, prim->hi, vec3(0, 0, 0)}) (void)prim->distance(p.x, p.y, p.z);
        (void)prim->lowerBound(prim->lo, prim->hi);
        (void)prim->lowerBound(vec3(-1, -1, -1), vec3(1, 1, 1));
    }

    const MeshBuildSculpting sculpting = meshbuild::gatheringSculpts(e.build, e.sources);
    if (sculpting.build.parts.size() != e.build.parts.size()) std::abort();
    std::size_t children = 0, made = 0;
    for (const MeshBuildPart& part : sculpting.build.parts) {
        children += part.sculptChildren.size();
        for (const MeshBuildSculptChild& gathered : part.sculptChildren) {
            if (++made > 256) break;
            MeshBuildSculptChild child = gathered;
            child.part.segments = std::clamp<int64_t>(child.part.segments, 3, 16);
            std::vector<std::string> warnings;
            const std::optional<meshbuild::SculptPrimitive> prim = meshbuild::primitive(child, warnings);
            if (prim) (void)prim->distance(0, 0, 0);
        }
    }
    if (children != sculpting.sculpted.size()) std::abort();
    if (sculpting.drawnParts().size() + sculpting.sculpted.size() != sculpting.build.parts.size()) std::abort();
    (void)meshbuild::sculptContextWarnings(sculpting);

    // Every sculpt meshes or says why; resolution capped to keep runs short.
    for (std::size_t i = 0; i < sculpting.build.parts.size(); ++i) {
        MeshBuildPart part = sculpting.build.parts[i];
        if (part.shape != MeshBuildShape::sculpt || sculpting.sculpted.contains(int64_t(i))) continue;
        part.resolution = std::min<int64_t>(part.resolution.value_or(32), 32);
        std::vector<std::string> warnings;
        const auto groups = meshbuild::sculptLookGroups(part);
        const auto sculptor = meshbuild::MeshBuildSculptor::make(part, groups.childGroups, warnings);
        if (!sculptor) {
            if (warnings.empty()) std::abort();
            continue;
        }
        const auto mesh = sculptor->mesh(warnings);
        if (!mesh) {
            if (warnings.empty()) std::abort();
            continue;
        }
        const MeshGeometry& g = mesh->geometry;
        if (g.indices.size() % 3 != 0) std::abort();
        for (uint32_t index : g.indices)
            if (index >= g.vertices.size()) std::abort();
        if (!mesh->triangleGroups.empty() && mesh->triangleGroups.size() != g.indices.size() / 3) std::abort();
        for (uint16_t group : mesh->triangleGroups)
            if (group >= mesh->groupCount) std::abort();
        if (g.paint && g.paint->size() != g.vertices.size()) std::abort();
    }
    MeshBuild capped = build;
    for (MeshBuildPart& part : capped.parts)
        if (part.resolution) part.resolution = std::min<int64_t>(*part.resolution, 32);
        else if (part.shape == MeshBuildShape::sculpt) part.resolution = 32;
    (void)meshbuild::sculptWarnings(capped);
    return 0;
}
