// Tilemaps as assets, each beside a plain reference in the same run:
// - importing a 256 x 256 map with two layers, chunk 16 and a PNG tile set
//   beside a loop building the same number of quads (4 vertices, 6
//   indices each) into one vector;
// - a cached AssetDatabase::tilemap(id) beside decoding the same file;
// - building the tile set of a 64-frame 16 x 16 sprite beside the sprite's
//   own sheet with a one-pixel border.
// Each "ratio" counter is ours over the reference: the median of rounds
// timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "Support/ScratchFolder.h"
#include "Support/SideBySide.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineAssets/Sprites/PixelSprite.h"
#include "EngineAssets/Sprites/SpriteSheet.h"
#include "EngineAssets/Tilemaps/Tilemap.h"
#include "EngineAssets/Tilemaps/TilemapImporter.h"
#include "EngineCore/Images/PNGEncoder.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quarn;

namespace {

// Each timed job is a plain function without arguments, so the same function serves both the
// benchmark loop that gives its own time and the paired rounds that give its ratio. The import,
// cache and decode jobs draw on one scratch project, built on first use and kept until exit; the
// two sprite jobs share one static sprite and need no project. Ratios are taken after the loop,
// when that shared data already exists. The side is counted in cells: two layers of 256 x 256 make
// 131,072 tiles.
constexpr int64_t side = 256;

Tilemap bigMap() {
    Tilemap map;
    map.columns = map.rows = side;
    map.chunkSize = 16;
    map.tileset.source = TilesetSource::Image{"tiles.png"};
    for (int layer = 0; layer < 2; ++layer) {
        TilemapLayer l;
        l.name = layer ? "Detail" : "Ground";
        l.collision = false;
        l.data.resize(std::size_t(side * side));
        // 7 and 16 share no factor, so each run of 16 cells meets all 16 tile indices: 0, 7, 14, 5
        // and so on in the first layer, 1, 8, 15, 6 in the second. No entry is negative, so the
        // map has no holes and its tile count equals the quad count of plainQuads.
        for (std::size_t i = 0; i < l.data.size(); ++i) l.data[i] = int64_t((i * 7 + std::size_t(layer)) % 16);
        map.layers.push_back(std::move(l));
    }
    return map;
}

struct MapProject {
    std::filesystem::path folder;
    std::shared_ptr<AssetDatabase> db;
    AssetID id;
    std::string bytes;
    ImportContext context;

    // The order matters: the picture is on disk before the refresh, and the map is created before
    // the records are read, so the path table can hold both. The map is then asked for once, which
    // leaves it loaded for cachedMap.
    MapProject() {
        folder = bench::makeScratchFolder("quarn-bench");
        db = std::make_shared<AssetDatabase>(Project::create(folder / "Game"), AssetImporterRegistry::builtIn());
        std::vector<uint8_t> pixels(64 * 64 * 4, 180), png;
        PNGEncoder::encode(64, 64, pixels, [&](std::span<const uint8_t> p) { png.insert(png.end(), p.begin(), p.end()); });
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the refresh looks at it.
        std::ofstream(folder / "Game/Assets/tiles.png", std::ios::binary) << std::string(png.begin(), png.end());
        db->refresh();
        id = db->createTilemap(bigMap(), "big.tilemap");
        (void)db->tilemap(id);
        bytes = bigMap().fileData();
        AssetPathTable::Map paths;
        for (const AssetRecord& record : db->allRecords()) paths.emplace(record.path, record.id);
        context = ImportContext(id, folder / "Game/Assets/big.tilemap", "big.tilemap", folder / "Artifacts",
                                std::nullopt, AssetPathTable(std::move(paths)));
    }
    ~MapProject() {
        // The database is let go before its folder is deleted. The error_code overload keeps a
        // failed delete from throwing out of a destructor.
        db.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

MapProject& project() {
    static MapProject p;
    return p;
}

void importMap() {
    // A fresh copy for each call, so an import starts from the same state whatever the previous
    // one did to its own. The copy is part of the measured time.
    ImportContext context = project().context;
    benchmark::DoNotOptimize(TilemapImporter().importAsset(context, NoImportSettings()));
}

void plainQuads() {
    MeshGeometry mesh;
    for (int64_t i = 0; i < 2 * side * side; ++i) {
        const auto base = uint32_t(mesh.vertices.size());
        // The second layer starts again at the top: i = 65,536 gives row 256, which wraps to 0.
        const float x = float(i % side), y = float(i / side % side);
        for (int c = 0; c < 4; ++c)
            mesh.vertices.emplace_back(vec3(x + float(c & 1), y + float(c >> 1), 0), vec3(0, 0, 1),
                                       vec2(float(c & 1), float(c >> 1)), vec4(1, 0, 0, 1));
        mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    benchmark::DoNotOptimize(mesh);
}

void BM_ImportTilemap(benchmark::State& state) {
    for (auto _ : state) importMap();
    // The first function's time is divided by the second's, so lower is better. The aim beside it
    // is just reported; nothing here compares the two.
    state.counters["ratio"] = bench::medianRatio(1, importMap, plainQuads, 9);
    state.counters["aim_ratio"] = 3;
}
BENCHMARK(BM_ImportTilemap)->Unit(benchmark::kMillisecond);

void BM_ImportTilemap_PlainQuadLoop(benchmark::State& state) {
    for (auto _ : state) plainQuads();
}
BENCHMARK(BM_ImportTilemap_PlainQuadLoop)->Unit(benchmark::kMillisecond);

void cachedMap() { benchmark::DoNotOptimize(project().db->tilemap(project().id)); }
// Decodes from text already in memory, so no file read is counted against the decode.
void decodeMap() { benchmark::DoNotOptimize(Tilemap::fromFileData(project().bytes)); }

void BM_CachedTilemap(benchmark::State& state) {
    for (auto _ : state) cachedMap();
    // Ours is the faster one here: the counter is the decode over the hit.
    state.counters["speedup"] = bench::medianRatio(1, decodeMap, cachedMap, 9);
    state.counters["aim_speedup"] = 50;
}
BENCHMARK(BM_CachedTilemap)->Unit(benchmark::kMicrosecond);

void BM_CachedTilemap_Decode(benchmark::State& state) {
    for (auto _ : state) decodeMap();
}
BENCHMARK(BM_CachedTilemap_Decode)->Unit(benchmark::kMicrosecond);

const PixelSprite& sprite() {
    static const PixelSprite s = [] {
        PixelSprite made(16, 16, {PixelColor(0xff0000), PixelColor(0x00ff00)}, 64, {}, {0.5f, 0}, 16);
        // Each frame shifts the pattern by one pixel, so neighbouring frames differ: pixel 0 holds
        // 0, 1, 2, then 0 again in frame 3.
        for (std::size_t f = 0; f < made.frames.size(); ++f)
            for (std::size_t i = 0; i < 256; ++i) made.layers[0].cels[f][i] = uint8_t((i + f) % 3);
        return made;
    }();
    return s;
}

// The callbacks stand in for file loading: the sprite one answers with a copy of the shared sprite
// whatever path it gets, so "s.sprite" needn't exist. That copy counts towards our side of the
// ratio.
void spriteTileset() {
    Tilemap map;
    map.tileset.source = TilesetSource::Sprite{"s.sprite"};
    std::vector<std::string> warnings;
    benchmark::DoNotOptimize(map.buildTileset([](const std::string&) { return std::optional<Image>(); },
                                              [](const std::string&) { return std::optional(sprite()); }, warnings));
}
void spriteSheet() { benchmark::DoNotOptimize(sprite().sheet(1)); }

void BM_SpriteTileset(benchmark::State& state) {
    for (auto _ : state) spriteTileset();
    state.counters["ratio"] = bench::medianRatio(1, spriteTileset, spriteSheet, 9);
    state.counters["aim_ratio"] = 1.5;
}
BENCHMARK(BM_SpriteTileset)->Unit(benchmark::kMicrosecond);

void BM_SpriteTileset_Sheet(benchmark::State& state) {
    for (auto _ : state) spriteSheet();
}
BENCHMARK(BM_SpriteTileset_Sheet)->Unit(benchmark::kMicrosecond);

} // namespace
