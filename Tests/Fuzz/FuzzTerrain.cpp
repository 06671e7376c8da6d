// Terrain files come from outside: any bytes must read as a terrain or fail
// with a parse or decoding error, and whatever reads must write back, read
// again the same, normalise within the grid's bounds and answer the grid
// queries, one sculpt and one paint stamp, chunk meshes at every level, one
// scatter rule, splat images and a small albedo without a crash or a read
// outside its arrays.
#include "EngineAssets/Terrain/Terrain.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 65536) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Terrain terrain;
    try {
        terrain = Terrain::fromFileData(text);
    } catch (const Error&) {
        return 0;
    }
    if (terrain.layers.size() > Terrain::maxLayers || terrain.splatData.size() > Terrain::maxLayers ||
        terrain.heightData.size() > Terrain::maxGridVertices)
        std::abort();
    for (const std::vector<uint8_t>& entry : terrain.splatData)
        if (entry.size() > Terrain::maxGridVertices) std::abort();
    // Compared as text: a NaN field never compares equal to itself.
    const std::string written = terrain.fileData();
    if (Terrain::fromFileData(written).fileData() != written) std::abort();

    // Keep a run short: many layers on a large grid only repeat the same work.
    if (terrain.layers.size() * 1025 * 1025 > (std::size_t(1) << 23)) terrain.resolution = 65;
    terrain.normalizeData();
    const std::size_t n = std::size_t(std::clamp<int64_t>(terrain.resolution, 3, 1025));
    if (terrain.heightData.size() != n * n || terrain.splatData.size() != terrain.layers.size()) std::abort();

    // A few points from the input's own bytes, some of them far away or not numbers.
    float numbers[6] = {0, 1.5f, -1e30f, NAN, INFINITY, 3};
    std::memcpy(numbers, data, std::min(size, sizeof(numbers)));
    for (int i = 0; i + 1 < 6; ++i) {
        const float x = numbers[i], z = numbers[i + 1];
        (void)terrain.heightAt(x, z);
        (void)terrain.normalAt(x, z);
        if (!std::isfinite(terrain.slopeAt(x, z))) std::abort();
        (void)terrain.weightAt(int64_t(i) - 1, x, z);
        (void)terrain.samples({x, z}, numbers[5 - i]);
    }
    (void)terrain.normal(int64_t(numbers[0] > 0 ? 1 : -5), 1 << 20);
    (void)terrain.layerIndex("Rock");

    const vec2 stroke[] = {{numbers[0], numbers[1]}, {0, 0}};
    const float radius = std::fmod(std::fabs(numbers[2]), 64.0f);
    const TerrainBrush brush = EnumText<TerrainBrush>::allCases[size % 5];
    (void)terrain.sculpt(brush, stroke, radius, numbers[3], numbers[4], numbers[5]);
    (void)terrain.paint(int64_t(size % 3), stroke, radius, numbers[3], numbers[4], size % 2 == 0);
    if (terrain.heightData.size() != n * n) std::abort();

    // Chunks: the first, the last and indices outside the grid.
    terrain.chunkCells = int64_t(numbers[0] > 0 ? 4 : 64);
    const Terrain::ChunkCounts counts = terrain.chunkCounts();
    const int64_t probes[][2] = {{0, 0}, {counts.x - 1, counts.z - 1}, {counts.x, 0}, {-1, 0},
                                 {INT64_MAX, INT64_MIN}};
    for (int64_t lod = -1; lod <= 7; ++lod)
        for (const auto& p : probes) {
            const MeshGeometry mesh = terrain.chunkMesh(p[0], p[1], lod, numbers[size % 6]);
            for (uint32_t index : mesh.indices)
                if (index >= mesh.vertices.size()) std::abort();
        }
    (void)terrain.skirtDepth(counts.x - 1, 0);
    (void)terrain.lodDistances();
    (void)terrain.chunkCollider(0, counts.z - 1);

    TerrainScatter rule = terrain.scatter.empty() ? TerrainScatter() : terrain.scatter[0];
    rule.maxCount = std::min<int64_t>(rule.maxCount, 200);
    const std::vector<TerrainInstance> props = terrain.instances(rule);
    if (props.size() > std::size_t(Terrain::maxScatterInstances)) std::abort();
    for (const TerrainInstance& prop : props)
        if (!(prop.scale >= 0.001f) || !std::isfinite(prop.scale)) std::abort();

    const Image splat = terrain.splatImage(int64_t(size % 5) - 1, {1});
    if (splat.width() != int64_t(n)) std::abort();
    terrain.albedoSize = 16;
    const std::vector<std::optional<Image>> images{Image(), Image(1, 1, {1, 2, 3, 4})};
    if (terrain.bakeAlbedo(images).width() != 16) std::abort();
    return 0;
}
