// Path geometry reads path files and shaping settings from outside: any
// JSON that reads as a path build must sweep every profile, lay out its
// junctions against a turned copy of itself, split and join the results and
// shape a small terrain (settings read from the same object) with every
// index inside its mesh and no crash, hang or read outside a list.
#include "EngineAssets/Paths/PathBuild.h"
#include "EngineAssets/Terrain/Terrain.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

const quarn::Terrain& geometryTerrain() {
    static const quarn::Terrain terrain = [] {
        quarn::Terrain t = quarn::Terrain::generated({32, 32}, 17, 3, 1, 10);
        t.normalizeData();
        return t;
    }();
    return terrain;
}

void geometryCheck(bool holds) {
    if (!holds) std::abort();
}

void geometryCheckMesh(const quarn::MeshGeometry& mesh) {
    geometryCheck(mesh.indices.size() % 3 == 0);
    for (uint32_t i : mesh.indices) geometryCheck(i < mesh.vertices.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 16384) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const PathBuild path = PathBuild::fromFileData(text);
        const std::vector<PathSample> samples = path.samples();
        // Keep each run small: the crossing search is quadratic by design.
        if (samples.size() > 1500) return 0;

        PathBuild turned = path;
        for (PathPoint& p : turned.points) p.position = vec3(-p.position.z, p.position.y, p.position.x);
        std::vector<PathJunctionTarget> targets;
        for (const PathJunction& j : path.junctions) targets.emplace_back(j, turned, turned.samples());
        if (targets.empty()) targets.emplace_back(PathJunction("self", 3, vec3(0, 0, 0)), turned, turned.samples());
        const PathJunctionLayout layout = path.junctionLayout(targets, samples);
        if (layout.patch) geometryCheckMesh(*layout.patch);
        for (std::size_t i = 1; i < layout.cuts.size(); ++i) geometryCheck(layout.cuts[i - 1].upper < layout.cuts[i].lower);

        for (const PathProfile& profile : path.profiles) {
            if (profile.points.size() * samples.size() > 200000) continue;
            std::vector<MeshGeometry> meshes;
            for (const std::vector<PathSample>& run : PathBuild::runs(samples, layout.cuts))
                if (std::optional<MeshGeometry> m = path.mesh(profile, run)) {
                    geometryCheckMesh(*m);
                    meshes.push_back(std::move(*m));
                }
            if (std::optional<MeshGeometry> all = MeshGeometry::joined(meshes)) geometryCheckMesh(*all);
        }

        const PathTerrainShaping shaping = AssetJSON::decodeFile<PathTerrainShaping>(text);
        const auto shaped = path.shapeTerrain(geometryTerrain(), shaping);
        geometryCheck(shaped.first.heightData.size() == geometryTerrain().heightData.size());
        geometryCheck(shaped.second.changedSamples >= 0 && shaped.second.clampedSamples >= 0);
    } catch (const Error&) {
    }
    return 0;
}
