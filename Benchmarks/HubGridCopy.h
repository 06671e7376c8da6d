#pragma once
// Duskmere's hub grid map and its tile builds copied into a scratch project,
// for the benchmarks that import the hub.
#include "EngineScene/Files/AssetID.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quarn::bench {

/// Copies "Levels/hub.gridmap" and "Models/Tiles" of the default project
/// into `root`'s Assets; answers each copied tile build's asset path with
/// the identifier it is given, (17, 2) upwards in folder order (the map is
/// (17, 1)).
inline std::vector<std::pair<std::string, AssetID>> copyHubGridMap(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    const fs::path from = fs::path(QUARN_DEFAULT_PROJECT) / "Assets";
    fs::create_directories(root / "Assets/Models");
    fs::create_directories(root / "Assets/Levels");
    fs::copy(from / "Models/Tiles", root / "Assets/Models/Tiles", fs::copy_options::recursive);
    fs::copy_file(from / "Levels/hub.gridmap", root / "Assets/Levels/hub.gridmap");
    std::vector<std::pair<std::string, AssetID>> tiles;
    uint64_t next = 2;
    for (const fs::directory_entry& entry : fs::directory_iterator(root / "Assets/Models/Tiles"))
        if (entry.path().extension() == ".meshbuild")
            tiles.emplace_back("Models/Tiles/" + entry.path().filename().string(), AssetID(17, next++));
    return tiles;
}

} // namespace quarn::bench
