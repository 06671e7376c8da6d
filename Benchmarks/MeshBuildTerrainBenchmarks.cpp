// The terrain importer beside plain loops over the terrain operations it
// calls, each pair in one run:
// - the import of a 513² terrain with four textured layers and three levels
//   beside chunk meshes, skirts, the bake, the splat and the atlas alone
//   (aim: within 1.3x);
// - the overlay scan of one layer painted in a corner of a 1025² terrain
//   beside reading every sample of every chunk ("painted" counts the chunks
//   that get overlays);
// - the physics surfaces of every chunk of a 1025² terrain with eight layers
//   beside reading the same four corner weights per layer (aim: within 1.5x);
// - the scatter of 20000 placements of a one-part prop beside the
//   placements alone (aim: within 2x).
#include "EngineAssets/Materials/TerrainSplat.h"
#include "EngineMeshBuild/Import/TerrainImporter.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace quarn;

namespace {

namespace fs = std::filesystem;

// Fills a square RGBA image, four bytes a pixel, with a repeatable byte pattern. With tint 50 the
// first pixel starts 50, 87, 124; values wrap at 256, and a different tint shifts every colour
// byte.
Image terrainBenchImage(int64_t side, uint8_t tint) {
    std::vector<uint8_t> pixels(std::size_t(side * side * 4));
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 37 + tint) & 0xff);
    // Alpha is every fourth byte, starting at 3. The loop above wrote the pattern there too, so
    // this pass has to come second to leave every pixel opaque.
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    return Image(side, side, std::move(pixels));
}

// A project folder on disk for the import, and the same content in memory for the reference.
// images[l] holds the pixels of terrain.layers[l], and paths maps that layer's texture path to its
// asset ID, so all three have to grow together.
struct TerrainBenchFolder {
    fs::path root;
    Terrain terrain;
    std::vector<std::optional<Image>> images;
    AssetPathTable::Map paths;

    TerrainBenchFolder() {
        std::string pattern = (fs::temp_directory_path() / "quarn-terrainbench-XXXXXX").string();
        // mkdtemp overwrites the six X's in place with a unique suffix, so it needs the string's
        // own writable buffer, not a constant one.
        root = ::mkdtemp(pattern.data());
        fs::create_directories(root / "Assets/Textures");
        terrain = Terrain::generated({512, 512}, 513, 4, 1, 60);
        terrain.lods = 3;
        // The reference loop does no collider work, so the import is asked for none either;
        // turning this on would skew the comparison.
        terrain.collider = false;
        // Added before the loop below, so this layer gets a texture, an image and a path entry
        // like the generated ones.
        terrain.layers.push_back(TerrainLayer("Sand", vec3(0.8f, 0.7f, 0.5f), "", 4, "", ""));
        for (std::size_t l = 0; l < terrain.layers.size(); ++l) {
            const std::string path = "Textures/l" + std::to_string(l) + ".png";
            const Image image = terrainBenchImage(128, uint8_t(l * 50));
            image.writePNG(root / "Assets" / path);
            // Relative to Assets and spelled exactly like the key put into paths; the file itself
            // is written under root / "Assets".
            terrain.layers[l].texture = path;
            // Keeps the decoded pixels, so the reference can bake from them without reading a PNG.
            images.push_back(image);
            paths.emplace(path, AssetID{l + 1, 1});
        }
        // Runs after the last layer is added and before the file is written, so the file and the
        // terrain in memory come from the same normalized state.
        terrain.normalizeData();
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // an import can open the file.
        std::ofstream(root / "Assets/Isle.terrain") << terrain.fileData();
    }
    // The error_code overload reports a failed removal through its argument, so a leftover file
    // does not throw out of the destructor.
    ~TerrainBenchFolder() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// Built on the first call and shared by both import benchmarks. They call it ahead of their timed
// loops, so writing the folder is not measured; the folder goes when the process exits.
const TerrainBenchFolder& terrainBenchFolder() {
    static const TerrainBenchFolder folder;
    return folder;
}

void BM_TerrainImport(benchmark::State& state) {
    const TerrainBenchFolder& f = terrainBenchFolder();
    for (auto _ : state) {
        // A new context for each pass, so no pass sees what an earlier one recorded in its
        // context. Building it is part of the measured time.
        ImportContext context(AssetID{9, 9}, f.root / "Assets/Isle.terrain", "Isle.terrain", f.root / "Library",
                              std::nullopt, AssetPathTable(f.paths));
        ImportedAsset asset = TerrainImporter{}.importAsset(context, {});
        benchmark::DoNotOptimize(asset);
    }
}

// Makes the terrain calls directly on the in-memory terrain and images: no file read, no texture
// decoding and no asset objects.
void BM_TerrainImportReference(benchmark::State& state) {
    const TerrainBenchFolder& f = terrainBenchFolder();
    const Terrain& t = f.terrain;
    for (auto _ : state) {
        std::vector<vec3> colors;
        for (const TerrainLayer& layer : t.layers) colors.push_back(layer.color);
        Image albedo = t.bakeAlbedo(f.images);
        Image atlas = TerrainSplat::atlas(f.images, colors, TerrainSplat::cellSizeFor(f.images));
        Image splat = t.splatImage(0, {});
        benchmark::DoNotOptimize(albedo);
        benchmark::DoNotOptimize(atlas);
        benchmark::DoNotOptimize(splat);
        const Terrain::ChunkCounts counts = t.chunkCounts();
        for (int64_t z = 0; z < counts.z; ++z)
            for (int64_t x = 0; x < counts.x; ++x) {
                // Computed once per chunk and handed to each of its levels.
                const float skirt = t.skirtDepth(x, z);
                // Has to equal terrain.lods in TerrainBenchFolder, or the two sides build
                // different numbers of meshes.
                for (int64_t l = 0; l < 3; ++l) {
                    MeshGeometry mesh = t.chunkMesh(x, z, l, skirt);
                    benchmark::DoNotOptimize(mesh);
                }
            }
    }
}

const Terrain& cornerPaintedTerrain() {
    static const Terrain terrain = [] {
        Terrain t = Terrain::generated({1024, 1024}, 1025, 5, 1, 80);
        t.normalizeData();
        // One dab of layer 1 at a single point. On a terrain 1024 units a side this touches few
        // chunks, so nearly all of the scan is spent on chunks without paint.
        t.paint(1, std::vector<vec2>{{-500, -500}}, 6, 1, 0.5f, false);
        return t;
    }();
    return terrain;
}

void BM_TerrainOverlayScan(benchmark::State& state) {
    const Terrain& t = cornerPaintedTerrain();
    const Terrain::ChunkCounts counts = t.chunkCounts();
    int64_t painted = 0;
    for (auto _ : state) {
        // Reset in each pass, so the counter reports the chunks of one pass and not a sum that
        // grows with the number of iterations.
        painted = 0;
        for (int64_t z = 0; z < counts.z; ++z)
            for (int64_t x = 0; x < counts.x; ++x) painted += TerrainImporter::paintedIn(t, 1, x, z);
        benchmark::DoNotOptimize(painted);
    }
    state.counters["painted"] = double(painted);
    state.counters["chunks"] = double(counts.x * counts.z);
}

void BM_TerrainOverlayScanReference(benchmark::State& state) {
    const Terrain& t = cornerPaintedTerrain();
    const Terrain::ChunkCounts counts = t.chunkCounts();
    for (auto _ : state) {
        int64_t painted = 0;
        for (int64_t cz = 0; cz < counts.z; ++cz)
            for (int64_t cx = 0; cx < counts.x; ++cx) {
                // Dereferenced without a check because cx and cz stay below chunkCounts().
                const Terrain::ChunkRange r = *t.chunkRange(cx, cz);
                float sum = 0;
                // last is itself a sample of the chunk, hence <= here. The sum has no early exit:
                // a chunk painted at its first sample is still read to the end.
                for (int64_t z = r.z.first; z <= r.z.last; ++z)
                    for (int64_t x = r.x.first; x <= r.x.last; ++x) sum += t.weight(1, x, z);
                painted += sum > 0;
            }
        benchmark::DoNotOptimize(painted);
    }
}

const Terrain& eightLayerTerrain() {
    static const Terrain terrain = [] {
        Terrain t = Terrain::generated({1024, 1024}, 1025, 6, 1, 80);
        // Adds layers 3 to 7 to the three that generated() supplies, making eight. The names and
        // the paint below index all eight, so this has to come first.
        for (int i = 3; i < 8; ++i) t.layers.push_back(TerrainLayer("L" + std::to_string(i), vec3(0.5f), "", 4, "", ""));
        const char* names[] = {"grass", "rock", "dirt", "sand", "snow", "mud", "gravel", "ice"};
        // Each layer gets a different physics material, so no two layers share a surface name.
        for (std::size_t l = 0; l < 8; ++l) t.layers[l].physicsMaterial = names[l];
        t.normalizeData();
        // Layer 0 is left unpainted. The dabs run along a diagonal, from (-300, -260) for layer 1
        // to (300, 280) for layer 7, so different chunks see different mixtures.
        for (int l = 1; l < 8; ++l)
            t.paint(l, std::vector<vec2>{{float(l * 100 - 400), float(l * 90 - 350)}}, 120, 1, 0.5f, false);
        return t;
    }();
    return terrain;
}

void BM_TerrainChunkSurfaces(benchmark::State& state) {
    const Terrain& t = eightLayerTerrain();
    const Terrain::ChunkCounts counts = t.chunkCounts();
    for (auto _ : state)
        for (int64_t z = 0; z < counts.z; ++z)
            for (int64_t x = 0; x < counts.x; ++x) {
                std::optional<PhysicsSurface> surface = meshbuild::chunkPhysicsSurface(t, x, z);
                benchmark::DoNotOptimize(surface);
            }
}

void BM_TerrainChunkSurfacesReference(benchmark::State& state) {
    const Terrain& t = eightLayerTerrain();
    const Terrain::ChunkCounts counts = t.chunkCounts();
    for (auto _ : state)
        for (int64_t cz = 0; cz < counts.z; ++cz)
            for (int64_t cx = 0; cx < counts.x; ++cx) {
                const Terrain::ChunkRange r = *t.chunkRange(cx, cz);
                float total = 0;
                // Walks cells, not samples: a cell reads x + 1 and z + 1, so both loops stop
                // before last. Samples 0 to 64, for example, would give 64 cells a side. Each cell
                // costs 32 weight reads, four corners for eight layers.
                for (int64_t z = r.z.first; z < r.z.last; ++z)
                    for (int64_t x = r.x.first; x < r.x.last; ++x)
                        for (int64_t l = 0; l < 8; ++l)
                            total += t.weight(l, x, z) + t.weight(l, x + 1, z) + t.weight(l, x, z + 1) +
                                     t.weight(l, x + 1, z + 1);
                benchmark::DoNotOptimize(total);
            }
}

const Terrain& scatterTerrain() {
    static const Terrain terrain = [] {
        Terrain t = Terrain::generated({512, 512}, 129, 7, 0, 1);
        t.normalizeData();
        TerrainScatter rule;
        rule.name = "Stones";
        rule.asset = "asset:" + AssetID{5, 6}.description() + "#mesh/Stone";
        rule.density = 10;
        rule.maxSlope = 90;
        // The cap on placements. Changing it changes the workload of both scatter benchmarks,
        // since they share this rule.
        rule.maxCount = 20000;
        // The only rule, which is why the benchmarks can use children.at(0) and scatter[0] for the
        // same stones.
        t.scatter = {rule};
        return t;
    }();
    return terrain;
}

void BM_TerrainScatter(benchmark::State& state) {
    const Terrain& t = scatterTerrain();
    std::size_t placed = 0;
    for (auto _ : state) {
        ImportContext context;
        std::optional<PrefabNode> node = TerrainImporter::scatterNode(t, context);
        // The rule's node is the first child and its children are the placements. No node at all
        // counts as zero; the value reported is that of the last pass.
        placed = node ? node->children.at(0).children.size() : 0;
        benchmark::DoNotOptimize(node);
    }
    state.counters["placed"] = double(placed);
}

void BM_TerrainScatterReference(benchmark::State& state) {
    const Terrain& t = scatterTerrain();
    for (auto _ : state) {
        // Computes the placements only, without building prefab nodes from them.
        std::vector<TerrainInstance> placements = t.instances(t.scatter[0]);
        benchmark::DoNotOptimize(placements);
    }
}

// Each benchmark is followed by its reference and both report milliseconds, so neighbouring rows
// can be divided directly.
BENCHMARK(BM_TerrainImport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainImportReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainOverlayScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainOverlayScanReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainChunkSurfaces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainChunkSurfacesReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainScatter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainScatterReference)->Unit(benchmark::kMillisecond);

} // namespace
