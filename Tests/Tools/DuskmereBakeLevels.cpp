// duskmere_bake_levels: bakes the game's five maps from their level texts.
//   duskmere_bake_levels [--check] <project folder> [assets folder]
// Reads the project's Assets/Data as the game does and writes, under the
// assets folder (the project's Assets when none is given):
//   Levels/levels_build.json  the hash of each map's level text and of its
//                             grid map, as the game's baked-level check
//                             compares them;
//   Levels/<map>.gridmap      the map's tiles as a grid map: a layer per tile
//                             kind, a cell per tile, pieces naming the tile
//                             mesh builds of Models/Tiles;
//   Scenes/<map>.scene        the map's game root and its static geometry,
//                             one render entity per rectangle of tiles of
//                             one kind, repeated by a MeshArray.
// Every file is written whole or not at all; the output depends on the
// inputs alone, so a rerun gives the same bytes. With --check nothing is
// written: each file that differs from what the bake would write is named,
// with status 1. The project's Tools/build_levels.py builds and runs this.
#include "Duskmere/GameData/GameData.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/Shell/DuskmereGameRoot.h"
#include "Engine/EngineImporters.h"
#include "Engine/GamePlayer.h"
#include "EngineAssets/Meshes/MeshArray.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineCore/Text/LogText.h"
#include "EngineAssets/GridMaps/GridMap.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using quarn::vec3;

namespace {

/// One kind of static tile: which characters it covers and how one tile of
/// it is drawn (a built-in mesh at a height, scaled, in a palette colour).
struct TileClass {
    std::string name;
    std::string chars;
    quarn::MeshHandle mesh;
    std::string color;
    float height;   // the mesh's vertical size
    float y;        // the centre's height
    float width;    // fraction of the tile the mesh spans
    bool shadows;
    float glow;     // emissive strength, 0 for none
    float variation; // how far each tile's colour may darken, so tiles read apart
};

std::vector<TileClass> tileClasses(const duskmere::Tuning& tuning) {
    const float wall = tuning.world.wallHeightM, low = tuning.world.lowWallHeightM;
    // The floor runs under walls and props alike, so it bakes into few
    // rectangles; grass lies a little above it, water and pits below.
    std::string ground;
    for (char c : duskmere::LevelGrid::legend)
        if (c != '~' && c != '_') ground.push_back(c);
    return {
        {"floor", ground, quarn::MeshHandle::cube, "stone_mid", 0.2f, -0.1f, 1, false, 0, 0.12f},
        {"grass", ",", quarn::MeshHandle::cube, "moss_dark", 0.2f, -0.08f, 1, false, 0, 0.2f},
        {"water", "~", quarn::MeshHandle::cube, "water", 0.1f, -0.35f, 1, false, 0, 0.1f},
        {"pit", "_", quarn::MeshHandle::cube, "void", 0.2f, -4, 1, false, 0, 0},
        {"wall", "#", quarn::MeshHandle::cube, "stone_dark", wall, wall / 2, 1, true, 0, 0.15f},
        {"low wall", "|", quarn::MeshHandle::cube, "stone_light", low, low / 2, 0.9f, true, 0, 0.1f},
        {"pillar", "T", quarn::MeshHandle::cylinder, "stone_light", 2.4f, 1.2f, 0.7f, true, 0, 0},
        {"crystal", "*", quarn::MeshHandle::cone, "crystal_cyan", 2.2f, 1.1f, 0.7f, true, 0.6f, 0},
    };
}

struct Span {
    int64_t x, y, w, h;
};

/// The cells holding any of `chars`, covered by rectangles: each grows
/// along its row first, then down while the whole run below matches.
std::vector<Span> rectangles(const duskmere::LevelGrid& grid, const std::string& chars) {
    std::vector<char> taken(std::size_t(grid.width * grid.height), 0);
    auto wanted = [&](int64_t x, int64_t y) {
        const std::size_t i = std::size_t(y * grid.width + x);
        return !taken[i] && chars.find(grid.cells[i]) != std::string::npos;
    };
    std::vector<Span> out;
    for (int64_t y = 0; y < grid.height; ++y) {
        for (int64_t x = 0; x < grid.width; ++x) {
            if (!wanted(x, y)) continue;
            int64_t w = 1;
            while (x + w < grid.width && wanted(x + w, y)) ++w;
            int64_t h = 1;
            for (;; ++h) {
                if (y + h >= grid.height) break;
                bool full = true;
                for (int64_t i = 0; i < w && full; ++i) full = wanted(x + i, y + h);
                if (!full) break;
            }
            for (int64_t j = 0; j < h; ++j)
                for (int64_t i = 0; i < w; ++i) taken[std::size_t((y + j) * grid.width + x + i)] = 1;
            out.push_back({x, y, w, h});
        }
    }
    return out;
}

std::string sceneText(const std::string& map, const duskmere::GameData& data) {
    const duskmere::LevelGrid& grid = data.grids.at(map);
    const float size = data.tuning.world.tileSizeM;
    quarn::World world;
    const quarn::Entity root = world.spawn(quarn::Name("Duskmere " + map), quarn::Transform(vec3(0, 0, 0)),
                                           duskmere::DuskmereGameRoot{map, false, ""});
    const quarn::Entity statics = world.spawn(quarn::Name("Static geometry"), quarn::Transform(vec3(0, 0, 0)));
    world.setParent(statics, root);
    for (const TileClass& kind : tileClasses(data.tuning)) {
        const vec3 color = data.color(kind.color);
        for (const Span& s : rectangles(grid, kind.chars)) {
            quarn::Transform transform(vec3((float(s.x) + 0.5f) * size, kind.y, (float(s.y) + 0.5f) * size));
            transform.scale = vec3(kind.width * size, kind.height, kind.width * size);
            const quarn::MeshRenderer look(kind.mesh, quarn::MaterialHandle::default_, color, 1, kind.shadows, true,
                                           true, color, kind.glow);
            // The seed follows the rectangle, so neighbouring rectangles vary apart.
            const quarn::MeshArray array(s.w, 1, s.h, vec3(size, 1, size), false, 1 + s.x + 1000 * s.y, kind.variation, 0,
                                         quarn::MeshArray::OffMode::hidden, vec3(0.1f, 0.1f, 0.1f));
            const std::string name = kind.name + " " + std::to_string(s.x) + "," + std::to_string(s.y);
            const quarn::Entity e = world.spawn(quarn::Name(name), transform, look, array);
            world.setParent(e, statics);
        }
    }
    return world.save();
}

// The tone of a tile follows the same seed rule as the rectangles of the
// scene, so neighbouring tiles vary apart and a rerun picks the same tones.
constexpr int64_t bakeTileTones = 3;

int64_t bakeTileTone(int64_t x, int64_t y) {
    const int64_t tone = int64_t(quarn::Hash32::unit(1 + x + 1000 * y, 0, 2, 0) * float(bakeTileTones));
    return 1 + std::min(tone, bakeTileTones - 1);
}

/// The asset path of a tile mesh build, as the models' generator names it.
std::string bakeTileAsset(const std::string& kind, int64_t tone) {
    std::string file = kind;
    std::replace(file.begin(), file.end(), ' ', '_');
    return "Models/Tiles/tile_" + file + "_" + std::to_string(tone) + ".meshbuild";
}

std::string gridMapText(const std::string& map, const duskmere::GameData& data) {
    const duskmere::LevelGrid& grid = data.grids.at(map);
    const float size = data.tuning.world.tileSizeM;
    quarn::GridMap gridMap;
    gridMap.cellSize = vec3(size, size, size);
    gridMap.chunkSize = 16;
    // The game collides and finds paths on its own tile grid.
    gridMap.collider = false;
    gridMap.layers.clear();
    const std::vector<TileClass> kinds = tileClasses(data.tuning);
    for (const TileClass& kind : kinds) {
        gridMap.layers.push_back(kind.name);
        for (int64_t tone = 1; tone <= bakeTileTones; ++tone) {
            quarn::GridPiece piece;
            piece.name = kind.name + " " + std::to_string(tone);
            piece.asset = bakeTileAsset(kind.name, tone);
            piece.layer = kind.name;
            piece.collider = quarn::GridPieceCollider::none;
            gridMap.pieces.push_back(std::move(piece));
        }
    }
    for (const TileClass& kind : kinds)
        for (int64_t y = 0; y < grid.height; ++y)
            for (int64_t x = 0; x < grid.width; ++x)
                if (kind.chars.find(grid.cells[std::size_t(y * grid.width + x)]) != std::string::npos)
                    gridMap.cells.emplace_back(quarn::GridCoord{x, 0, y},
                                               kind.name + " " + std::to_string(bakeTileTone(x, y)), kind.name);
    return gridMap.fileData();
}

std::string bakeHash(const std::string& text) { return duskmere::DuskmereGame::levelHash(text); }

/// The record of the bake; `gridMaps` holds each map's grid-map text.
std::string buildRecord(const fs::path& levels, const std::vector<std::pair<std::string, std::string>>& gridMaps) {
    // Keys in sorted order, as the engine's JSON writer puts them.
    std::vector<std::string> maps(duskmere::GameData::mapNames.begin(), duskmere::GameData::mapNames.end());
    std::sort(maps.begin(), maps.end());
    auto member = [&](const char* key, auto&& hashOf) {
        std::string text = std::string("  \"") + key + "\" : {";
        bool first = true;
        for (const std::string& map : maps) {
            text += std::string(first ? "\n" : ",\n") + "    \"" + map + "\" : \"" + hashOf(map) + "\"";
            first = false;
        }
        return text + "\n  }";
    };
    const std::string gridMapHashes = member("gridmaps", [&](const std::string& map) {
        for (const auto& [name, text] : gridMaps)
            if (name == map) return bakeHash(text);
        return std::string();
    });
    const std::string textHashes = member("grids", [&](const std::string& map) {
        const std::vector<uint8_t> bytes = quarn::readWholeFile(levels / (map + ".txt"));
        return bakeHash(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    });
    return "{\n" + gridMapHashes + ",\n" + textHashes + "\n}\n";
}

/// Every file of the bake with its text, paths relative to the assets folder.
std::vector<std::pair<fs::path, std::string>> bake(const fs::path& project) {
    const fs::path dataFolder = project / "Assets" / "Data";
    ::setenv(duskmere::DataLoader::folderVariable.data(), dataFolder.c_str(), 1);
    const duskmere::GameData data{duskmere::DataLoader{}};
    std::vector<std::pair<fs::path, std::string>> files;
    std::vector<std::pair<std::string, std::string>> gridMaps;
    for (std::string_view name : duskmere::GameData::mapNames) {
        const std::string map(name);
        files.emplace_back(fs::path("Scenes") / (map + ".scene"), sceneText(map, data));
        gridMaps.emplace_back(map, gridMapText(map, data));
        files.emplace_back(fs::path("Levels") / (map + ".gridmap"), gridMaps.back().second);
    }
    files.emplace_back(fs::path("Levels") / "levels_build.json", buildRecord(dataFolder / "levels", gridMaps));
    return files;
}

bool sameText(const fs::path& path, const std::string& text) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return false;
    const std::vector<uint8_t> bytes = quarn::readWholeFile(path);
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()) == text;
}

} // namespace

int main(int argc, char** argv) {
    quarn::installEngineImporters();
    const bool checking = argc >= 2 && std::string_view(argv[1]) == "--check";
    const int first = checking ? 2 : 1;
    if (argc - first < 1 || argc - first > 2) {
        std::fprintf(stderr, "usage: duskmere_bake_levels [--check] <project folder> [assets folder]\n");
        return 2;
    }
    try {
        const fs::path project = argv[first];
        const fs::path out = argc - first == 2 ? fs::path(argv[first + 1]) : project / "Assets";
        quarn::GamePlayer::registerEngineComponents();
        quarn::ComponentRegistry::registerTypes<duskmere::DuskmereGameRoot>();
        const std::vector<std::pair<fs::path, std::string>> files = bake(project);
        if (checking) {
            int stale = 0;
            for (const auto& [path, text] : files)
                if (!sameText(out / path, text)) {
                    std::printf("stale: %s\n", quarn::loggable(path.generic_string(), 4096).c_str());
                    ++stale;
                }
            if (stale) std::printf("run python3 Tools/build_levels.py\n");
            else std::printf("Duskmere: the bake of %zu maps is current\n", duskmere::GameData::mapNames.size());
            return stale ? 1 : 0;
        }
        for (const auto& [path, text] : files) {
            fs::create_directories((out / path).parent_path());
            quarn::writeFileAtomically(out / path, std::string_view(text));
        }
        std::printf("Duskmere: baked %zu maps\n", duskmere::GameData::mapNames.size());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "duskmere_bake_levels: %s\n", quarn::loggable(e.what(), 4096).c_str());
        return 1;
    }
}
