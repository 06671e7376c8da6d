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
//   Scenes/<map>.scene        the map's game root holding an instance of
//                             its grid map's prefab, imported with the tile
//                             builds of Models/Tiles in a scratch project.
// Every file is written whole or not at all; the output depends on the
// inputs alone, so a rerun gives the same bytes. With --check nothing is
// written: each file that differs from what the bake would write is named,
// with status 1. The project's Tools/build_levels.py builds and runs this.
#include "Duskmere/GameData/GameData.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/Shell/DuskmereGameRoot.h"
#include "Engine/EngineImporters.h"
#include "Engine/GamePlayer.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Import/ImportedAsset.h"
#include "EngineAssets/Meshes/MeshArray.h"
#include "EngineAssets/Prefabs/PrefabTemplate.h"
#include "EngineAssets/Prefabs/World+PrefabInstances.h"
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
#include <stdexcept>
#include <unordered_map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using quarn::vec3;

namespace {

/// One kind of static tile and the characters of the level text it covers.
struct TileClass {
    std::string name;
    std::string chars;
};

std::vector<TileClass> tileClasses() {
    // The floor runs under walls and props alike; water and pits have none.
    std::string ground;
    for (char c : duskmere::LevelGrid::legend)
        if (c != '~' && c != '_') ground.push_back(c);
    return {{"floor", ground}, {"grass", ","},   {"water", "~"},  {"pit", "_"},
            {"wall", "#"},     {"low wall", "|"}, {"pillar", "T"}, {"crystal", "*"}};
}

// The tone of a tile follows a seed of its cell, so neighbouring tiles vary
// apart and a rerun picks the same tones.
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
    const std::vector<TileClass> kinds = tileClasses();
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

/// A scratch folder of the temporary directory, made owner-only under a
/// fresh name and removed with everything in it.
class BakeScratch {
public:
    BakeScratch() {
        std::string pattern = (fs::temp_directory_path() / "duskmere-bake-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
        path_ = pattern;
    }
    ~BakeScratch() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    BakeScratch(const BakeScratch&) = delete;
    BakeScratch& operator=(const BakeScratch&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

/// Identifiers drawn from the scene's path and each template entity's local
/// ID, so a rerun writes the same scene.
quarn::EntityIDPolicy bakeInstanceIDs(const quarn::PrefabTemplate& made, const std::string& scene) {
    std::unordered_map<quarn::EntityID, quarn::EntityID> ids;
    for (quarn::Entity e : made.order())
        if (const std::optional<quarn::EntityID> id = made.world().id(e))
            if (const std::optional<std::string> local = made.localID(e))
                ids[*id] = quarn::stableID(scene + "/" + *local);
    return quarn::EntityIDPolicy::mapping(ids);
}

/// Each map's scene: its game root holding one instance of its grid map's
/// prefab. The grid maps are imported with the project's tile builds in a
/// scratch project, so the bake writes nothing into the project's Library.
std::vector<std::pair<std::string, std::string>> sceneTexts(
    const fs::path& project, const std::vector<std::pair<std::string, std::string>>& gridMaps) {
    const BakeScratch scratch;
    const fs::path root = scratch.path() / "Bake";
    quarn::Project::create(root);
    const fs::path from = project / "Assets", assets = root / "Assets";
    fs::create_directories(assets / "Models");
    fs::copy(from / "Models" / "Tiles", assets / "Models" / "Tiles",
             fs::copy_options::recursive | fs::copy_options::skip_symlinks);
    fs::create_directories(assets / "Levels");
    for (const auto& [map, text] : gridMaps) {
        // The grid map's committed sidecar fixes its asset ID, which the scene names.
        const fs::path sidecar = from / "Levels" / (map + ".gridmap.meta");
        if (!fs::is_regular_file(fs::symlink_status(sidecar)))
            throw std::runtime_error("Levels/" + map + ".gridmap.meta is missing");
        fs::copy_file(sidecar, assets / "Levels" / (map + ".gridmap.meta"));
        quarn::writeFileAtomically(assets / "Levels" / (map + ".gridmap"), std::string_view(text));
    }
    std::vector<std::pair<std::string, std::string>> scenes;
    {
        quarn::AssetDatabase db(quarn::Project::open(root));
        const quarn::AssetScanReport report = db.refresh();
        for (const quarn::AssetScanReport::Failure& f : report.errors)
            throw std::runtime_error("import of " + f.path + " failed: " + f.message);
        for (const std::string& warning : report.warnings)
            std::fprintf(stderr, "warning: %s\n", quarn::loggable(warning, 4096).c_str());
        const quarn::PrefabLookup lookup = quarn::prefabLookup(db);
        for (const auto& [map, text] : gridMaps) {
            const std::string path = "Levels/" + map + ".gridmap";
            const std::optional<quarn::AssetID> id = db.idForPath(path);
            const std::shared_ptr<const quarn::ImportedAsset> asset = id ? db.asset(*id) : nullptr;
            const quarn::ImportedObject* object = asset ? asset->object(asset->main, quarn::AssetKind::prefab) : nullptr;
            const quarn::PrefabAsset* prefab = object ? object->value.prefab() : nullptr;
            if (!prefab) throw std::runtime_error(path + " gives no prefab");
            const std::shared_ptr<const quarn::PrefabTemplate> made = quarn::prefabTemplate(*prefab, lookup);
            quarn::World world;
            const quarn::Entity game = world.spawn(quarn::Name("Duskmere " + map), quarn::Transform(vec3(0, 0, 0)),
                                                   duskmere::DuskmereGameRoot{map, false, ""});
            quarn::instantiatePrefab(world, *made, quarn::AssetReference(*id, asset->main), game,
                                     bakeInstanceIDs(*made, "Scenes/" + map + ".scene"));
            scenes.emplace_back(map, world.save());
        }
    }
    return scenes;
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
        gridMaps.emplace_back(map, gridMapText(map, data));
        files.emplace_back(fs::path("Levels") / (map + ".gridmap"), gridMaps.back().second);
    }
    for (auto& [map, text] : sceneTexts(project, gridMaps))
        files.emplace_back(fs::path("Scenes") / (map + ".scene"), std::move(text));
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
