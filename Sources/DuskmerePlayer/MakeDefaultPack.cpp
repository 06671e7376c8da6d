// Cooks the player's default pack at build time from the small project
// folder beside this file: its runtime settings and its scenes, no assets.
//   make-default-pack <project folder> <output.pack>
//   make-default-pack --check <project folder> <pack>   (every scene of the
//     project is in the pack with the same bytes)
// Stands in until the cooker writes the game's pack.
#include "Engine/GamePlayer.h"
#include "EngineAssets/Packs/AssetPack.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineAssets/Packs/AssetPackManifest.h"
#include "EngineAssets/Project/Project.h"
#include "EngineCore/Diagnostics/EngineVersion.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

using namespace quarn;

namespace {

std::vector<std::string> projectScenes(const std::filesystem::path& assets) {
    std::vector<std::string> scenePaths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(assets))
        if (entry.is_regular_file() && entry.path().extension() == ".scene")
            scenePaths.push_back(entry.path().lexically_relative(assets).generic_string());
    std::sort(scenePaths.begin(), scenePaths.end());
    return scenePaths;
}

/// Fails when a scene of the project is missing from the pack or differs.
int check(const std::filesystem::path& project, const std::filesystem::path& packPath) {
    AssetPack pack(packPath, true);
    std::filesystem::path assets = project / "Assets";
    for (const auto& path : projectScenes(assets)) {
        std::vector<uint8_t> bytes = readWholeFile(assets / path);
        if (pack.scene(path).vector() != bytes) {
            std::fprintf(stderr, "make-default-pack: %s in %s differs from the project's; rebuild the pack\n",
                         path.c_str(), packPath.c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--check") {
        try {
            return check(argv[2], argv[3]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "make-default-pack: %s\n", e.what());
            return 1;
        }
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-default-pack <project folder> <output.pack>\n");
        return 1;
    }
    try {
        // The player's own components, so the check load below knows every
        // component a scene of the engine holds, as the player will.
        GamePlayer::registerEngineComponents();
        std::filesystem::path project = argv[1];
        std::vector<uint8_t> settingsBytes = readWholeFile(project / "Project.json");
        std::string settingsText(settingsBytes.begin(), settingsBytes.end());
        ProjectSettings settings = AssetJSON::decodeFile<ProjectSettings>(settingsText);

        std::filesystem::path assets = project / "Assets";
        std::vector<std::string> scenePaths = projectScenes(assets);

        AssetPackFormat::Writer writer;
        std::vector<AssetPackManifest::Scene> scenes;
        for (const auto& path : scenePaths) {
            std::vector<uint8_t> bytes = readWholeFile(assets / path);
            World check;
            // A scene that does not load fails the build here, not the player.
            check.load(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            scenes.push_back({path, writer.add(bytes)});
        }
        AssetPackManifest manifest(settings.name, CookPlatform::current(), TextureFamily::machine(), 64,
                                   std::move(scenes), {}, settings.runtime, std::string(EngineVersion::current));
        std::vector<uint8_t> pack = writer.finish(manifest);
        writeFileAtomically(argv[2], pack);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-default-pack: %s\n", e.what());
        return 1;
    }
    return 0;
}
